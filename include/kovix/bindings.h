/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * kovix/bindings.h: entry points for kovix's own bindings (the C++ interface
 * and the Fortran stubs). Not part of the API: programs use kovix.h.
 *
 * Each is its counterpart in kovix.h with the length of each corner list
 * added, checked against the dataset's rank inside the function's one open
 * of the dataset, before any corner is read. A list of another length stops
 * the call there: it returns 1 (source) or 2 (destination), stores that
 * dataset's rank in *rank, pushes no record and changes nothing. Otherwise
 * the result, the records and the effects are the counterpart's. No binding
 * opens a dataset of its own to learn a rank: a destination that the process
 * holds open through MPI-IO is then refused by the function before any
 * second view of its file exists.
 */
#ifndef KOVIX_BINDINGS_H
#define KOVIX_BINDINGS_H

#include <kovix.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A corner list of unknown length: taken to be of the dataset's rank, as by
 * the counterpart. */
#define KOVIX__ANY_CORNERS ((size_t)-1)

KOVIX_API herr_t kovix__read_region(const char *file_name, const char *path,
                                    const hsize_t *block_corners, size_t num_corners,
                                    hid_t mem_type_id, void *buf, int *rank);

KOVIX_API herr_t kovix__copy_region(const char *src_file_name, const char *src_path,
                                    const hsize_t *src_block_corners, size_t num_src_corners,
                                    const char *dest_file_name, const char *dest_path,
                                    const hsize_t *dest_block_corners, size_t num_dest_corners,
                                    int *rank);

/* QVABcopy_region and QVABcopy_reference: the corner list is the existing
 * destination's (a destination that QVABcopy_region creates reads none). */
KOVIX_API herr_t kovix__copy_ref_region(hid_t loc_id, const hdset_reg_ref_t *ref,
                                        const char *file_name, const char *path,
                                        const hsize_t *block_corners, size_t num_corners,
                                        int *rank);

KOVIX_API herr_t kovix__copy_reference(hid_t loc_id, const hdset_reg_ref_t *ref,
                                       const char *file_name, const char *path,
                                       const hsize_t *block_corners, size_t num_corners,
                                       hdset_reg_ref_t *new_ref, int *rank);

#if H5_VERSION_GE(1, 12, 0)
/* kovix_copy_region2 and kovix_copy_reference2, with the length of the
 * corner list as above: built against HDF5 1.12 or later only. */
KOVIX_API herr_t kovix__copy_region2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                                     const char *path, const hsize_t *block_corners, size_t num_corners,
                                     int *rank);

KOVIX_API herr_t kovix__copy_reference2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                                        const char *path, const hsize_t *block_corners,
                                        size_t num_corners, H5R_ref_t *new_ref, int *rank);

/* The reference access list through which the functions of kovix.h reopen
 * the target of `ref`, read from `loc_id`'s file, for the C++ interface's
 * own opens of it: H5P_DEFAULT where HDF5 reopens it its own way, else a new
 * list that the caller closes. Refused, with the record those functions
 * give, where they refuse the reference. */
KOVIX_API herr_t kovix__reference_access(hid_t loc_id, const H5R_ref_t *ref, hid_t *rapl);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KOVIX_BINDINGS_H */
