#!/usr/bin/env bash
# Runs the benchmarks and prints each ratio against its goal: the headless ones, then the
# window ones under Xvfb (a rendered frame against a bare SDL2 program replaying the same
# stretch's calls, and the peak memory of each in a process of its own). Benchmarks are
# not part of the test command.
#
# Usage: tools/bench.sh [--instructions] [build-dir] [extra flags...]
#   By time: the pairs (both sides of a ratio timing the same stretch, in turn) are gated
#   on processor time, real time beside it; extra flags go to both benchmark programs
#   (--stretches=N, --pairs-only, Google Benchmark's own; see their --help).
#   --instructions: the same ratios from callgrind's instruction counts, which repeat to a
#   fraction of a percent whatever the machine's load: each side's stretch is run once,
#   alone, under valgrind; main thread and all threads.
set -euo pipefail
cd "$(dirname "$0")/.."
instructions=0
if [ "${1:-}" = --instructions ]; then
  instructions=1
  shift
fi
build="${1:-build}"
shift || true
cmake --build "$build" -j4 --target zeph_bench zeph_render_bench zeph_empty >/dev/null

xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

work="$(mktemp -d /tmp/zeph-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

if [ "$instructions" = 1 ]; then
  # Counts one run under callgrind, every thread in a file of its own; prints
  # "MAIN ALL": the main thread's instructions and every thread's, of the timed stretch
  # (the part the program dumps itself) or, for a whole program, of all of it.
  count() {
    local name="$1" trigger="$2"
    shift 2
    local out="$work/$name"
    mkdir -p "$out"
    "${wrap[@]}" valgrind --tool=callgrind --separate-threads=yes --dump-instr=no --callgrind-out-file="$out/cg" "$@" \
      >"$out/log" 2>&1 || { echo "$name: the run under callgrind failed (see below)" >&2; tail -20 "$out/log" >&2; return 1; }
    awk -v trigger="$trigger" '
      FNR == 1 { take = 0; thread = 0 }
      /^thread: / { thread = $2 }
      /^desc: Trigger: / { take = index($0, trigger) > 0 }
      /^totals: / && take { all += $2; if (thread == 1) main += $2 }
      END { printf "%.0f %.0f\n", main, all }' "$out"/cg*
  }
  # Prints a ratio of two counts "MAIN ALL" per unit, against its goal; with `all`, every
  # thread's too. A stretch inside a program is the main thread's alone: callgrind's dump
  # on request covers only the thread that asks.
  ratio() {
    local label="$1" a="$2" b="$3" units="$4" goal="$5" all="${6:-}"
    awk -v l="$label" -v a="$a" -v b="$b" -v u="$units" -v g="$goal" -v all="$all" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      r = x[1] / y[1]
      printf "%s: %.3f main thread (%.3f M / %.3f M instructions each)", l, r, x[1] / u / 1e6, y[1] / u / 1e6
      if (all != "") printf ", %.3f all threads (%.3f M / %.3f M)", x[2] / y[2], x[2] / u / 1e6, y[2] / u / 1e6
      if (g > 0) printf "; goal %.2f, %s", g, (r <= g ? "met" : "NOT met")
      printf "\n"
    }'
  }
  bench="$build/zeph_bench"
  wrap=(env)
  level20=$(count level20 "timed stretch" "$bench" --side=level/20)
  level1=$(count level1 "timed stretch" "$bench" --side=level/1)
  ratio "headless frame, level 20 / level 1, frames 150-750 of the flight" "$level20" "$level1" 600 1.3
  profile="$work/profile"
  game=$(count start-game "Program termination" "$build/zephrana" --headless --scene Level1 --seconds 0.0166 \
    --frame-dt 0.0166 --profile "$profile")
  empty=$(count start-empty "Program termination" "$build/zeph_empty")
  ratio "cold start to the first level frame / empty linked program" "$game" "$empty" 1 1.5 all
  xvfb "$build/zeph_render_bench" --record-timed="$work/timed" >/dev/null
  wrap=(xvfb-run -a -s "-screen 0 1280x1024x24")
  game=$(count render-game "timed stretch" "$build/zeph_render_bench" --side=render/game --frame="$work/timed")
  bare=$(count render-bare "timed stretch" "$build/zeph_render_bench" --side=render/bare --frame="$work/timed")
  ratio "rendered frame, game / bare SDL2 program replaying its calls" "$game" "$bare" 240 1.08
  exit 0
fi

"$build/zeph_bench" --benchmark_color=false "$@"
xvfb "$build/zeph_render_bench" --benchmark_color=false "$@"

frame="$work/frame"
heaviest="$work/heaviest"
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
