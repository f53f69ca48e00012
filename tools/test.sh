#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the development build (the dev preset,
# build/), and once more built with AddressSanitizer and UndefinedBehaviorSanitizer (the
# sanitizer preset, build-asan/). Each run includes the install check: the game installed
# into a throwaway prefix, its desktop files validated, and the installed game run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

tools/setup.sh dev
# The window tests draw into a virtual display; without one they skip.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j"$jobs"

tools/setup.sh sanitizer
# The sanitizer run has no display: the X and GL libraries' own leaks are not ours to judge.
env -u DISPLAY ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The same sanitizer build holds the fuzz targets: each gets a short run, so that a
# regression in what reads outside input shows here (tools/fuzz.sh TARGET SECONDS for more).
ZEPH_FUZZ_BUILD=build-asan tools/fuzz.sh all 15 -seed=1

# The shipped content, a profile and its saved records, each broken in one place and run
# under the sanitizers: every run plays on or ends in its clear error (tools/sweep.py
# --cases 2000 for more).
tools/sweep.py --binary build-asan/zephrana --cases 80 --minutes 1.5 --jobs "$jobs" --seed 1

# Headless levels at random levels, seeds, frame times and input, and one long run whose
# memory must stay flat.
tools/soak.py --runs 40 --minutes 1 --jobs "$jobs" --seed 1 --long-seconds 1200

# The game in a browser: built with Emscripten (its libraries from Debian's sources, kept
# in ~/.cache/zephrana-web once built), then checked in headless Chromium. About 7 minutes
# on two cores from nothing, 2.5 with the libraries kept. ZEPH_SKIP_WEB=1 leaves it out.
if [ "${ZEPH_SKIP_WEB:-0}" != 1 ]; then
  tools/web.sh test
fi

# The smoke run a newcomer sees: a headless flight that must report and exit 0.
build/zephrana --headless --seconds 10 --profile "$(mktemp -d)" --report - >/dev/null
echo "smoke run: ok"
