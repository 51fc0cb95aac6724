/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * kovix_stubs.h: the C stubs of the Fortran binding, for the stubs' own
 * source and for the programs of this tree that call them from C or C++ (the
 * tests and the bench). Not installed: Fortran programs use the modules.
 * Their argument conventions are in kovix_stubs.c.
 */
#ifndef KOVIX_STUBS_H
#define KOVIX_STUBS_H

#include "kovix.h"

#include <H5f90i.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exports the symbol even when the library is built with hidden visibility, so that callers
   outside it can still link to the stub. */
#define KOVIX_STUB __attribute__((visibility("default")))

/* Lengths of the region-reference family are 64-bit and signed. */
typedef hssize_t_f kovix_len_f;

/* Scalars arrive by address, as Fortran passes them by default. */
KOVIX_STUB int_f QVABread_region_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                   hid_t_f *mem_type_id, size_t_f *num_elements, void *buf);
/* An _fcd is a bare character pointer that carries no length, so the room in path has to come
   separately, in path_buf_len. */
KOVIX_STUB int_f QVABget_region_info_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                       kovix_len_f *path_len, _fcd path, int_f *path_buf_len,
                                       int_f *rank, hid_t_f *dtype_id, int_f *sel_type,
                                       size_t_f *num_elements, hsize_t_f *buf);
/* A Fortran character array is one run of equal-width elements, so paths is a single buffer here,
   where the C call takes an array of pointers. That call's corners lie end to end, 2 * rank values
   per path: ranks 2 and 1 make 4 + 2 = 6. */
KOVIX_STUB int_f QVABcreate_region_references_c(hid_t_f *loc_id, kovix_len_f *num_paths,
                                                _fcd paths, int_f *path_lens, int_f *path_width,
                                                int_f *corner_count, hsize_t_f *block_corners,
                                                hdset_reg_ref_t *refs);
/* num_refs is the one count passed for both arrays, file_ids and refs. */
KOVIX_STUB int_f QVABmake_dataset_c(hid_t_f *loc_id, kovix_len_f *path_len, _fcd path,
                                    hid_t_f *type_id, kovix_len_f *num_refs, hid_t_f *file_ids,
                                    const hdset_reg_ref_t *refs);
/* The lengths must be kovix_len_f: the address of a 32-bit integer would make the stub read 8
   bytes from 4. */
KOVIX_STUB int_f QVABcopy_region_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                   kovix_len_f *file_name_len, _fcd file_name,
                                   kovix_len_f *path_len, _fcd path, int_f *rank,
                                   hsize_t_f *block_corners);
KOVIX_STUB int_f QVABcopy_reference_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                      kovix_len_f *file_name_len, _fcd file_name,
                                      kovix_len_f *path_len, _fcd path, int_f *rank,
                                      hsize_t_f *block_corners, hdset_reg_ref_t *new_ref);
KOVIX_STUB int_f QVABcreate_ref_to_all_c(hid_t_f *loc_id, kovix_len_f *group_path_len,
                                         _fcd group_path, kovix_len_f *refs_path_len,
                                         _fcd refs_path, int_f *idx_type, int_f *order,
                                         int_f *ref_type);
/* Unlike the QVAB stubs, this family takes its string lengths as int_f, so the two kinds of length
   variable can't be swapped. */
KOVIX_STUB int_f QVADread_region_c(_fcd file_name, _fcd path, int_f *file_name_len,
                                   int_f *path_len, hsize_t_f *block_corners, int_f *rank,
                                   hid_t_f *mem_type_id, void *buf);
/* Each side has its own rank because they may differ: a 2 x 3 block (4 corner values) can fill 6
   elements of a 1-D dataset (2 corner values). */
KOVIX_STUB int_f QVADcopy_region_c(_fcd src_file_name, int_f *src_file_name_len, _fcd src_path,
                                   int_f *src_path_len, hsize_t_f *src_block_corners,
                                   int_f *src_rank, _fcd dest_file_name,
                                   int_f *dest_file_name_len, _fcd dest_path,
                                   int_f *dest_path_len, hsize_t_f *dest_block_corners,
                                   int_f *dest_rank);
/* The C call writes num_values ints per selected element, element by element, so 5 elements with 3
   fields need room for 15. Offset 2 and length 3 take 5 from byte 180: 180 >> 2 is 45, and 45 & 7
   is 5. */
KOVIX_STUB int_f QVADread_bitfield_value_c(hid_t_f *dset_id, int_f *num_values,
                                           const int_f *offsets, const int_f *lengths,
                                           hid_t_f *space_id, int_f *values);

#ifdef __cplusplus
}
#endif

#endif /* KOVIX_STUBS_H */
