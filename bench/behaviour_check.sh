#!/usr/bin/env bash
# Records what a performance change must leave exactly as it was: the pilot's outcome,
# frame count and score on a fixed set of levels and seeds (each run with a fresh
# profile), and seeded window screenshots. Record once on the old build, once on the new,
# then compare the two folders:
#   bench/behaviour_check.sh record BUILD-DIR OUT-DIR
#   bench/behaviour_check.sh compare OLD-DIR NEW-DIR
set -euo pipefail
cd "$(dirname "$0")/.."

levels=(0 1 2 3 6)
seeds=$(seq 1 20)

record() {
    local build="$1" out="$2"
    mkdir -p "$out"
    local bin
    bin="$(cd "$build" && pwd)/zephrana"
    local work
    work="$(mktemp -d /tmp/zeph-behaviour-XXXXXX)"
    trap 'rm -rf "$work"' RETURN
    # The pilot's flights, four at a time: one line per level and seed.
    for level in "${levels[@]}"; do
        for seed in $seeds; do echo "$level $seed"; done
    done | xargs -P 4 -n 2 sh -c '
        bin="$0"; work="$1"; level="$2"; seed="$3"
        profile="$work/p-$level-$seed"; mkdir -p "$profile"
        "$bin" --headless --pilot --until gameover --seconds 600 --level "$level" --seed "$seed" \
            --profile "$profile" --report "$work/r-$level-$seed.json" >/dev/null 2>&1 || echo "exit $?" >"$work/x-$level-$seed"
    ' "$bin" "$work"
    : >"$out/pilot.txt"
    for level in "${levels[@]}"; do
        for seed in $seeds; do
            python3 - "$work/r-$level-$seed.json" "$level" "$seed" "$work/x-$level-$seed" >>"$out/pilot.txt" <<'EOF'
import json, os, sys
path, level, seed, failed = sys.argv[1:]
r = json.load(open(path)) if os.path.exists(path) else {}
# Everything the run reports except how long it took on this machine and the anonymous
# login's user id, which each fresh profile draws anew.
r.pop("realTime", None)
r.pop("userID", None)
status = open(failed).read().strip() if os.path.exists(failed) else "exit 0"
print(f"level {level} seed {seed} {status}: outcome={r.get('outcome')} frames={r.get('frames')} "
      f"totalScore={r.get('totalScore')} | " + json.dumps(r, sort_keys=True))
EOF
        done
    done
    # Seeded pictures: the window at fixed frame times, the pilot flying or the demo.
    local shots=(
        "level2-2s:--pilot --scene Level1 --level 2 --seed 3 --seconds 2"
        "level2-6s:--pilot --scene Level1 --level 2 --seed 3 --seconds 6"
        "level0:--pilot --scene Level1 --level 0 --seed 5 --seconds 4"
        "level6:--pilot --scene Level1 --level 6 --seed 7 --seconds 5"
        "level20:--pilot --scene Level1 --level 20 --seed 2 --seconds 3"
        "demo-6s:--demo --seed 1 --seconds 6"
        "demo-12s:--demo --seed 1 --seconds 12"
        "loading:--seed 1 --seconds 0.2"
    )
    for s in "${shots[@]}"; do
        local name="${s%%:*}" args="${s#*:}"
        local profile="$work/s-$name"
        mkdir -p "$profile"
        # shellcheck disable=SC2086
        xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" $args --frame-dt 0.0166666667 --profile "$profile" \
            --screenshot "$out/$name.png" >/dev/null 2>&1 || echo "screenshot $name: exit $?" >>"$out/pilot.txt"
    done
    echo "recorded $(wc -l <"$out/pilot.txt") pilot runs and ${#shots[@]} screenshots in $out"
}

compare() {
    local old="$1" new="$2" bad=0
    if ! diff -u "$old/pilot.txt" "$new/pilot.txt"; then bad=1; fi
    for png in "$old"/*.png; do
        local name
        name="$(basename "$png")"
        if ! cmp -s "$png" "$new/$name"; then
            echo "screenshot differs: $name"
            bad=1
        fi
    done
    if [ "$bad" = 0 ]; then
        echo "same: $(wc -l <"$new/pilot.txt") pilot runs ($(grep -c 'outcome=won' "$new/pilot.txt") won), $(ls "$new"/*.png | wc -l) screenshots"
    fi
    return "$bad"
}

case "${1:-}" in
    record) record "$2" "$3" ;;
    compare) compare "$2" "$3" ;;
    *) sed -n '2,7p' "$0"; exit 2 ;;
esac
