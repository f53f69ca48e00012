#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages), then configures and builds.
# Usage: tools/setup.sh [PRESET | BUILD-DIR] [extra cmake args...]
#   PRESET is one of CMakePresets.json's: dev (build/, the default), release
#   (build-release/, the game alone), debug (build-debug/), sanitizer (build-asan/).
#   A folder name instead configures that folder with the dev settings and the args.
# ZEPH_BUILD_TARGET, if set, builds only those targets (names apart by spaces).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config
          libbox2d-dev libbullet-dev
          libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libopenal-dev
          nlohmann-json3-dev libcli11-dev libsqlite3-dev
          libcpp-httplib-dev libssl-dev libpqxx-dev libhiredis-dev libboost1.81-dev
          fonts-dejavu-core fonts-droid-fallback)
where="${1:-dev}"
case "$where" in
  release) ;;
  # Tests (with the databases the game service's tests start), benchmarks, and the
  # checks of the installed desktop files.
  *) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth redis-server postgresql
                desktop-file-utils appstream clang-14 libclang-rt-14-dev) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

shift || true
# A shared machine: at most eight compile jobs (ZEPH_JOBS, if set, instead).
jobs="${ZEPH_JOBS:-$(nproc)}"
[ "$jobs" -le 8 ] || jobs=8
target=()
if [ -n "${ZEPH_BUILD_TARGET:-}" ]; then
  read -ra names <<<"$ZEPH_BUILD_TARGET"
  target=(--target "${names[@]}")
fi
# The sanitizer build is clang's (it also holds the fuzz targets). A folder configured by
# another compiler would have CMake drop the preset's settings while it switches: start it
# afresh instead.
if [ "$where" = sanitizer ] && [ -f build-asan/CMakeCache.txt ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' build-asan/CMakeCache.txt; then
  rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
fi
case "$where" in
  dev | release | debug | sanitizer)
    cmake --preset "$where" "$@" >/dev/null
    cmake --build --preset "$where" -j"$jobs" "${target[@]}"
    ;;
  *)
    cmake -S . -B "$where" -G Ninja "$@" >/dev/null
    cmake --build "$where" -j"$jobs" "${target[@]}"
    ;;
esac
