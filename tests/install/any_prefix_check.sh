#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# kovix built against an HDF5 outside the system folders, as Spack or an HPC
# module installs it: a scratch prefix with a copy of the build's own HDF5
# (headers, C and Fortran libraries under their SONAMEs). The installed
# libraries must load that copy with no LD_LIBRARY_PATH, through their own
# RUNPATH ($ORIGIN and the copy's folder), where the loader's default
# search would find the system's.
# Usage: any_prefix_check.sh SOURCE_DIR WORK_DIR C_COMPILER LIBDIR HDF5_LIBRARY HDF5_INCLUDE_DIR
#                            [FORTRAN_COMPILER HDF5_FORTRAN_LIBRARY HDF5_FORTRAN_INCLUDE_DIR [HDF5_F90CSTUB]]
# HDF5_F90CSTUB: the C helpers of a CMake-built HDF5's Fortran interface.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=install_runs.sh
. "$here/install_runs.sh"
source_dir=$1 work=$2 cc=$3 libdir=$4 h5lib=$5 h5inc=$6 fc=${7:-} h5flib=${8:-} h5finc=${9:-} cstub=${10:-}
fail() { echo "$*"; exit 1; }
rm -rf "$work"
hdf5=$work/hdf5
prefix=$work/prefix
mkdir -p "$hdf5/include" "$hdf5/lib"

# The library file under its own name, its SONAME and the link name.
copy_library() {
    local file=$1 link=$2 soname
    soname=$(objdump -p "$file" | awk '/SONAME/ {print $2}')
    cp "$file" "$hdf5/lib/"
    [ "$soname" = "$(basename "$file")" ] || ln -sf "$(basename "$file")" "$hdf5/lib/$soname"
    [ "$link" = "$soname" ] || ln -sf "$soname" "$hdf5/lib/$link"
}
cp "$h5inc"/*.h "$hdf5/include/"
copy_library "$h5lib" libhdf5.so
languages=(-DKOVIX_BUILD_FORTRAN=OFF)
if [ -n "$fc" ]; then
    cp "$h5finc"/*.mod "$hdf5/include/"
    copy_library "$h5flib" libhdf5_fortran.so
    if [ -n "$cstub" ]; then
        real=$(readlink -f "$cstub")
        copy_library "$real" libhdf5_f90cstub.so  # named as the build looks for it, beside libhdf5_fortran.so
    fi
    languages=(-DCMAKE_Fortran_COMPILER="$fc" -DKOVIX_REQUIRE_FORTRAN=ON)
fi

# The libraries alone, unoptimised: all that is looked at is where they
# load HDF5 from.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" "${languages[@]}" \
      -DHDF5_ROOT="$hdf5" -DKOVIX_BUILD_TESTS=OFF -DKOVIX_BUILD_EXAMPLES=OFF -DKOVIX_BUILD_BENCH=OFF \
      -DKOVIX_BUILD_DOCS=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
grep -q "^HDF5_C_INCLUDE_DIR:PATH=$hdf5/include\$" "$work/build/CMakeCache.txt" ||
    { grep HDF5_ "$work/build/CMakeCache.txt"; fail "the build did not take the HDF5 of $hdf5"; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
cmake --install "$work/build" --prefix "$prefix" >/dev/null

libraries=libkovix.so
[ -z "$fc" ] || libraries+=" libkovix_fortran.so"
for lib in $libraries; do
    # shellcheck disable=SC2016
    runpath=$(objdump -p "$prefix/$libdir/$lib" | awk '/RUNPATH|RPATH/ {print $2}')
    [ "$runpath" = "\$ORIGIN:$hdf5/lib" ] || fail "$lib: RUNPATH is '$runpath', not \$ORIGIN:$hdf5/lib"
    loaded=$(env -u LD_LIBRARY_PATH ldd "$prefix/$libdir/$lib" | awk '/libhdf5/ {print $1, $3}')
    [ -n "$loaded" ] || fail "$lib loads no HDF5"
    while read -r name path; do
        case $path in
            "$hdf5/lib/"*) ;;
            *) fail "$lib: $name is loaded from ${path:-nowhere}, not from $hdf5/lib" ;;
        esac
    done <<<"$loaded"
done

# A program built with the package runs against the same copy.
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer: configure failed"; }
cmake --build "$work/consumer" >/dev/null
run_from_prefix "$work/consumer/consumer" consumer.h5
# (ldd's whole output first: grep -q would stop reading it, and pipefail
# would take ldd's broken pipe for a failure.)
consumer_libraries=$(env -u LD_LIBRARY_PATH ldd "$work/consumer/consumer")
grep -q "libhdf5.* => $hdf5/lib/" <<<"$consumer_libraries" || fail "the consumer does not load the HDF5 of $hdf5"
