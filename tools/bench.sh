#!/usr/bin/env bash
# Runs the benchmarks and prints each ratio against its goal: the headless ones, then the
# window ones under Xvfb (a rendered frame against a bare SDL2 program, and the peak memory
# of each in a process of its own). Benchmarks are not part of the test command.
# Usage: tools/bench.sh [build-dir] [extra Google Benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
cmake --build "$build" -j8 --target zeph_bench zeph_render_bench zeph_empty >/dev/null

xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

"$build/zeph_bench" --benchmark_color=false "$@"
xvfb "$build/zeph_render_bench" --benchmark_color=false "$@"

frame="$(mktemp /tmp/zeph-frame-XXXXXX)"
heaviest="$(mktemp /tmp/zeph-frame-XXXXXX)"
trap 'rm -f "$frame" "$heaviest"' EXIT
xvfb "$build/zeph_render_bench" --record="$frame" >/dev/null
xvfb "$build/zeph_render_bench" --record-heaviest="$heaviest" >/dev/null
game_kb=$(xvfb "$build/zeph_render_bench" --memory=game | sed -n 's/.*: \([0-9]*\) kB/\1/p')
bare_kb=$(xvfb "$build/zeph_render_bench" --memory=bare --frame="$frame" | sed -n 's/.*: \([0-9]*\) kB/\1/p')
heavy_kb=$(xvfb "$build/zeph_render_bench" --memory=bare --frame="$heaviest" | sed -n 's/.*: \([0-9]*\) kB/\1/p')
awk -v g="$game_kb" -v b="$bare_kb" -v h="$heavy_kb" 'BEGIN {
  r = g / b
  printf "windowed peak memory, game / bare SDL2 program: %.2f (%d kB / %d kB; goal 1.10, %s)\n", r, g, b, (r <= 1.10 ? "met" : "NOT met")
  # For reading the figure above: the bare side drawing the heaviest frame of the flight.
  printf "  (bare SDL2 program drawing the heaviest frame of the flight instead: %.2f, %d kB)\n", g / h, h
}'
