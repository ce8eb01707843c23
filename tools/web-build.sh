#!/usr/bin/env bash
# Builds the browser site with Debian's emscripten: the wasm libraries (tools/web-deps.sh,
# cached in build-web/deps), then the program with emcmake into WEB_BUILD, and the site
# in SITE: index.html, demo.js, demo.wasm and data/ (NATIVE_BUILD/data, the
# folder make-data wrote, with its files.txt). Prints the site's folder.
#   tools/web-build.sh [NATIVE_BUILD] [WEB_BUILD] [SITE]
# defaults: build, build-web/release, WEB_BUILD/site
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(cd "${1:-build}" && pwd)
web=${2:-build-web/release}
mkdir -p "${3:-$web/site}"
site=$(cd "${3:-$web/site}" && pwd)
[ -f "$native/data/sorvan.mp3" ] || { echo "web-build: no data folder in $native: build it first" >&2; exit 1; }
tools/web-deps.sh build-web/deps >&2
deps=$(cd build-web/deps && pwd)
# emcc's JS optimiser needs Debian's acorn, which this node does not look for by itself;
# node 20 quits on emcmake's default emulator flag, and CMake's checks then go wrong.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B "$web" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch" \
  -DVORNEKKA_WEB_DEPS="$deps" -DVORNEKKA_WEB_DATA="$native/data" \
  -DVORNEKKA_WEB_SITE="$site" >&2
cmake --build "$web" -j"${JOBS:-2}" >&2
echo "$site"
