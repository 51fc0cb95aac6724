#!/usr/bin/env bash
# The Fortran binding exports the ten C stubs and the ten module procedures
# (gfortran's names), nothing else; of libkovix it uses the ten functions it
# binds (never QVABmake_dataset; the path-based read and copy through the
# bindings' entry points) and the error class and major message that its own
# refusals are reported under.
set -euo pipefail
lib=$1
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
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports: $(echo "$actual" | wc -l) names, as expected"

imports_expected="H5E_HL_g
H5HL_ERR_CLS_g
QVABcopy_reference
QVABcopy_region
QVABcreate_ref_to_all
QVABcreate_region_references
QVABget_region_info
QVABmake_dataset_FORTRAN
QVABread_region
QVADread_bitfield_value
kovix__copy_region
kovix__read_region"
imports=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' |
          grep -E '^(QVA|kovix__|H5HL_ERR_CLS_g$|H5E_HL_g$)' | LC_ALL=C sort)
if [ "$imports" != "$imports_expected" ]; then
    diff <(echo "$imports_expected") <(echo "$imports") || true
    exit 1
fi
echo "imports from libkovix: $(echo "$imports" | wc -l) names, as expected"
