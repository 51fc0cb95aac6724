#!/usr/bin/env bash
# Installs the build and checks that consumers get the HDF5 that kovix was
# built with. The second HDF5 is a stand-in: a copy of the build's own HDF5
# headers and C library in a scratch prefix, with a CMake package of HDF5's
# shape that gives it another version.
# Usage: install_hdf5_check.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
#                              LIBDIR HDF5_VERSION HDF5_LIBRARY HDF5_INCLUDE_DIR
set -euo pipefail
build=$1 consumer=$2 work=$3 cc=$4 cxx=$5 libdir=$6 version=$7 library=$8 include=$9
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "$*"; exit 1; }

# The other HDF5: one patch release on.
other=$work/other-hdf5
IFS=. read -r major minor patch <<<"${version%%-*}"
other_version=$major.$minor.$((patch + 1))
mkdir -p "$other/include" "$other/lib/cmake/hdf5"
cp "$include"/*.h "$other/include/"
cp "$library" "$other/lib/libhdf5.so"
cat >"$other/lib/cmake/hdf5/hdf5-config.cmake" <<CONFIG
set(HDF5_VERSION_STRING $other_version)
set(HDF5_INCLUDE_DIR "$other/include")
set(HDF5_ENABLE_PARALLEL OFF)
if(NOT TARGET hdf5-shared)
  add_library(hdf5-shared SHARED IMPORTED)
  set_target_properties(hdf5-shared PROPERTIES IMPORTED_LOCATION "$other/lib/libhdf5.so"
                        INTERFACE_INCLUDE_DIRECTORIES "$other/include")
endif()
CONFIG
cat >"$other/lib/cmake/hdf5/hdf5-config-version.cmake" <<CONFIG
set(PACKAGE_VERSION $other_version)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
CONFIG

# With the other HDF5 on the search path as well, the consumer still gets
# kovix's.
cmake -S "$consumer" -B "$work/beside" -DCMAKE_PREFIX_PATH="$prefix;$other" \
      -DCMAKE_C_COMPILER="$cc" >"$work/beside.log" 2>&1 ||
    { cat "$work/beside.log"; fail "a second HDF5 on the search path stopped the consumer"; }
cmake --build "$work/beside" >/dev/null
(cd "$work" && LD_LIBRARY_PATH="$prefix/$libdir" "$work/beside/consumer" beside.h5)
found=$(grep -F "$other" "$work/beside/CMakeCache.txt" | grep -v '^CMAKE_PREFIX_PATH' || true)
[ -z "$found" ] || fail "the consumer found the other HDF5: $found"

# Asked for the other HDF5, find_package(kovix) stops and names both.
if cmake -S "$consumer" -B "$work/asked" -DCMAKE_PREFIX_PATH="$prefix" -DHDF5_ROOT="$other" \
         -DCMAKE_C_COMPILER="$cc" >"$work/asked.log" 2>&1; then
    cat "$work/asked.log"
    fail "find_package(kovix) accepted another HDF5"
fi
tr -s ' \n' ' ' <"$work/asked.log" >"$work/asked.flat"
for word in "HDF5 $version ($library)" "HDF5 $other_version ($other/lib/libhdf5.so)"; do
    grep -qF "$word" "$work/asked.flat" || { cat "$work/asked.log"; fail "the message does not name: $word"; }
done

# The .pc files name the HDF5 of the build.
pcs=$prefix/$libdir/pkgconfig
for pc in "$pcs"/kovix*.pc; do
    name=$(basename "$pc" .pc)
    [ "$(PKG_CONFIG_PATH="$pcs" pkg-config --variable=hdf5_version "$name")" = "$version" ] ||
        fail "$name.pc does not name HDF5 $version"
    [ "$(PKG_CONFIG_PATH="$pcs" pkg-config --variable=hdf5_library "$name")" = "$library" ] ||
        fail "$name.pc does not name $library"
done

# A consumer includes the headers with the installed flags alone: they set
# no HDF5 API-version macro, and none is needed.
if grep -rlE 'H5_USE_[0-9]+_API|H5[A-Za-z0-9_]*_vers=' "$prefix/$libdir/cmake/kovix" "$pcs"; then
    fail "the installed package sets an HDF5 API-version macro"
fi
cflags=$(PKG_CONFIG_PATH="$pcs" pkg-config --cflags kovix)
printf '#include <kovix.h>\nint main(void) { hdset_reg_ref_t ref; return sizeof ref == 12 ? 0 : 1; }\n' >"$work/only.c"
printf '#include <kovix.hpp>\nint main() { return kovix::region_ref::size() == 12 ? 0 : 1; }\n' >"$work/only.cpp"
# shellcheck disable=SC2086
"$cc" -Wall -Werror -c -o "$work/only_c.o" "$work/only.c" $cflags
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Werror -c -o "$work/only_cxx.o" "$work/only.cpp" $cflags
