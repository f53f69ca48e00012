#!/usr/bin/env bash
# A player's build needs neither GoogleTest nor Google Benchmark: configure the tree as the
# release preset does, with both libraries hidden, and check that nothing asks for them.
# Usage: tools/check-release-config.sh
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZEPH_BENCH=OFF \
  -DZEPH_DEV_CONTENT=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$work/configure.txt" 2>&1 || { cat "$work/configure.txt" >&2; echo "check-release-config: configure failed" >&2; exit 1; }
if grep -qiE "gtest|libbenchmark" "$work/build.ninja"; then
  echo "check-release-config: the release build links a test library" >&2
  exit 1
fi
if grep -q "$src/content" "$work/build.ninja"; then
  echo "check-release-config: the release build compiles in the source tree's content path" >&2
  exit 1
fi
echo "check-release-config: ok"
