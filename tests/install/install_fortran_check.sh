#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a scratch prefix, checks the Fortran part of the
# layout, and builds a Fortran program outside the tree with
# find_package(kovix) and with pkg-config.
# The programs run with no LD_LIBRARY_PATH and are linked with --as-needed,
# as distributions link by default: they then list libkovix_fortran but not
# libkovix, which libkovix_fortran must find beside itself.
# Usage: install_fortran_check.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR C_COMPILER FORTRAN_COMPILER [LIBDIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=install_runs.sh
. "$here/install_runs.sh"
build=$1 consumer=$2 work=$3 cc=$4 fc=$5 libdir=${6:-lib}
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

check_installed libkovix_fortran.so include/kovix_qvab.mod include/kovix_qvad.mod \
                "$libdir/cmake/kovix/kovixFortranTargets.cmake" "$libdir/pkgconfig/kovix_fortran.pc"

# CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_Fortran_COMPILER="$fc" \
      -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_from_prefix "$work/cmake-build/consumer_fortran" cmake.h5

# pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs kovix_fortran)
# shellcheck disable=SC2086
"$fc" -o "$work/pc-consumer" "$consumer/consumer.f90" -Wl,--as-needed \
     -Wl,-rpath,"$prefix/$libdir" $flags
run_from_prefix "$work/pc-consumer" pc.h5
