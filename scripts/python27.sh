#!/usr/bin/env bash
# The Python 2.7 leg: the host application's interpreter (CPython 2.7.12,
# narrow unicode) and Boost.Python 1.61, built once from ../shared/third_party
# into a cache folder, then the whole tree configured and built against them
# in build-py27/ (override with ZARVEL_PY27_BUILD_DIR) and CTest run there.
#
#   scripts/python27.sh            # build the interpreter if needed, build, test
#   scripts/python27.sh --deps     # only make sure the cached interpreter exists
#   scripts/python27.sh --build    # build, no tests
#
# The cache lives in ${ZARVEL_PY27_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cef_zarvel}.
# Each recipe gets its own folder there; it is built in a temporary folder
# beside it and renamed into place, so an interrupted build never looks done.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

mode="${1:-all}"
case "$mode" in
  all|--deps|--build) ;;
  *) echo "usage: $0 [--deps|--build]" >&2; exit 2 ;;
esac

THIRD_PARTY="${ZARVEL_THIRD_PARTY:-$ROOT/../shared/third_party}"
PY_TARBALL="$THIRD_PARTY/Python-2.7.12.tar.xz"
BOOST_VERSION="${ZARVEL_PY27_BOOST:-1.61.0}"
BP_TARBALL="$THIRD_PARTY/boost-python-$BOOST_VERSION.tar.xz"
for f in "$PY_TARBALL" "$BP_TARBALL"; do
  if [ ! -f "$f" ]; then
    echo "python27.sh: missing $f (see ../shared/third_party/README.md)" >&2
    exit 1
  fi
done

scripts/install-deps.sh

JOBS="${ZARVEL_JOBS:-$(nproc)}"
CACHE_ROOT="${ZARVEL_PY27_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cef_zarvel}"
# Bump RECIPE when the way the prefix is built changes: a new folder name
# makes every machine build afresh instead of reusing a stale prefix.
RECIPE=1
tag="$( (sha256sum "$PY_TARBALL" "$BP_TARBALL" | cut -c1-64; echo "$RECIPE";
         g++ -dumpfullversion; grep -h '^#define BOOST_VERSION ' \
         /usr/include/boost/version.hpp) | sha256sum | cut -c1-12)"
PREFIX="$CACHE_ROOT/python-2.7.12-boost-$BOOST_VERSION-$tag"

build_prefix() {
  local work="$1" dest="$work/prefix"
  mkdir -p "$work/src" "$dest"
  echo "python27.sh: building CPython 2.7.12 into $PREFIX (a few minutes)"
  tar -xJf "$PY_TARBALL" -C "$work/src"
  (
    cd "$work/src/Python-2.7.12"
    # Narrow unicode like the Windows interpreter; shared libpython for the
    # embedding tests; the rpath lets python2.7 find it where it ends up.
    ./configure --prefix="$PREFIX" --enable-shared --enable-unicode=ucs2 \
      LDFLAGS="-Wl,-rpath,$PREFIX/lib" > "$work/configure.log" 2>&1 ||
      { tail -50 "$work/configure.log"; exit 1; }
    # _ssl and nis fail against Debian 12; neither is used.
    nice make -j"$JOBS" > "$work/make.log" 2>&1 ||
      { tail -50 "$work/make.log"; exit 1; }
    make install DESTDIR="$work/destdir" > "$work/install.log" 2>&1 ||
      { tail -50 "$work/install.log"; exit 1; }
  )
  cp -a "$work/destdir$PREFIX/." "$dest/"
  for module in zlib _json binascii select _socket; do
    LD_LIBRARY_PATH="$dest/lib" PYTHONHOME="$dest" "$dest/bin/python2.7" \
      -c "import $module" || { echo "python27.sh: $module missing" >&2; exit 1; }
  done

  echo "python27.sh: building Boost.Python $BOOST_VERSION"
  tar -xJf "$BP_TARBALL" -C "$work/src"
  local bp
  bp="$(find "$work/src" -maxdepth 1 -type d -name 'boost-python*' | head -1)"
  if [ "$BOOST_VERSION" = "1.61.0" ]; then
    # 1.61 predates Boost 1.74's removal of boost::detail::distance.
    sed -i 's/boost::detail::distance/std::distance/' \
      "$bp/include/boost/python/slice.hpp"
    grep -q 'std::distance' "$bp/include/boost/python/slice.hpp"
  fi
  mkdir -p "$dest/boost-python/include" "$dest/boost-python/lib" "$work/obj"
  cp -a "$bp/include/." "$dest/boost-python/include/"
  local source object
  for source in "$bp"/src/*.cpp "$bp"/src/converter/*.cpp "$bp"/src/object/*.cpp; do
    object="$work/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o"
    echo "$source $object"
  done | nice xargs -P"$JOBS" -n2 sh -c \
    'g++ -std=c++14 -O2 -fPIC -w -DBOOST_PYTHON_SOURCE -DBOOST_PYTHON_DYNAMIC_LIB \
       -DBOOST_BIND_GLOBAL_PLACEHOLDERS -DBOOST_ALLOW_DEPRECATED_HEADERS \
       -I"$1" -I"$2" -c "$3" -o "$4"' sh \
       "$dest/boost-python/include" "$dest/include/python2.7"
  g++ -shared -o "$dest/boost-python/lib/libboost_python27.so" \
    "$work"/obj/*.o -L"$dest/lib" -lpython2.7 \
    -Wl,-soname,libboost_python27.so -Wl,-rpath,"$PREFIX/lib"
}

ensure_prefix() {
  if [ -x "$PREFIX/bin/python2.7" ] &&
     [ -f "$PREFIX/boost-python/lib/libboost_python27.so" ]; then
    return
  fi
  mkdir -p "$CACHE_ROOT"
  exec 9> "$CACHE_ROOT/.lock"
  flock 9
  if [ -d "$PREFIX" ]; then
    flock -u 9
    return
  fi
  # Left by a run that was killed: nobody else builds while we hold the lock.
  rm -rf "$CACHE_ROOT"/.building-*
  local work
  work="$(mktemp -d "$CACHE_ROOT/.building-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  local started=$SECONDS
  build_prefix "$work"
  mv "$work/prefix" "$PREFIX"
  rm -rf "$work"
  trap - EXIT
  flock -u 9
  echo "python27.sh: interpreter and Boost.Python ready in $PREFIX" \
       "($((SECONDS - started)) s)"
}

ensure_prefix
if [ "$mode" = "--deps" ]; then
  echo "$PREFIX"
  exit 0
fi

BUILD_DIR="${ZARVEL_PY27_BUILD_DIR:-build-py27}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVEL_PY27_PREFIX="$PREFIX" \
  -DZARVEL_PY27_BOOST_PYTHON="$PREFIX/boost-python"
nice cmake --build "$BUILD_DIR" -j"$JOBS"
if [ "$mode" = "--build" ]; then
  exit 0
fi

export QT_NO_GLIB=1
unset DISPLAY WAYLAND_DISPLAY
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 \
  --parallel "$(nproc)"
