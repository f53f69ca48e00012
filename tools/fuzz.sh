#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang 14 with AddressSanitizer and UBSan; the sanitizer preset builds them too) and
# runs one of them, or each in turn, for SECONDS.
#
#   tools/fuzz.sh TARGET SECONDS [libFuzzer flags...]    e.g. tools/fuzz.sh content_scene 600
#   tools/fuzz.sh all SECONDS                            each target for SECONDS
#   tools/fuzz.sh list                                   the targets
#
# A target starts from its seed corpus in fuzz/corpus/TARGET and keeps what it learns in
# BUILD/fuzz-corpus/TARGET (so a second run goes on from there). An input that crashes,
# leaks or hangs is written to BUILD/fuzz-findings/TARGET/ and the script exits 1.
# BUILD is build-fuzz, or $ZEPH_FUZZ_BUILD (the test command shares its sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for d in fuzz/corpus/*/; do
  t="$(basename "$d")"
  # The service's request bodies only when the server is part of this tree.
  if [ "$t" = request_body ] && [ ! -f server/api.h ]; then continue; fi
  targets+=("$t")
done

if [ "${1:-}" = list ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
if [ $# -lt 2 ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
which="$1"
seconds="$2"
shift 2
if [ "$which" != all ] && [[ ! " ${targets[*]} " == *" $which "* ]]; then
  echo "fuzz.sh: no target '$which' (targets: ${targets[*]})" >&2
  exit 2
fi

build="${ZEPH_FUZZ_BUILD:-build-fuzz}"
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DZEPH_SANITIZE=ON -DZEPH_FUZZ=ON \
    -DZEPH_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ "$which" = all ]; then run=("${targets[@]}"); else run=("$which"); fi
cmake --build "$build" -j"$jobs" --target $(printf 'fuzz_%s ' "${run[@]}")

# Each target's dictionary: JSON's tokens for those that read JSON, the words of its own
# format, and for content the keys and short texts the shipped content uses (component
# types, field, template and object names), read from content/ as it is now.
dictionary() {
  local t="$1" out="$build/fuzz-dict/$1.dict"
  mkdir -p "$build/fuzz-dict"
  : >"$out"
  case "$t" in
    input_script|locale_table) ;;
    *) cat fuzz/dict/json.dict >>"$out" ;;
  esac
  [ ! -f "fuzz/dict/$t.dict" ] || cat "fuzz/dict/$t.dict" >>"$out"
  case "$t" in
    content_*) python3 - content >>"$out" <<'PY'
import json, pathlib, sys
words = set()
for f in pathlib.Path(sys.argv[1]).rglob("*.json"):
    todo = [json.loads(f.read_text())]
    while todo:
        v = todo.pop()
        if isinstance(v, dict):
            words.update(json.dumps(k) for k in v if not k.startswith("//"))
            todo.extend(v.values())
        elif isinstance(v, list):
            todo.extend(v)
        elif isinstance(v, str) and 0 < len(v) < 40:
            words.add(json.dumps(v))
for w in sorted(words):
    print(json.dumps(w, ensure_ascii=True))
PY
    ;;
  esac
  echo "$out"
}

status=0
for t in "${run[@]}"; do
  work="$build/fuzz-corpus/$t"
  findings="$build/fuzz-findings/$t"
  mkdir -p "$work" "$findings"
  dict="$(dictionary "$t")"
  echo "fuzz.sh: $t for ${seconds}s"
  # A content file is small; a slow input (10 s, or 30 s for a whole level built and
  # flown) or one that takes 2 GiB is a finding.
  timeout=10
  [ "$t" != content_world ] || timeout=30
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
      "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$findings/" -dict="$dict" "$@" "$work" "fuzz/corpus/$t" \
      >"$build/fuzz-$t.log" 2>&1; then
    status=1
    echo "fuzz.sh: $t found a fault; its input is in $findings/, the log in $build/fuzz-$t.log" >&2
    grep -m1 -E "ERROR|SUMMARY|runtime error|deadly signal|Timeout" "$build/fuzz-$t.log" >&2 || true
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz-$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
