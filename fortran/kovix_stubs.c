/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * C stubs of the Fortran binding. Each takes its arguments the way a Fortran
 * caller can give them (scalars by address, blank-padded strings with a
 * separate length, corners fastest dimension first and 1-based, 1-based bit
 * offsets), converts them, calls one libkovix function and returns 0 or -1.
 * Everything a stub allocates is freed before it returns; the caller's
 * buffers stay the caller's.
 */
#include "kovix_stubs.h"

#include "kovix/bindings.h"
#include "kovix/hdf5_compat.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* HDF5's Fortran interface library defines these but installs no header
 * that declares them. */
extern char *HD5f2cstring(_fcd fdesc, size_t len);
extern void HD5packFstring(char *src, char *dest, size_t len);

/* Identifier arrays are handed to libkovix as they are. */
_Static_assert(sizeof(hid_t_f) == sizeof(hid_t), "INTEGER(HID_T) must be as wide as hid_t");

static int status(herr_t result) { return result < 0 ? -1 : 0; }

/* Saves the calling thread's automatic-printing setting (through the
 * interface that set it, <kovix/hdf5_compat.h>) and turns printing off. */
static kovix_auto_printing silence(void)
{
    kovix_auto_printing saved = kovix_save_auto_printing();
    H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
    return saved;
}

/* A refusal of the binding's own: one record in the library's error class,
 * under its major message, reported the way the library reports its
 * failures (to the calling thread's kovix error handler when one is set,
 * else printed to standard error), so that a caller meets the same report
 * whichever side refused. A call that has nothing to do registers the class,
 * or renews it after H5close() left the exported identifiers stale. Returns
 * -1. */
static int_f refuse(const char *function, hid_t minor, const char *message)
{
    QVABcreate_region_references(H5I_INVALID_HID, 0, NULL, NULL, NULL);
    kovix_auto_printing saved = silence();
    H5Eclear2(H5E_DEFAULT);
    H5Epush2(H5E_DEFAULT, __FILE__, function, __LINE__, H5HL_ERR_CLS_g, H5E_HL_g, minor, "%s",
             message);
    hid_t stack = H5Eget_current_stack();
    kovix_restore_auto_printing(&saved);
    kovix_error_handler_t handler = NULL;
    void *handler_data = NULL;
    kovix_get_error_handler(&handler, &handler_data);
    if (handler)
        handler(stack, handler_data);
    else
        H5Eprint2(stack, stderr);
    H5Eclose_stack(stack);
    return -1;
}

/* refuse() with `text` after the family of the stub `function` ("QVAB" or
 * "QVAD", the first four letters of every stub's name), as the library words
 * its records. */
static int_f refuse_in_family(const char *function, hid_t minor, const char *text)
{
    char message[96];
    snprintf(message, sizeof message, "%.4s: %s", function, text);
    return refuse(function, minor, message);
}

/* A failed allocation, in the library's words. Returns -1. */
static int_f no_memory(const char *function)
{
    return refuse_in_family(function, H5E_CANTALLOC, "Failed to allocate enough memory");
}

/* A NUL-terminated copy of the first `len` characters of a Fortran string,
 * trailing blanks dropped; NULL, reported, when it cannot be made. A length
 * of 0 or less is an empty name. HD5f2cstring counts in an int, so longer
 * strings are refused rather than cut. */
static char *c_string(const char *function, const char *text, long long len)
{
    static char blank[] = " ";
    char *copy = NULL;
    if (len > INT_MAX || (len > 0 && text == NULL)) {
        refuse_in_family(function, H5E_BADVALUE, "Name missing or longer than INT_MAX characters");
        return NULL;
    }
    copy = len <= 0 ? HD5f2cstring(blank, 0) : HD5f2cstring((_fcd)text, (size_t)len);
    if (copy == NULL) no_memory(function);
    return copy;
}

/* Fortran corner list -> Block-corner list of libkovix: each corner reversed
 * on its own, every coordinate made 0-based (unsigned wrap-around, no
 * checks). */
static void corners_to_c(const hsize_t_f *fortran, size_t rank, hsize_t *c)
{
    for (size_t k = 0; k < 2; ++k)
        for (size_t j = 0; j < rank; ++j)
            c[k * rank + j] = (hsize_t)fortran[k * rank + (rank - 1 - j)] - 1;
}

/* A converted copy of one corner list of rank `rank`; a rank of 0 or less
 * gives an empty list. NULL, reported, when it cannot be allocated or when
 * values are due but no array was passed. The result is freed with free(). */
static hsize_t *converted_corners(const char *function, const hsize_t_f *fortran, int_f rank)
{
    size_t r = rank > 0 ? (size_t)rank : 0;
    if (r > 0 && fortran == NULL) {
        refuse_in_family(function, H5E_BADVALUE, "No block corners given");
        return NULL;
    }
    hsize_t *c = calloc(r > 0 ? 2 * r : 1, sizeof *c);
    if (c == NULL)
        no_memory(function);
    else
        corners_to_c(fortran, r, c);
    return c;
}

/* The length of a converted corner list of Fortran rank `rank`. */
static size_t corner_count(int_f rank) { return rank > 0 ? 2 * (size_t)rank : 0; }

/* The modules' own refusals (arguments that do not fit together, found
 * before any stub is called) report through this, in the same way. Not
 * exported: only the modules of this library call it. */
int_f kovix_fortran_refuse(const char *procedure, const char *message)
{
    return refuse(procedure, H5E_BADVALUE, message);
}

/* QVABread_region; the count is stored through num_elements even when the
 * call fails. */
KOVIX_STUB int_f QVABread_region_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                   hid_t_f *mem_type_id, size_t_f *num_elements, void *buf)
{
    size_t count = 0;
    herr_t result = QVABread_region(*loc_id, ref, *mem_type_id, &count, buf);
    if (num_elements != NULL) *num_elements = count;
    return status(result);
}

/* QVABget_region_info. *path_len: characters of the name wanted (0 or less
 * fetches none); on return the name's full length, unless it was negative.
 * path (path_buf_len characters) receives the name blank padded; buf gets the
 * coordinates in C form. The other outputs are stored even after a failure;
 * *dtype_id is then still an open identifier or -1. */
KOVIX_STUB int_f QVABget_region_info_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                       kovix_len_f *path_len, _fcd path, int_f *path_buf_len,
                                       int_f *rank, hid_t_f *dtype_id, int_f *sel_type,
                                       size_t_f *num_elements, hsize_t_f *buf)
{
    kovix_len_f wanted = *path_len;
    /* Nothing past the caller's buffer is ever copied, so the name is never
     * fetched longer than that buffer holds. */
    size_t room = (path != NULL && *path_buf_len > 0) ? (size_t)*path_buf_len : 0;
    size_t local_len = 0;
    char *name = NULL;
    if (wanted > 0) {
        size_t cut = (unsigned long long)wanted < room ? (size_t)wanted : room;
        local_len = cut + 1;
        if ((name = malloc(local_len)) == NULL) return no_memory(__func__);
    }

    int local_rank = 0;
    hid_t local_dtype = H5I_INVALID_HID;
    H5S_sel_type local_sel = H5S_SEL_ERROR;
    size_t local_count = 0;
    herr_t result = QVABget_region_info(*loc_id, ref, &local_len, name, &local_rank, &local_dtype,
                                        &local_sel, &local_count, (hsize_t *)buf);

    if (result >= 0 && name != NULL && room > 0) HD5packFstring(name, path, room);
    if (wanted >= 0) *path_len = (kovix_len_f)local_len - 1;
    *rank = local_rank;
    *dtype_id = local_dtype;
    *sel_type = (int_f)local_sel;
    *num_elements = local_count;
    free(name);
    return status(result);
}

/* Releases what QVABcreate_region_references_c holds; NULL entries are
 * skipped. */
static int_f release_names(char **names, size_t n, hsize_t *corners, int *ranks, int_f result)
{
    if (names != NULL)
        for (size_t i = 0; i < n; ++i) free(names[i]);
    free(names);
    free(corners);
    free(ranks);
    return result;
}

/* The rank of the dataset at `name`, or -1; HDF5 reports a failure under the
 * caller's own printing setting. */
static int dataset_rank(hid_t loc_id, const char *name)
{
    hid_t dset = H5Dopen2(loc_id, name, H5P_DEFAULT);
    if (dset < 0) return -1;
    hid_t space = H5Dget_space(dset);
    int rank = space < 0 ? -1 : H5Sget_simple_extent_ndims(space);
    if (space >= 0) H5Sclose(space);
    H5Dclose(dset);
    return rank;
}

/* QVABcreate_region_references. paths: num_paths slots of path_width
 * characters, path_lens[i] of them used; block_corners: corner_count values,
 * one Fortran corner list per dataset, each of that dataset's rank. Fails
 * before the library is called when corner_count is short of what the ranks
 * need, a dataset cannot be opened, or num_paths is negative. */
KOVIX_STUB int_f QVABcreate_region_references_c(hid_t_f *loc_id, kovix_len_f *num_paths,
                                                _fcd paths, int_f *path_lens, int_f *path_width,
                                                int_f *corner_count, hsize_t_f *block_corners,
                                                hdset_reg_ref_t *refs)
{
    if (*num_paths < 0) return refuse(__func__, H5E_BADVALUE, "QVAB: Negative number of paths");
    size_t n = (size_t)*num_paths;
    size_t width = *path_width > 0 ? (size_t)*path_width : 0;

    /* Each name is converted from its own slot, with its length kept inside
     * the slot, so no character outside the caller's block is read. */
    char **names = calloc(n > 0 ? n : 1, sizeof *names);
    if (names == NULL) return no_memory(__func__);
    for (size_t i = 0; i < n; ++i) {
        size_t len = path_lens[i] > 0 ? (size_t)path_lens[i] : 0;
        if (len > width) len = width;
        if ((names[i] = c_string(__func__, paths + i * width, (long long)len)) == NULL)
            return release_names(names, n, NULL, NULL, -1);
    }

    int *ranks = calloc(n > 0 ? n : 1, sizeof *ranks);
    if (ranks == NULL) return release_names(names, n, NULL, NULL, no_memory(__func__));
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        if ((ranks[i] = dataset_rank(*loc_id, names[i])) < 0)
            return release_names(names, n, NULL, ranks, -1);
        total += 2 * (size_t)ranks[i];
    }
    /* The ranks come from the files, not from the caller: a corner array
     * shorter than they need would be read past its end. */
    if (*corner_count < 0 || (size_t)*corner_count < total)
        return release_names(names, n, NULL, ranks,
                             refuse(__func__, H5E_BADVALUE,
                                    "QVAB: Fewer block corners than the datasets' ranks need"));
    if (total > 0 && block_corners == NULL)
        return release_names(names, n, NULL, ranks,
                             refuse(__func__, H5E_BADVALUE, "QVAB: No block corners given"));

    hsize_t *corners = calloc(total > 0 ? total : 1, sizeof *corners);
    if (corners == NULL) return release_names(names, n, NULL, ranks, no_memory(__func__));
    for (size_t i = 0, offset = 0; i < n; offset += 2 * (size_t)ranks[i], ++i)
        corners_to_c(block_corners + offset, (size_t)ranks[i], corners + offset);

    herr_t result = QVABcreate_region_references(*loc_id, n, (const char **)names, corners, refs);
    return release_names(names, n, corners, ranks, status(result));
}

/* QVABmake_dataset_FORTRAN: the regions are stacked along the last C
 * dimension, the first one as a Fortran program sees it. */
KOVIX_STUB int_f QVABmake_dataset_c(hid_t_f *loc_id, kovix_len_f *path_len, _fcd path,
                                    hid_t_f *type_id, kovix_len_f *num_refs, hid_t_f *file_ids,
                                    const hdset_reg_ref_t *refs)
{
    /* A negative count would reach the library as a huge one. */
    if (*num_refs < 0) return refuse(__func__, H5E_BADVALUE, "QVAB: Negative number of references");
    char *c_path = c_string(__func__, path, *path_len);
    if (c_path == NULL) return -1;
    herr_t result = QVABmake_dataset_FORTRAN(*loc_id, c_path, *type_id, (size_t)*num_refs,
                                             (const hid_t *)file_ids, refs);
    free(c_path);
    return status(result);
}

/* QVABcopy_region_c and QVABcopy_reference_c differ only in the library
 * function and its last argument. The library checks the corner list's rank
 * against an existing destination's in its own open: a destination that
 * does not exist yet takes the region's shape and reads no corner. */
static int_f copy_region(const char *function, hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                         kovix_len_f *file_name_len, _fcd file_name, kovix_len_f *path_len,
                         _fcd path, int_f *rank, hsize_t_f *block_corners,
                         hdset_reg_ref_t *new_ref, int reference)
{
    int_f result = -1;
    char *c_file = c_string(function, file_name, *file_name_len);
    char *c_path = c_file != NULL ? c_string(function, path, *path_len) : NULL;
    hsize_t *corners = c_path != NULL ? converted_corners(function, block_corners, *rank) : NULL;
    if (corners != NULL) {
        int dataset_rank = -1;
        size_t n = corner_count(*rank);
        herr_t done = reference ? kovix__copy_reference(*loc_id, ref, c_file, c_path, corners, n,
                                                        new_ref, &dataset_rank)
                                : kovix__copy_ref_region(*loc_id, ref, c_file, c_path, corners, n,
                                                         &dataset_rank);
        result = done == 2 ? refuse(function, H5E_BADVALUE,
                                    "QVAB: Block corners of another rank than the destination "
                                    "dataset")
                           : status(done);
    }
    free(c_path);
    free(c_file);
    free(corners);
    return result;
}

/* QVABcopy_region; block_corners: a Fortran corner list of rank *rank. */
KOVIX_STUB int_f QVABcopy_region_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                   kovix_len_f *file_name_len, _fcd file_name,
                                   kovix_len_f *path_len, _fcd path, int_f *rank,
                                   hsize_t_f *block_corners)
{
    return copy_region(__func__, loc_id, ref, file_name_len, file_name, path_len, path, rank,
                       block_corners, NULL, 0);
}

/* QVABcopy_reference; block_corners: a Fortran corner list of rank *rank. */
KOVIX_STUB int_f QVABcopy_reference_c(hid_t_f *loc_id, const hdset_reg_ref_t *ref,
                                      kovix_len_f *file_name_len, _fcd file_name,
                                      kovix_len_f *path_len, _fcd path, int_f *rank,
                                      hsize_t_f *block_corners, hdset_reg_ref_t *new_ref)
{
    return copy_region(__func__, loc_id, ref, file_name_len, file_name, path_len, path, rank,
                       block_corners, new_ref, 1);
}

/* QVABcreate_ref_to_all; the three enumerations cross unchanged. */
KOVIX_STUB int_f QVABcreate_ref_to_all_c(hid_t_f *loc_id, kovix_len_f *group_path_len,
                                         _fcd group_path, kovix_len_f *refs_path_len,
                                         _fcd refs_path, int_f *idx_type, int_f *order,
                                         int_f *ref_type)
{
    int_f result = -1;
    char *c_group = c_string(__func__, group_path, *group_path_len);
    char *c_refs = c_group != NULL ? c_string(__func__, refs_path, *refs_path_len) : NULL;
    if (c_refs != NULL)
        result = status(QVABcreate_ref_to_all(*loc_id, c_group, c_refs, (H5_index_t)*idx_type,
                                              (H5_iter_order_t)*order, (H5R_type_t)*ref_type));
    free(c_group);
    free(c_refs);
    return result;
}

/* QVADread_region; both names come first, then both lengths (32-bit, the
 * declared lengths: trailing blanks are dropped here). The library checks
 * the corner list's rank against the dataset's in its own open. */
KOVIX_STUB int_f QVADread_region_c(_fcd file_name, _fcd path, int_f *file_name_len,
                                   int_f *path_len, hsize_t_f *block_corners, int_f *rank,
                                   hid_t_f *mem_type_id, void *buf)
{
    int_f result = -1;
    char *c_file = c_string(__func__, file_name, *file_name_len);
    char *c_path = c_file != NULL ? c_string(__func__, path, *path_len) : NULL;
    hsize_t *corners = c_path != NULL ? converted_corners(__func__, block_corners, *rank) : NULL;
    if (corners != NULL) {
        int dataset_rank = -1;
        herr_t done = kovix__read_region(c_file, c_path, corners, corner_count(*rank),
                                         *mem_type_id, buf, &dataset_rank);
        result = done == 1 ? refuse(__func__, H5E_BADVALUE,
                                    "QVAD: Block corners of another rank than the dataset")
                           : status(done);
    }
    free(c_file);
    free(c_path);
    free(corners);
    return result;
}

/* QVADcopy_region; each name is followed by its length, each corner list by
 * its rank. A destination dataset that does not exist yet is created in the
 * source block's shape and reads no corner. */
KOVIX_STUB int_f QVADcopy_region_c(_fcd src_file_name, int_f *src_file_name_len, _fcd src_path,
                                   int_f *src_path_len, hsize_t_f *src_block_corners,
                                   int_f *src_rank, _fcd dest_file_name,
                                   int_f *dest_file_name_len, _fcd dest_path,
                                   int_f *dest_path_len, hsize_t_f *dest_block_corners,
                                   int_f *dest_rank)
{
    int_f result = -1;
    char *c_src_file = c_string(__func__, src_file_name, *src_file_name_len);
    char *c_src_path = c_src_file != NULL ? c_string(__func__, src_path, *src_path_len) : NULL;
    char *c_dest_file =
        c_src_path != NULL ? c_string(__func__, dest_file_name, *dest_file_name_len) : NULL;
    char *c_dest_path =
        c_dest_file != NULL ? c_string(__func__, dest_path, *dest_path_len) : NULL;
    hsize_t *src_corners =
        c_dest_path != NULL ? converted_corners(__func__, src_block_corners, *src_rank) : NULL;
    hsize_t *dest_corners =
        src_corners != NULL ? converted_corners(__func__, dest_block_corners, *dest_rank) : NULL;
    if (dest_corners != NULL) {
        int dataset_rank = -1;
        herr_t done = kovix__copy_region(c_src_file, c_src_path, src_corners,
                                         corner_count(*src_rank), c_dest_file, c_dest_path,
                                         dest_corners, corner_count(*dest_rank), &dataset_rank);
        if (done == 1)
            result = refuse(__func__, H5E_BADVALUE,
                            "QVAD: Source block corners of another rank than the source dataset");
        else if (done == 2)
            result = refuse(__func__, H5E_BADVALUE,
                            "QVAD: Destination block corners of another rank than the destination "
                            "dataset");
        else
            result = status(done);
    }
    free(c_src_file);
    free(c_src_path);
    free(c_dest_file);
    free(c_dest_path);
    free(src_corners);
    free(dest_corners);
    return result;
}

/* QVADread_bitfield_value with 1-based bit offsets; values receives the
 * fields element by element. */
KOVIX_STUB int_f QVADread_bitfield_value_c(hid_t_f *dset_id, int_f *num_values,
                                           const int_f *offsets, const int_f *lengths,
                                           hid_t_f *space_id, int_f *values)
{
    /* No field asked for reads neither array; the library then stores
     * nothing. */
    size_t m = *num_values > 0 ? (size_t)*num_values : 0;
    /* Offset 0 would become bit 4294967295 and a negative length a huge
     * one; neither names a field. */
    for (size_t i = 0; i < m; ++i)
        if (offsets[i] < 1 || lengths[i] < 0)
            return refuse(__func__, H5E_BADRANGE,
                          "QVAD: Bit offset below 1 or negative bit length");
    unsigned *c_offsets = calloc(m > 0 ? m : 1, sizeof *c_offsets);
    unsigned *c_lengths = calloc(m > 0 ? m : 1, sizeof *c_lengths);
    int_f result = -1;
    if (c_offsets == NULL || c_lengths == NULL) {
        no_memory(__func__);
    } else {
        for (size_t i = 0; i < m; ++i) {
            c_offsets[i] = (unsigned)offsets[i] - 1u;
            c_lengths[i] = (unsigned)lengths[i];
        }
        result = status(QVADread_bitfield_value(*dset_id, *num_values, c_offsets, c_lengths,
                                                *space_id, values));
    }
    free(c_offsets);
    free(c_lengths);
    return result;
}
