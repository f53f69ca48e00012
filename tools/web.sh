#!/usr/bin/env bash
# The game in a browser, as WebAssembly, from Debian's packages alone.
# Usage:
#   tools/web.sh [build]     install Debian's emscripten (and what the build needs), build the
#                            libraries the game links from Debian's source packages into a cache
#                            outside the tree (once per version), then the game into build-web/
#   tools/web.sh deps        only the libraries
#   tools/web.sh serve [PORT] [--api URL]  serve build-web/ on http://127.0.0.1:PORT/ (default
#                            8765), with /v1/ passed to the zephrana-server at URL if given
#   tools/web.sh test        build, then check the page in headless Chromium (tests/web/web_test.py;
#                            screenshots in build-web/test-shots/)
#   tools/web.sh help        this text
# Environment:
#   ZEPH_WEB_CACHE   where the libraries are built and kept (default ~/.cache/zephrana-web)
#   ZEPH_WEB_JOBS    compile jobs (default: the processors, at most 4)
#   ZEPH_DEBIAN_MIRROR  the Debian mirror the sources come from (default http://deb.debian.org)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

cache="${ZEPH_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zephrana-web}"
jobs="${ZEPH_WEB_JOBS:-$(nproc)}"
[ "$jobs" -le 4 ] || jobs=4
mirror="${ZEPH_DEBIAN_MIRROR:-http://deb.debian.org}"
# The node on the path may be another than Debian's; emcc's own scripts need Debian's modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

say() { echo "web: $*" >&2; }

install_packages() {
  local packages=(emscripten dpkg-dev cmake ninja-build pkg-config tcl python3 gzip "$@")
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ---- The dependencies: Debian's source packages, built by emcc into one prefix.

# The emcc version names the cache, so that a new emscripten builds afresh.
emver() { emcc --version | head -1 | sed -n 's/.* \([0-9][0-9.]*\) .*/\1/p'; }

# An apt of our own: its own source list (deb-src only), lists and archives, so that the
# system's apt configuration stays as it is.
apt_own() {
  local dir="$cache/apt" tool="$1"; shift
  "$tool" -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
          -o Dir::State="$dir/state" -o Dir::Cache="$dir/cache" -o Debug::NoLocking=1 \
          -o APT::Sandbox::User="$(id -un)" "$@"
}

apt_own_setup() {
  local dir="$cache/apt"
  mkdir -p "$dir/state/lists/partial" "$dir/cache/archives/partial"
  local list="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror/debian-security bookworm-security main"
  if [ ! -f "$dir/sources.list" ] || [ "$(cat "$dir/sources.list")" != "$list" ] ||
     [ -z "$(ls "$dir/state/lists" 2>/dev/null | grep -v partial)" ] ||
     [ -n "$(find "$dir/state/lists" -maxdepth 0 -mtime +7)" ]; then
    echo "$list" > "$dir/sources.list"
    say "reading Debian's source lists"
    apt_own apt-get update -qq
    touch "$dir/state/lists"
  fi
}

# The version of a source package that the lists offer.
src_version() { apt_own apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1; }

# Fetches (once) and unpacks a source package; prints its folder.
fetch_src() {
  local pkg="$1" ver="$2" dir="$cache/src"
  mkdir -p "$dir"
  local upstream="${ver#*:}"; upstream="${upstream%-*}"
  local tree="$dir/$pkg-$ver"
  if [ ! -d "$tree" ]; then
    say "fetching the source of $pkg $ver"
    rm -rf "$dir/tmp-$pkg" && mkdir -p "$dir/tmp-$pkg"
    (cd "$dir/tmp-$pkg" && apt_own apt-get source -qq "$pkg=$ver" >/dev/null)
    local unpacked
    unpacked="$(find "$dir/tmp-$pkg" -mindepth 1 -maxdepth 1 -type d | head -1)"
    [ -n "$unpacked" ] || { say "apt-get source $pkg=$ver unpacked nothing"; exit 1; }
    mv "$unpacked" "$tree"
    rm -rf "$dir/tmp-$pkg"
  fi
  echo "$tree"
}

# Every object shares one memory with the game's threads: all compiled with -pthread.
# Exceptions are WebAssembly's own (-fwasm-exceptions; emcc's cache holds the libc++, libc++abi
# and libunwind for them, the "-except" ones): a call with something to clean up stays in the
# module, where Emscripten's JavaScript exceptions made it a trip out through JavaScript and
# back. Only where they are thrown or caught: the physics libraries throw none.
web_cflags="-O2 -pthread -fwasm-exceptions"
# Objects of the two kinds of exceptions do not link together: the libraries of each kind
# have a prefix of their own.
web_eh="wasm-eh"
dep_cflags=""

cmake_dep() {
  local src="$1" build="$2"; shift 2
  rm -rf "$build"
  local flags="${dep_cflags:-$web_cflags}"
  emcmake cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >"$build.log" 2>&1 || { tail -40 "$build.log"; exit 1; }
  cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { tail -40 "$build.log"; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -40 "$build.log"; exit 1; }
}

build_freetype() {
  cmake_dep "$1" "$2" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_libsdl2() {
  # SDL's own threads stay off: the game calls SDL from the page's thread alone.
  cmake_dep "$1" "$2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
}

build_libsdl2_ttf() {
  # Without HarfBuzz: FreeType's kerning is what the game's languages need.
  cmake_dep "$1" "$2" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF \
    -DSDL2TTF_INSTALL=ON
}

build_libsdl2_image() {
  # PNG through the built-in decoder: no libpng or zlib to build.
  cmake_dep "$1" "$2" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_AVIF=OFF \
    -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_BMP=ON \
    -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF \
    -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF \
    -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_INSTALL=ON
}

build_box2d() {
  local dep_cflags="-O2 -pthread"
  cmake_dep "$1" "$2" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
}

build_bullet() {
  # Single precision, as Debian's own build: the flight is the same arithmetic as the desktop's.
  local dep_cflags="-O2 -pthread"
  cmake_dep "$1" "$2" -DUSE_DOUBLE_PRECISION=OFF -DBUILD_BULLET3=OFF -DBUILD_EXTRAS=OFF \
    -DBUILD_UNIT_TESTS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF \
    -DBUILD_PYBULLET=OFF -DINSTALL_LIBS=ON -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF \
    -DUSE_GRAPHICAL_BENCHMARK=OFF -DBULLET2_MULTITHREADING=OFF
}

build_nlohmann_json3() {
  cmake_dep "$1" "$2" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_sqlite3() {
  local src="$1" build="$2"
  rm -rf "$build" && mkdir -p "$build"
  # The amalgamation is made on the host (it needs tclsh), then compiled by emcc.
  (cd "$build" && "$src/configure" >"$build.log" 2>&1 && make -j"$jobs" sqlite3.c >>"$build.log" 2>&1) ||
    { tail -40 "$build.log"; exit 1; }
  # No shared memory-mapped file in the browser, so no write-ahead log: the database keeps
  # a rollback journal (asking for WAL then leaves it so). No extensions to load either.
  (cd "$build" && emcc $web_cflags -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=1 \
     -DSQLITE_OMIT_WAL -c sqlite3.c -o sqlite3.o && emar rcs libsqlite3.a sqlite3.o) \
     >>"$build.log" 2>&1 || { tail -40 "$build.log"; exit 1; }
  install -D -m644 "$build/libsqlite3.a" "$prefix/lib/libsqlite3.a"
  install -D -m644 "$build/sqlite3.h" "$prefix/include/sqlite3.h"
  install -D -m644 "$build/sqlite3ext.h" "$prefix/include/sqlite3ext.h"
  local ver; ver="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$build/sqlite3.h")"
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQL database engine (built for the web)
Version: $ver
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

# Source package name, then the function that builds it. In dependency order.
deps=(freetype:build_freetype libsdl2:build_libsdl2 libsdl2-ttf:build_libsdl2_ttf
      libsdl2-image:build_libsdl2_image box2d:build_box2d bullet:build_bullet
      nlohmann-json3:build_nlohmann_json3 sqlite3:build_sqlite3)

build_deps() {
  local v; v="$(emver)"
  local base="$cache/emscripten-$v-$web_eh"
  prefix="$base/prefix"
  local stamps="$base/stamps" work="$base/build"
  mkdir -p "$prefix" "$stamps" "$work"
  local need=() entry pkg
  # Which versions are wanted: the lists' own, once read; offline, what was built last.
  for entry in "${deps[@]}"; do
    pkg="${entry%%:*}"
    ls "$stamps/$pkg="* >/dev/null 2>&1 || need+=("$pkg")
  done
  if [ ${#need[@]} -gt 0 ] || [ "${ZEPH_WEB_REFRESH:-0}" = 1 ]; then apt_own_setup; fi
  local changed=0 fn ver tree start recipe
  for entry in "${deps[@]}"; do
    pkg="${entry%%:*}" fn="${entry#*:}"
    if [ -d "$cache/apt/state/lists" ] && [ -n "$(ls "$cache/apt/state/lists" | grep -v partial)" ]; then
      ver="$(src_version "$pkg")"
    else
      ver=""
    fi
    if [ -z "$ver" ]; then
      # No lists (offline, or a cache carried from elsewhere): keep what is built.
      ls "$stamps/$pkg="* >/dev/null 2>&1 && continue
      say "no source version of $pkg in Debian's lists"; exit 1
    fi
    # The stamp names the version and how it was built: a changed recipe builds again.
    recipe="$(declare -f "$fn" cmake_dep | cat - <(echo "$web_cflags") | sha256sum | cut -c1-12)"
    [ -f "$stamps/$pkg=$ver" ] && grep -q "^recipe $recipe$" "$stamps/$pkg=$ver" && [ "$changed" = 0 ] && continue
    tree="$(fetch_src "$pkg" "$ver")"
    start=$SECONDS
    say "building $pkg $ver"
    "$fn" "$tree" "$work/$pkg"
    rm -f "$stamps/$pkg="*
    printf 'built in %s s\nrecipe %s\n' "$((SECONDS - start))" "$recipe" >"$stamps/$pkg=$ver"
    # Built: the unpacked source and its build go (a new version is fetched afresh).
    rm -rf "$work/$pkg" "$tree"
    # What is built after a rebuilt library is built again against it.
    changed=1
  done
  # emcc's SDL 1 headers come first on its own include path: link and include from the
  # prefix only, through its pkg-config.
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
}

build_game() {
  say "building the game into build-web/"
  emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DZEPH_BENCH=OFF -DZEPH_DEV_CONTENT=OFF \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DZEPH_WEB_PREFIX="$prefix" >/dev/null
  cmake --build "$root/build-web" -j"$jobs"
}

case "${1:-build}" in
  build)
    install_packages
    build_deps
    build_game
    say "built: build-web/ (tools/web.sh serve, then open http://127.0.0.1:8765/)"
    ;;
  deps)
    install_packages
    build_deps
    ;;
  serve)
    install_packages
    [ -f build-web/index.html ] || { say "nothing built: run tools/web.sh first"; exit 1; }
    exec python3 tools/web_serve.py --root build-web --port "${2:-8765}" "${@:3}"
    ;;
  test)
    install_packages chromium
    build_deps
    build_game
    # Beside the desktop build, the pilot's report is compared with the desktop's.
    desktop=()
    [ -x build/zephrana ] && desktop=(--desktop build/zephrana)
    [ -x build/zephrana-server ] && desktop+=(--server build/zephrana-server)
    exec python3 tests/web/web_test.py --root build-web --shots build-web/test-shots "${desktop[@]}"
    ;;
  help | -h | --help)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    ;;
  *)
    say "unknown command '$1' (tools/web.sh help)"; exit 2
    ;;
esac
