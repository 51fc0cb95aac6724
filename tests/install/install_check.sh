#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a scratch prefix, checks the layout, and builds a
# program outside the tree with find_package(kovix) and with pkg-config.
# The programs run with no LD_LIBRARY_PATH: what they load comes from their
# own RUNPATH and the libraries'.
# Usage: install_check.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR C_COMPILER LIBDIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=install_runs.sh
. "$here/install_runs.sh"
build=$1 consumer=$2 work=$3 cc=$4 libdir=$5 version=$6
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

check_installed libkovix.so include/kovix.h include/kovix/version.h "$libdir/cmake/kovix/kovixConfig.cmake" \
                "$libdir/cmake/kovix/kovixConfigVersion.cmake" "$libdir/pkgconfig/kovix.pc"

# CMake package, asked for this major version; another major version is
# refused.
IFS=. read -r major minor _ <<<"$version"
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DKOVIX_WANTED_VERSION="$major.$minor" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_from_prefix "$work/cmake-build/consumer" cmake.h5

for wanted in "$((major + 1)).0" "$((major - 1)).0"; do
    if cmake -S "$consumer" -B "$work/wrong-version" -DCMAKE_PREFIX_PATH="$prefix" \
             -DCMAKE_C_COMPILER="$cc" -DKOVIX_WANTED_VERSION="$wanted" >"$work/wrong-version.log" 2>&1; then
        echo "find_package(kovix $wanted) accepted kovix $version"; exit 1
    fi
    rm -rf "$work/wrong-version"
done

# pkg-config.
modversion=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --modversion kovix)
[ "$modversion" = "$version" ] || { echo "kovix.pc has version $modversion, not $version"; exit 1; }
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs kovix)
# shellcheck disable=SC2086
"$cc" -o "$work/pc-consumer" "$consumer/consumer.c" -Wl,-rpath,"$prefix/$libdir" $flags
run_from_prefix "$work/pc-consumer" pc.h5
