#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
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

# A project that looks for HDF5 itself after find_package(kovix), with the
# other HDF5 first on its search path, gets kovix's HDF5 too.
mkdir -p "$work/probe"
cat >"$work/probe/CMakeLists.txt" <<'PROBE'
cmake_minimum_required(VERSION 3.20)
project(probe C)
set(hints HDF5_ROOT HDF5_NO_FIND_PACKAGE_CONFIG_FILE HDF5_PREFER_PARALLEL)
foreach(var IN LISTS hints)
  set(before_${var} "unset")
  if(DEFINED ${var})
    set(before_${var} "${${var}}")
  endif()
endforeach()
find_package(kovix CONFIG QUIET)
if(kovix_FOUND)
  find_package(HDF5 REQUIRED COMPONENTS C)
  get_target_property(library hdf5::hdf5 IMPORTED_LOCATION)
  message(STATUS "probe: found kovix; HDF5 ${HDF5_VERSION} ${HDF5_INCLUDE_DIRS} ${library}")
else()
  foreach(var IN LISTS hints)
    set(after "unset")
    if(DEFINED ${var})
      set(after "${${var}}")
    endif()
    if(NOT after STREQUAL before_${var})
      message(FATAL_ERROR "probe: the failed find_package(kovix) left ${var}=${after} (was ${before_${var}})")
    endif()
  endforeach()
  message(STATUS "probe: no kovix; the HDF5 hints as they were")
endif()
PROBE
cmake -S "$work/probe" -B "$work/probe-later" -DCMAKE_PREFIX_PATH="$other;$prefix" \
      -DCMAKE_C_COMPILER="$cc" >"$work/probe-later.log" 2>&1 || { cat "$work/probe-later.log"; fail "the later find_package(HDF5) failed"; }
grep -q "probe: found kovix; HDF5 $version " "$work/probe-later.log" || { cat "$work/probe-later.log"; fail "no kovix, or another HDF5 than $version"; }
found=$(grep "probe: found kovix" "$work/probe-later.log")
if grep -qF "$other" <<<"$found"; then
    cat "$work/probe-later.log"; fail "the project's own find_package(HDF5) found the other HDF5"
fi

# An optional find_package(kovix) that fails (here: the HDF5 it names is
# gone, and the one left in its place is another) leaves the project's
# variables as they were.
cp -r "$prefix" "$work/moved"
sed -i "s|^set(_kovix_hdf5_root .*|set(_kovix_hdf5_root \"$other\")|" "$work/moved/$libdir/cmake/kovix/kovixConfig.cmake"
cmake -S "$work/probe" -B "$work/probe-failed" -DCMAKE_PREFIX_PATH="$work/moved" \
      -DCMAKE_C_COMPILER="$cc" >"$work/probe-failed.log" 2>&1 || { cat "$work/probe-failed.log"; fail "the optional find_package(kovix) changed the project's variables"; }
grep -q "probe: no kovix" "$work/probe-failed.log" || { cat "$work/probe-failed.log"; fail "find_package(kovix) accepted the other HDF5"; }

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
