#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Compares the dynamic symbols that a library defines with a fixed list.
set -euo pipefail
lib=$1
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
# The bindings' own entry points, in a version node of their own.
private="kovix__copy_region
kovix__read_region"
actual=$(exported_names "$lib" KOVIX_1.0 KOVIX_PRIVATE)
same_names exports "$expected" "$actual"
actual_private=$(exported_names "$lib" KOVIX_PRIVATE KOVIX_1.0)
same_names "private entry points" "$private" "$actual_private"
