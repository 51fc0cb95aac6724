#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Fortran binding exports the ten C stubs and the ten module procedures
# (gfortran's names), nothing else; of libkovix it uses the ten functions it
# binds (never QVABmake_dataset; the path-based read and copy through the
# bindings' entry points) and the error class and major message that its own
# refusals are reported under.
set -euo pipefail
lib=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=exported_names.sh
. "$here/exported_names.sh"
expected="QVABcopy_reference_c
QVABcopy_region_c
QVABcreate_ref_to_all_c
QVABcreate_region_references_c
QVABget_region_info_c
QVABmake_dataset_c
QVABread_region_c
QVADcopy_region_c
QVADread_bitfield_value_c
QVADread_region_c
__kovix_qvab_MOD_qvabcopy_reference_f
__kovix_qvab_MOD_qvabcopy_region_f
__kovix_qvab_MOD_qvabcreate_ref_to_all_f
__kovix_qvab_MOD_qvabcreate_region_references_f
__kovix_qvab_MOD_qvabget_region_info_f
__kovix_qvab_MOD_qvabmake_dataset_f
__kovix_qvab_MOD_qvabread_region_f
__kovix_qvad_MOD_qvadcopy_region_f
__kovix_qvad_MOD_qvadread_bitfield_value_f
__kovix_qvad_MOD_qvadread_region_f"
actual=$(exported_names "$lib" KOVIX_FORTRAN_1.0)
same_names exports "$expected" "$actual"

imports_expected="H5E_HL_g
H5HL_ERR_CLS_g
QVABcreate_ref_to_all
QVABcreate_region_references
QVABget_region_info
QVABmake_dataset_FORTRAN
QVABread_region
QVADread_bitfield_value
kovix__copy_ref_region
kovix__copy_reference
kovix__copy_region
kovix__read_region"
# Each bound to libkovix's version node (the bindings' entry points to theirs).
imports=$(nm -D --undefined-only "$lib" | awk '{print $2}' | grep -E '@KOVIX_(1\.0|PRIVATE)$' |
          sed -E 's/@KOVIX_(1\.0|PRIVATE)$//' | grep -E '^(QVA|kovix__|H5HL_ERR_CLS_g$|H5E_HL_g$)' | LC_ALL=C sort)
same_names "imports from libkovix" "$imports_expected" "$imports"
