#!/usr/bin/env bash
# Sets up, builds and runs the game. Extra arguments go to zephrana (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
if [ $# -eq 0 ]; then
  # No window yet: a ten-second headless flight with its report.
  set -- --headless --seconds 10 --report -
fi
exec build/zephrana "$@"
