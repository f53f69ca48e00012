#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build, and once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

tools/setup.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

tools/setup.sh build-asan -DZEPH_SANITIZE=ON -DZEPH_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The smoke run a newcomer sees: a headless flight that must report and exit 0.
build/zephrana --headless --seconds 10 --profile "$(mktemp -d)" --report - >/dev/null
echo "smoke run: ok"
