#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks the Fortran part of the
# layout, and builds a Fortran program outside the tree with
# find_package(kovix) and with pkg-config.
# Usage: install_fortran_check.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR C_COMPILER FORTRAN_COMPILER [LIBDIR]
set -euo pipefail
build=$1 consumer=$2 work=$3 cc=$4 fc=$5 libdir=${6:-lib}
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/kovix_qvab.mod include/kovix_qvad.mod "$libdir/libkovix_fortran.so" \
         "$libdir/cmake/kovix/kovixFortranTargets.cmake" "$libdir/pkgconfig/kovix_fortran.pc"; do
    [ -e "$prefix/$f" ] || { echo "missing from the install: $f"; exit 1; }
done
soname=$(objdump -p "$prefix/$libdir/libkovix_fortran.so" | awk '/SONAME/ {print $2}')
[[ $soname == libkovix_fortran.so.* ]] || { echo "unexpected SONAME: $soname"; exit 1; }

# CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_Fortran_COMPILER="$fc" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
(cd "$work" && LD_LIBRARY_PATH="$prefix/$libdir" "$work/cmake-build/consumer_fortran" cmake.h5)

# pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs kovix_fortran)
# shellcheck disable=SC2086
"$fc" -o "$work/pc-consumer" "$consumer/consumer.f90" $flags
(cd "$work" && LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc-consumer" pc.h5)
