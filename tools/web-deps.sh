#!/usr/bin/env bash
# Builds the C libraries the browser build links (zlib, libpng, libjpeg-turbo) for
# WebAssembly from Debian's own source packages with Debian's emscripten, and installs
# their headers and static libraries into a cache: CACHE/include and CACHE/lib.
# Emscripten's ports would download at build time, so they are not used. A library
# already in the cache is not built again; remove CACHE/stamps/NAME to rebuild it.
#   tools/web-deps.sh [CACHE]        CACHE defaults to build-web/deps
set -euo pipefail
cd "$(dirname "$0")/.."
CACHE=${1:-build-web/deps}
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
SOURCES=$CACHE/src      # the source packages as apt-get fetched them, and unpacked
TREES=$CACHE/build      # one CMake build tree per library
STAMPS=$CACHE/stamps    # NAME: built and installed, holding the source version
mkdir -p "$SOURCES" "$TREES" "$STAMPS" "$CACHE/include" "$CACHE/lib"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

say() { echo "web-deps: $*" >&2; }

# apt-get fails at once when another apt-get holds its lock; wait for it instead.
apt_retry() {
  local tries=0
  until $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 10 ] || { say "apt-get $* keeps failing"; return 1; }
    say "apt-get is busy or failed; trying again in 30 s"
    sleep 30
  done
}

missing=""
for p in emscripten dpkg-dev cmake make; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  say "installing$missing"
  apt_retry update -qq
  apt_retry install -y -qq $missing >/dev/null
fi

# apt-get source needs a deb-src entry for bookworm's main component. It is added beside
# the existing entries, from the same mirror, only when none is configured yet.
have_sources() {
  apt-get indextargets --format '$(CODENAME)' 'Created-By: Sources' 'Component: main' |
    grep -qx bookworm
}
if ! have_sources; then
  base=$(apt-get indextargets --format '$(BASE_URI)' 'Created-By: Packages' \
    'Codename: bookworm' 'Component: main' | head -n 1)
  mirror=${base%/dists/bookworm/}
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  say "adding deb-src $mirror bookworm main"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" |
    $SUDO tee /etc/apt/sources.list.d/vornekka-deb-src.list >/dev/null
  apt_retry update -qq
fi

# Fetches source package $1 once and unpacks it with Debian's patches applied; prints
# the unpacked folder.
unpack() {
  local package=$1 dsc folder
  dsc=$(ls "$SOURCES/${package}"_*.dsc 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ]; then
    # A deb-src entry whose index was never fetched knows no packages: update once.
    (cd "$SOURCES" && apt-get source --download-only "$package" >/dev/null 2>&1) ||
      { apt_retry update -qq && (cd "$SOURCES" && apt-get source --download-only "$package" >/dev/null 2>&1); } ||
      { say "apt-get source $package failed"; return 1; }
    dsc=$(ls "$SOURCES/${package}"_*.dsc | head -n 1)
  fi
  folder=$SOURCES/$(basename "$dsc" .dsc)
  if [ ! -d "$folder" ]; then
    # apt-get checked the files against the signed index; there is no keyring here for
    # dpkg-source to check the .dsc's own signature again.
    dpkg-source --no-check -x "$dsc" "$folder" >/dev/null
  fi
  echo "$folder"
}

# NODE_PATH: emcc's JS optimiser needs Debian's acorn, which this machine's own node does
# not look for. The emulator: emcmake's default adds a flag that makes node 20 exit with 9,
# and CMake's size checks then read garbage (size_t as 9 bytes).
export NODE_PATH=/usr/share/nodejs
NODE=$(command -v node)
configure() {
  local source=$1 tree=$2
  shift 2
  emcmake cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$NODE;--no-experimental-fetch" \
    -DCMAKE_INSTALL_PREFIX="$CACHE" -DCMAKE_PREFIX_PATH="$CACHE" "$@" >"$tree.log" 2>&1 ||
    { say "configuring $(basename "$source") failed; see $tree.log"; tail -n 20 "$tree.log" >&2; return 1; }
}
compile() {
  local tree=$1
  shift
  emmake cmake --build "$tree" -j2 "$@" >>"$tree.log" 2>&1 ||
    { say "building $(basename "$tree") failed; see $tree.log"; tail -n 20 "$tree.log" >&2; return 1; }
}

build_zlib() {
  local source=$1 tree=$TREES/zlib
  # Debian's source drops the Windows resource file that zlib's CMakeLists names.
  mkdir -p "$source/win32"
  touch "$source/win32/zlib1.rc"
  configure "$source" "$tree"
  compile "$tree" --target zlibstatic
  cp "$source/zlib.h" "$tree/zconf.h" "$CACHE/include/"
  cp "$tree/libz.a" "$CACHE/lib/"
}

build_libpng() {
  local source=$1 tree=$TREES/libpng
  configure "$source" "$tree" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$CACHE/include" -DZLIB_LIBRARY="$CACHE/lib/libz.a"
  compile "$tree" --target png_static
  cp "$source/png.h" "$source/pngconf.h" "$tree/pnglibconf.h" "$CACHE/include/"
  cp "$tree/libpng16.a" "$CACHE/lib/"
  ln -sf libpng16.a "$CACHE/lib/libpng.a"
}

build_libjpeg_turbo() {
  local source=$1 tree=$TREES/libjpeg-turbo
  configure "$source" "$tree" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF
  compile "$tree" --target jpeg-static
  # Only the library target is built, so its install rule (which wants the tools too)
  # cannot run: the four public headers are copied instead.
  cp "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" "$tree/jconfig.h" \
    "$CACHE/include/"
  cp "$tree/libjpeg.a" "$CACHE/lib/"
}

# Source package, in the order they depend on each other.
total=$SECONDS
for package in zlib libpng1.6 libjpeg-turbo; do
  name=${package%1.6}
  if [ -f "$STAMPS/$name" ]; then
    say "$name $(cat "$STAMPS/$name") is built"
    continue
  fi
  start=$SECONDS
  source=$(unpack "$package")
  fetched=$((SECONDS - start))
  rm -rf "${TREES:?}/$name"
  "build_${name//-/_}" "$source"
  basename "$source" >"$STAMPS/$name"
  say "$name $(cat "$STAMPS/$name"): fetched in ${fetched} s, built in $((SECONDS - start - fetched)) s"
done
say "done in $((SECONDS - total)) s: $CACHE/include, $CACHE/lib"
