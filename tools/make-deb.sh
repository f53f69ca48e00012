#!/usr/bin/env bash
# Builds Debian packages from the tree, with no network: a release build in Debian's layout
# (/usr/games, /usr/share/games/zephrana), installed into staging folders and packed with
# dpkg-deb. Two packages: zephrana (the game) and, where the tree has the game service's
# server, zephrana-server. Debian ships the fonts: the game depends on fonts-dejavu-core
# and fonts-droid-fallback and its content links to their files instead of carrying
# copies (the tree keeps its copies for other platforms).
# Usage: tools/make-deb.sh [OUT-DIR]      (default build-deb/; prints each package's path)
# Needs dpkg-dev and fakeroot besides the build's packages (tools/setup.sh release).
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
out="$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)"
build="$out/build"
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8

cmake --preset release -B "$build" -DZEPH_INSTALL_GAMES=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
targets=(zephrana)
[ -f "$src/server/main.cpp" ] && targets+=(zephrana-server)
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
when="$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# dpkg-shlibdeps wants a source package's control file to stand beside it.
mkdir -p "$scratch/debian"
printf 'Source: zephrana\n\nPackage: zephrana\nArchitecture: any\n' >"$scratch/debian/control"

# Installs one component into a staging folder: prints the folder.
stage() {
  local dir="$out/stage-$1"
  rm -rf "$dir"
  DESTDIR="$dir" cmake --install "$build" --component "$2" >/dev/null
  echo "$dir"
}

# Packs a staged folder: package name, the folder, the executable inside it, the
# package's own extra dependencies, its section, its one-line and long descriptions.
pack() {
  local name="$1" dir="$2" exe="$3" extra="$4" section="$5" summary="$6" long="$7"
  local doc="$dir/usr/share/doc/$name"
  mkdir -p "$doc"
  # The executable and the modules it loads (the game's HTTP client) are packed alike.
  local elves=("$dir/$exe")
  while IFS= read -r -d '' m; do elves+=("$m"); done < <(find "$dir/usr/lib" -name '*.so' -print0 2>/dev/null)
  strip --strip-unneeded "${elves[@]}"
  {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: zephrana"
    echo "Source: https://github.com/zephrana/zephrana"
    echo
    echo "Files: *"
    echo "Copyright: 2026 The Zephrana developers"
    echo "License: Expat"
    echo
    echo "License: Expat"
    sed -n '3,21p' "$src/LICENSE" | sed 's/^$/./; s/^/ /'
  } >"$doc/copyright"
  printf '%s (%s) unstable; urgency=low\n\n  * Built from the tree by tools/make-deb.sh.\n\n -- The Zephrana developers <zephrana@invalid>  %s\n' \
    "$name" "$version" "$when" | gzip -9n >"$doc/changelog.gz"

  local depends
  depends="$(cd "$scratch" && dpkg-shlibdeps -O "${elves[@]/#/-e}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
  [ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no libraries for $exe" >&2; exit 1; }
  mkdir -p "$dir/DEBIAN"
  find "$dir" -type d -exec chmod 0755 {} +
  find "$dir" -type f -exec chmod 0644 {} +
  chmod 0755 "$dir/$exe"
  {
    echo "Package: $name"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: The Zephrana developers <zephrana@invalid>"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$dir" | cut -f1)"
    echo "Depends: $depends${extra:+, $extra}"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Homepage: https://github.com/zephrana/zephrana"
    echo "Description: $summary"
    echo "$long" | fold -s -w 76 | sed 's/ *$//; s/^/ /'
  } >"$dir/DEBIAN/control"
  (cd "$dir" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$dir/DEBIAN/md5sums"
  local deb="$out/${name}_${version}_${arch}.deb"
  fakeroot dpkg-deb --build "$dir" "$deb" >/dev/null
  echo "$deb"
}

game="$(stage game game)"
data="$game/usr/share/games/zephrana"
# Debian's fonts in place of the copies; their licences come with their own packages, and
# ours is in the copyright file.
ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$data/content/fonts/DejaVuSans-Bold.ttf"
ln -sf /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf "$data/content/fonts/DroidSansFallbackFull.ttf"
rm -f "$data/content/fonts/"*-LICENSE.txt
rm -rf "$game/usr/share/doc/zephrana/fonts" "$game/usr/share/doc/zephrana/LICENSE"
# The game service inside the game opens OpenSSL's libcrypto at the first login instead of
# linking it (see backend/crypto.cpp), so dpkg-shlibdeps cannot see it: name its package.
crypto="$(dpkg-query -S '*/libcrypto.so.3' 2>/dev/null | sed -n '1s/:.*//p')"
[ -n "$crypto" ] || { echo "make-deb: no installed package holds libcrypto.so.3" >&2; exit 1; }
pack zephrana "$game" usr/games/zephrana "$crypto, fonts-dejavu-core, fonts-droid-fallback" games \
  "physics arcade game: a two-engine rocket pushed by its own blasts" \
  "Fly a small rocket with two engines, each aimed by its own stick and fired by its own button. Engines never push the rocket; every shot bursts after a short fuse and pushes whatever rocket is near. Collect the astronauts before the rival rocket does, then land. Keyboard, game controller, mouse or touch."

if [[ " ${targets[*]} " == *" zephrana-server "* ]]; then
  server="$(stage server server)"
  mkdir -p "$server/usr/share/doc/zephrana-server"
  cp "$src/server/API.md" "$src/server/DEPLOY.md" "$server/usr/share/doc/zephrana-server/"
  pack zephrana-server "$server" usr/bin/zephrana-server "" net \
    "game service for Zephrana: accounts, saves and leaderboards over HTTP" \
    "The HTTP/JSON server of Zephrana's game service for many players: accounts by device, sessions, per-player saves, statistics and leaderboards with exact positions. Storage is SQLite or PostgreSQL; ranks are kept in memory or in Redis. See /usr/share/doc/zephrana-server/DEPLOY.md."
fi
