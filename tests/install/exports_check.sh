#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Compares the dynamic symbols that a library defines with a fixed list;
# the functions on references of HDF5 1.12 and later exist only when the
# library was built against such an HDF5 (its version is the second
# argument).
set -euo pipefail
lib=$1
hdf5_version=${2:-1.10}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=exported_names.sh
. "$here/exported_names.sh"
expected="H5E_HL_g
H5HL_ERR_CLS_g
QVABcopy_reference
QVABcopy_region
QVABcreate_ref_to_all
QVABcreate_region_references
QVABget_region_info
QVABmake_dataset
QVABmake_dataset_FORTRAN
QVABread_region
QVADcopy_region
QVADread_bitfield_value
QVADread_region
kovix_get_error_handler
kovix_read_regions
kovix_set_error_handler"
refs2="kovix_convert_references
kovix_copy_reference2
kovix_copy_region2
kovix_create_ref_to_all2
kovix_create_region_references2
kovix_get_region_info2
kovix_make_dataset2
kovix_read_region2
kovix_read_regions2"
# The bindings' own entry points, in a version node of their own.
private="kovix__copy_ref_region
kovix__copy_reference
kovix__copy_region
kovix__read_region"
private2="kovix__copy_reference2
kovix__copy_region2
kovix__reference_access"
if [ "$(printf '%s\n' 1.12 "$hdf5_version" | sort -V | head -n 1)" = 1.12 ]; then
    expected=$(printf '%s\n%s\n' "$expected" "$refs2" | LC_ALL=C sort)
    private=$(printf '%s\n%s\n' "$private" "$private2" | LC_ALL=C sort)
fi
actual=$(exported_names "$lib" KOVIX_1.0 KOVIX_PRIVATE)
same_names exports "$expected" "$actual"
actual_private=$(exported_names "$lib" KOVIX_PRIVATE KOVIX_1.0)
same_names "private entry points" "$private" "$actual_private"
