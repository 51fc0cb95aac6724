#!/usr/bin/env bash
# The Fortran binding exports the ten C stubs and the ten module procedures
# (gfortran's names), nothing else.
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
