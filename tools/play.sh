#!/usr/bin/env bash
# Sets up, builds and runs the game in a window. Extra arguments go to zephrana (see
# --help), e.g. tools/play.sh --demo for the attract demo.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
exec build/zephrana "$@"
