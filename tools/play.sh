#!/usr/bin/env bash
# Sets up, builds the game alone (the release preset: no tests, no benchmarks, no server) and runs it
# in a window. Extra arguments go to zephrana (see --help), e.g. tools/play.sh --demo for
# the attract demo.
set -euo pipefail
cd "$(dirname "$0")/.."
# The game and the HTTP client it loads: all that `cmake --install build-release` then puts
# in place.
ZEPH_BUILD_TARGET="zephrana zephrana-http" tools/setup.sh release
# A release build looks for its content where an install puts it; here it is the tree's.
ZEPH_CONTENT="${ZEPH_CONTENT:-$PWD/content}" exec build-release/zephrana "$@"
