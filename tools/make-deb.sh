#!/usr/bin/env bash
# Builds a Debian package of the game from the tree, with no network: a release build in
# Debian's layout (/usr/games, /usr/share/games/zephrana), installed into a staging folder
# and packed with dpkg-deb. Debian ships the fonts: the package depends on
# fonts-dejavu-core and fonts-droid-fallback and its content links to their files instead
# of carrying copies (the tree keeps its copies for other platforms).
# Usage: tools/make-deb.sh [OUT-DIR]      (default build-deb/; prints the package's path)
# Needs dpkg-dev and fakeroot besides the build's packages (tools/setup.sh release).
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
out="$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)"
build="$out/build"
stage="$out/stage"
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8

cmake --preset release -B "$build" -DZEPH_INSTALL_GAMES=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$jobs" --target zephrana
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --component game >/dev/null

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
data="$stage/usr/share/games/zephrana"
doc="$stage/usr/share/doc/zephrana"

# Debian's fonts in place of the copies; their licences come with their own packages.
ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$data/content/fonts/DejaVuSans-Bold.ttf"
ln -sf /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf "$data/content/fonts/DroidSansFallbackFull.ttf"
rm -f "$data/content/fonts/"*-LICENSE.txt
rm -rf "$doc/fonts" "$doc/LICENSE"  # the licence is in the copyright file
strip --strip-unneeded "$stage/usr/games/zephrana"

cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zephrana
Source: https://github.com/zephrana/zephrana

Files: *
Copyright: 2026 The Zephrana developers
License: Expat

License: Expat
$(sed -n '3,21p' "$src/LICENSE" | sed 's/^$/./; s/^/ /')
COPYRIGHT
gzip -9n -c >"$doc/changelog.gz" <<CHANGELOG
zephrana ($version) unstable; urgency=low

  * Built from the tree by tools/make-deb.sh.

 -- The Zephrana developers <zephrana@invalid>  $(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}")
CHANGELOG

# The shared libraries the executable links, as Debian's own packages name them.
shlibs="$(mktemp -d)"
trap 'rm -rf "$shlibs"' EXIT
mkdir -p "$shlibs/debian"
printf 'Source: zephrana\n\nPackage: zephrana\nArchitecture: any\n' >"$shlibs/debian/control"
depends="$(cd "$shlibs" && dpkg-shlibdeps -O -e "$stage/usr/games/zephrana" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "make-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: zephrana
Version: $version
Architecture: $arch
Maintainer: The Zephrana developers <zephrana@invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends, fonts-dejavu-core, fonts-droid-fallback
Section: games
Priority: optional
Homepage: https://github.com/zephrana/zephrana
Description: physics arcade game: a two-engine rocket pushed by its own blasts
 Fly a small rocket with two engines, each aimed by its own stick and fired by
 its own button. Engines never push the rocket; every shot bursts after a short
 fuse and pushes whatever rocket is near. Collect the astronauts before the
 rival rocket does, then land. Keyboard, game controller, mouse or touch.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/games/zephrana"

deb="$out/zephrana_${version}_${arch}.deb"
fakeroot dpkg-deb --build "$stage" "$deb" >/dev/null
echo "$deb"
