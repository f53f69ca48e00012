#!/usr/bin/env bash
# The install check (a test of the test command): installs the built game into a
# throwaway prefix, validates the desktop entry and the AppStream metadata, and runs the
# installed game headless from outside the tree, as a player's machine would.
# Usage: tools/check-install.sh BUILD-DIR
set -euo pipefail
build="$(cd "${1:?usage: check-install.sh BUILD-DIR}" && pwd)"
app_id=io.github.zephrana.Zephrana
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

exe="$prefix/bin/zephrana"
data="$prefix/share/zephrana"
if [ -x "$prefix/games/zephrana" ]; then  # the Debian layout
  exe="$prefix/games/zephrana"
  data="$prefix/share/games/zephrana"
fi
for f in "$exe" "$data/content/project.json" "$data/content/scenes/Level1.json" \
         "$prefix/share/applications/$app_id.desktop" "$prefix/share/metainfo/$app_id.metainfo.xml" \
         "$prefix/share/icons/hicolor/256x256/apps/$app_id.png" \
         "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" \
         "$prefix/share/doc/zephrana/LICENSE" "$prefix/share/doc/zephrana/fonts/DejaVu-LICENSE.txt" \
         "$prefix/share/doc/zephrana/fonts/DroidSansFallback-LICENSE.txt"; do
  [ -e "$f" ] || fail "the install lacks ${f#"$prefix"/}"
done
# The game service's server, where the tree builds one.
if [ -x "$build/zephrana-server" ]; then
  [ -x "$prefix/bin/zephrana-server" ] || fail "the install lacks bin/zephrana-server"
fi
# The PNG's header holds its size: width and height, four bytes each, from byte 16.
size="$(od -An -tx1 -j16 -N8 "$prefix/share/icons/hicolor/256x256/apps/$app_id.png" | tr -d ' \n')"
[ "$size" = "0000010000000100" ] || fail "the 256x256 icon is not 256x256 ($size)"

desktop-file-validate "$prefix/share/applications/$app_id.desktop"
appstreamcli validate --no-net --no-color "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate failed"; }

# A player's session: a fresh home, no content variable, far from the source tree. The
# sanitizers' settings pass through for the sanitizer build.
home="$work/home"
mkdir -p "$home" "$work/elsewhere"
run() {
  (cd "$work/elsewhere" && env -i HOME="$home" PATH=/usr/bin:/bin ALSOFT_DRIVERS=null \
     ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$exe" "$@")
}
run --headless --seconds 2 --report "$work/report.json" 2>"$work/run.txt" ||
  fail "the installed game failed (status $?): $(cat "$work/run.txt")"
grep -q '"frames": 120' "$work/report.json" || fail "the installed game's report: $(cat "$work/report.json")"
[ ! -e "$home/.config/zephrana/zephrana.log" ] || fail "the log went to the config folder"
[ -f "$home/.local/share/zephrana/backend.sqlite" ] || fail "no saves in the data folder (~/.local/share/zephrana)"
log="$home/.local/state/zephrana/zephrana.log"
[ -f "$log" ] || fail "no log in the state folder (~/.local/state/zephrana)"
grep -q "content $data/content\$" "$log" || fail "the installed game did not play its own content: $(cat "$log")"
# Each line starts with its UTC time stamp.
if grep -vqE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z ' "$log"; then
  fail "a log line without a time stamp: $(cat "$log")"
fi

# The HTTP client is a module the installed game finds relative to itself and loads only
# when given a server: nothing listens on port 9, so the login fails, but the client is made.
[ -n "$(find "$prefix" -name zephrana-http.so)" ] || fail "the install lacks the HTTP client zephrana-http.so"
run --headless --seconds 0.1 --backend http://127.0.0.1:9 --profile "$work/online" --report "$work/online.json" \
  2>"$work/online.txt" || fail "the installed game could not use a server address: $(cat "$work/online.txt")"
grep -q '"backend": "http://127.0.0.1:9"' "$work/online.json" ||
  fail "the installed game's report with a server: $(cat "$work/online.json")"

# Without a display the windowed game says so in one line and exits 1.
status=0
run --seconds 1 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] || fail "the windowed game without a display exited $status, not 1"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -q "no display.*--headless" "$work/err.txt" ||
  fail "without a display: $(cat "$work/err.txt")"
echo "check-install: ok ($(cd "$prefix" && find . -type f | wc -l) files installed)"
