/* SPDX-License-Identifier: BSD-3-Clause */
/**
 * @file
 * @brief kovix: dataset-region references made easy, on top of the HDF5 C library.
 *
 * Every function returns 0 on success and -1 on failure. On failure the
 * function pushes one record per failure on HDF5's default error stack, under
 * the error class H5HL_ERR_CLS_g (class "H5HL", library "HDF5:HL", version
 * 1.8.14) and the major message H5E_HL_g ("Failure in High-Level API"),
 * prints the stack to standard error whatever the caller's automatic-printing
 * setting is, and leaves the default stack empty. A successful call prints
 * nothing. Every call restores the caller's automatic-printing function and
 * client data before it returns (through the interface that set it:
 * H5Eset_auto2, or H5Eset_auto1 for code written against HDF5 1.6), and
 * discards records that were on the default stack when it was entered.
 * After H5close() (which MPI_Finalize runs in parallel HDF5) the next call
 * registers the class and the major message again, and H5HL_ERR_CLS_g and
 * H5E_HL_g take the new values; at the exit of the process the library
 * closes what is still registered and prints nothing.
 *
 * The caller's identifiers are never closed; everything a call opens is
 * closed before it returns, on every path. Buffers are the caller's.
 *
 * Block-corner list: a hyperslab block of rank r is given by 2*r hsize_t
 * values, first the r coordinates of its start corner, then the r
 * coordinates of its opposite corner, slowest-varying dimension first,
 * 0-based; both corners belong to the block. The elements of a block travel
 * in row-major order of the block (last dimension fastest).
 *
 * Parent groups: a function that creates a destination dataset first creates
 * the parent group of its path, with every missing intermediate group, when
 * the parent part (everything before the last '/') is longer than one
 * character and does not exist yet. A path without '/' or directly under
 * '/' creates no group; for "a/data" the group "a" must already exist.
 *
 * Threads: with an HDF5 built thread-safe (H5is_library_threadsafe(); Debian's
 * serial HDF5 is, parallel builds are not) the functions may be called from
 * any number of threads at once, and so may kovix.hpp. Without one, call
 * them from one thread at a time. The error handler of
 * kovix_set_error_handler() is the one piece of per-thread state.
 */
#ifndef KOVIX_H
#define KOVIX_H

#include <hdf5.h>
#include <kovix/version.h>
#include <stddef.h>

#if defined(KOVIX_BUILDING) && defined(__GNUC__)
#define KOVIX_API __attribute__((visibility("default")))
#else
#define KOVIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @brief Identifier of the library's HDF5 error class; -1 until the first
 * call of any function of this header. */
KOVIX_API extern hid_t H5HL_ERR_CLS_g;

/** @brief Identifier of the library's major error message
 * "Failure in High-Level API"; -1 until the first call of any function of
 * this header. */
KOVIX_API extern hid_t H5E_HL_g;

/**
 * @file
 * @section kovix_mpi MPI programs
 *
 * Parallel HDF5 (files opened with H5Pset_fapl_mpio) lets any rank read on
 * its own, wants every change of a file's metadata made by all ranks together
 * with identical arguments, and cannot write references or variable-length
 * data through MPI-IO. For each function on a file opened through MPI-IO:
 *
 * - QVABread_region, QVABget_region_info, QVADread_bitfield_value, and
 *   kovix_read_region2, kovix_get_region_info2, kovix_read_regions2:
 *   independent: any rank, any region, any time.
 * - QVADread_region:
 *   independent; it opens the file by name, read-only, without MPI-IO,
 *   and sees what has been flushed (H5Fflush) or closed.
 * - QVABcreate_region_references:
 *   collective: every rank, identical paths and corners; every rank gets
 *   the same references. (Each rank making its own blocks stores
 *   references that all select one rank's block.)
 * - kovix_create_region_references2:
 *   independent: references of the newer kind are made in memory, and
 *   nothing is written to the file.
 * - QVABmake_dataset, QVABmake_dataset_FORTRAN, kovix_make_dataset2:
 *   collective into an MPI-IO file (identical arguments: every rank
 *   creates the destination and writes the same data); independent into
 *   a file opened without MPI-IO, whatever files the references are in.
 *   A type_id holding references or variable-length data is refused on
 *   an MPI-IO destination:
 *   "QVAB: Parallel HDF5 cannot write references or variable-length data through MPI-IO".
 * - QVABcreate_ref_to_all, kovix_create_ref_to_all2, kovix_convert_references:
 *   not possible: refused on an MPI-IO file, for every kind of
 *   reference: "QVAB: Parallel HDF5 cannot write references through MPI-IO".
 *   (HDF5 itself accepts writes of H5T_STD_REF there and, where ranks
 *   write different references, keeps one rank's in every element.)
 * - QVABcopy_region, QVABcopy_reference, QVADcopy_region,
 *   kovix_copy_region2, kovix_copy_reference2:
 *   independent, one rank per destination file: the destination is
 *   opened by name without MPI-IO, so it must not be open through MPI-IO
 *   anywhere. One that this process holds open through MPI-IO is refused:
 *   "QVAB: (or QVAD:) Destination file is open through MPI-IO".
 *
 * A refused call pushes that one record and creates nothing, on whichever
 * ranks make it (a refusal waits for no other rank). The library
 * cannot see whether a collective call was made on every rank with the same
 * arguments: a call on some ranks only leaves the file inconsistent, or the
 * ranks waiting at the next collective operation. The usual pattern: read in
 * parallel, create and gather collectively; then, after H5Fclose, one rank
 * opens the file without MPI-IO and writes the references.
 */

/* ---------------------------------------------------------------------------
 * Region references
 * ------------------------------------------------------------------------- */

/**
 * @brief Reads the data a dataset-region reference points to.
 *
 * @param[in]  loc_id        the file that holds the reference, or any object in it.
 * @param[in]  ref           the dataset-region reference (12 bytes).
 * @param[in]  mem_type_id   memory datatype of the elements delivered into buf; HDF5 converts the
 *                           stored elements to it.
 * @param[out] num_elements  if not NULL, receives N, the number of selected elements.
 * @param[out] buf           if not NULL, receives the N elements, in the order in which HDF5
 *                           iterates the selection (row-major for a block); it must hold N *
 *                           H5Tget_size(mem_type_id) bytes.
 * @return 0 on success, -1 on failure.
 *
 * With both num_elements and buf NULL the call only checks that the reference
 * and its region can be opened. The usual protocol is a count call
 * (num_elements given, buf NULL), an allocation, and a fill call. When the
 * read fails, N has already been stored through num_elements. A selection
 * that reaches past its dataspace's extent (HDF5 accepts a point whose
 * coordinate equals the extent) fails like a read that HDF5 refuses.
 */
KOVIX_API herr_t QVABread_region(hid_t loc_id, const hdset_reg_ref_t *ref, hid_t mem_type_id,
                                 size_t *num_elements, void *buf);

/**
 * @brief Describes where a dataset-region reference points.
 *
 * @param[in]     loc_id        the file that holds the reference, or any object in it.
 * @param[in]     ref           the dataset-region reference.
 * @param[in,out] path_len      in: the size in bytes of path (read only when path is given); out:
 *                              the length of the dataset's path plus one. NULL: no length is
 *                              reported, and path must be NULL too.
 * @param[out]    path          if not NULL, receives the dataset's path, cut to fit *path_len bytes
 *                              and NUL-terminated; a short buffer is not a failure. Nothing is
 *                              written past *path_len bytes: a size of 0 writes nothing, a size of
 *                              1 only the terminating NUL.
 * @param[out]    rank          if not NULL, receives the rank of the dataset.
 * @param[out]    dtype_id      if not NULL, receives a new identifier of the dataset's datatype. It
 *                              belongs to the caller, who closes it with H5Tclose, even when the
 *                              call fails after storing it.
 * @param[out]    sel_type      if not NULL, receives the selection kind; only H5S_SEL_HYPERSLABS
 *                              and H5S_SEL_POINTS are described, any other kind makes the call fail
 *                              (after it is stored).
 * @param[out]    num_elements  if not NULL, receives the number of blocks (hyperslabs) or of points
 *                              (point selections), never an element count. A count of 0 makes the
 *                              call fail (after it is stored).
 * @param[out]    buf           if not NULL, receives the first block as a Block-corner list (2*rank
 *                              values) or the first point (rank values); it must have room for
 *                              2*rank values when the kind is not known.
 * @return 0 on success, -1 on failure.
 *
 * Outputs are filled in the order sel_type, num_elements, rank, dtype_id,
 * path_len, path, buf; a failure leaves the earlier ones written and the
 * later ones untouched. Path protocol: call once with path NULL to learn the
 * size, allocate it, call again with path and *path_len set to that size.
 * The region dataspace and the dataset opened by the call are closed on
 * every path; only *dtype_id stays open.
 */
KOVIX_API herr_t QVABget_region_info(hid_t loc_id, const hdset_reg_ref_t *ref, size_t *path_len,
                                     char *path, int *rank, hid_t *dtype_id,
                                     H5S_sel_type *sel_type, size_t *num_elements, hsize_t *buf);

/**
 * @brief Makes one region reference per dataset path,
 * each selecting one block.
 *
 * @param[in]  loc_id         file or group in which the paths are resolved.
 * @param[in]  num_paths      number of paths, blocks and references (0: nothing is done).
 * @param[in]  paths          num_paths dataset paths, relative to loc_id or absolute.
 * @param[in]  block_corners  the blocks of all paths one after another: 2*r_i values (a
 *                            Block-corner list) for the rank r_i of dataset i. Each block needs
 *                            start <= opposite corner in every dimension and must lie within the
 *                            dataset's maximum dimensions (a dataset that can grow may be
 *                            referenced past its current extent: the reference reads the block once
 *                            the dataset is extended); otherwise the call fails with
 *                            "QVAB: Failed to select hyperslab" (HDF5 itself would store a
 *                            reference to an empty or wrapped selection). A scalar dataset has no
 *                            block and fails alike.
 * @param[out] refs           receives num_paths references, reference i at index i.
 * @return 0 on success, -1 on failure.
 *
 * A reference can only name an object of the file that holds it: a path
 * whose dataset lies in another file (through an external link) fails with
 * "QVAB: Failed to create region reference to dataset", and so does every
 * path when loc_id's file is open read-only (HDF5 cannot store the
 * selection there).
 *
 * References written before a failure stay written and valid; the later
 * ones are untouched. With num_paths 0 no array is read and the call
 * succeeds; otherwise a NULL array is a failure.
 */
KOVIX_API herr_t QVABcreate_region_references(hid_t loc_id, size_t num_paths, const char **paths,
                                              const hsize_t *block_corners, hdset_reg_ref_t *refs);

/**
 * @brief Gathers the regions of num_refs references into one
 * dataset, stacked one after another along the first dimension.
 *
 * @param[in] loc_id    file or group in which path is resolved.
 * @param[in] path      path of the destination dataset. An existing dataset there is written into;
 *                      otherwise it is created (with its parent group).
 * @param[in] type_id   datatype of a created destination and memory datatype of every read and
 *                      write.
 * @param[in] num_refs  number of references.
 * @param[in] file_ids  for each reference, the file that holds it (or any object in it).
 * @param[in] refs      the references. Each region is taken as its first hyperslab block; every
 *                      region must have the same rank. A point, whole or empty selection fails
 *                      before anything is created.
 * @return 0 on success, -1 on failure.
 *
 * The destination's extent along the first dimension is the sum of the
 * blocks' extents; along every other dimension it is the last block's. A
 * failure after the destination was created leaves it with the regions
 * written so far.
 *
 * Each region is read whole (through QVABread_region, which prints its own
 * error stack before this function's when it fails) into a buffer of
 * (selected elements) * H5Tget_size(type_id) bytes; a byte count or an
 * extent that does not fit in 64 bits is refused. A region of several blocks
 * contributes the shape of its first block, filled with the first elements
 * of the whole region in HDF5's selection order.
 *
 * An existing dataset at path is written through its own extent and keeps
 * its datatype (HDF5 converts from type_id): region j goes where it would go
 * in a new destination. A region that does not fit there fails at its write
 * with "QVAB: Unable to create dataset", a rank that differs with "QVAB:
 * Failed to select hyperslab"; the earlier regions stay written.
 *
 * Variable-length data (type_id a variable-length string or sequence, or
 * holding one) are reclaimed after each write. Elements the source does not
 * give (chunks never written, without a fill value) are written as zero
 * bytes.
 *
 * num_refs 0 fails with "QVAB: Unable to create dataspace" (there is no rank
 * to build a destination from) and reads neither array.
 */
KOVIX_API herr_t QVABmake_dataset(hid_t loc_id, const char *path, hid_t type_id, size_t num_refs,
                                  const hid_t *file_ids, const hdset_reg_ref_t *refs);

/**
 * @brief As QVABmake_dataset, with the regions stacked
 * along the last dimension (the first dimension as a Fortran program sees it);
 * every other dimension comes from the last region. For rank 1 both functions
 * give the same dataset. Records name this function.
 *
 * @param[in] loc_id    file or group in which path is resolved.
 * @param[in] path      path of the destination dataset, as for QVABmake_dataset.
 * @param[in] type_id   datatype of a created destination and memory datatype.
 * @param[in] num_refs  number of references.
 * @param[in] file_ids  for each reference, the file that holds it (or any object in it).
 * @param[in] refs      the references, as for QVABmake_dataset.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t QVABmake_dataset_FORTRAN(hid_t loc_id, const char *path, hid_t type_id,
                                          size_t num_refs, const hid_t *file_ids,
                                          const hdset_reg_ref_t *refs);

/**
 * @brief Copies the region a reference points to into a dataset of
 * an existing file.
 *
 * @param[in] loc_id         the file that holds the reference, or any object in it.
 * @param[in] ref            the reference. Its region must be exactly one hyperslab block: a point
 *                           selection, a whole-dataset selection or a region of several blocks is
 *                           refused before the destination file is opened.
 * @param[in] file_name      the destination file; it must exist and is opened read-write (so the
 *                           caller must not hold it open read-only).
 * @param[in] path           the destination dataset. When it exists, the data are written into the
 *                           block that block_corners gives; otherwise it is created (with its
 *                           parent group) with the source block's shape and the source dataset's
 *                           stored datatype. A path that names a group, or "a/data" without a group
 *                           "a", fails.
 * @param[in] block_corners  Block-corner list of the destination block, 2*R values for the rank R
 *                           of an existing destination; not read (may be NULL) when the destination
 *                           is created.
 * @return 0 on success, -1 on failure.
 *
 * The destination block must hold as many elements as the source block;
 * only the counts are compared, so its rank and shape may differ (2 x 3
 * elements may go into 6 consecutive elements of a 1-D dataset). A block of
 * another count is refused before anything is written. The elements travel
 * through the native type of the source's datatype and are converted to the
 * destination's type by HDF5. A parent group or a dataset created before a
 * later step fails stays in the file.
 *
 * A source whose datatype is or holds a reference type is refused when the
 * destination lies in another file than loc_id's (its references would
 * name whatever sits at their addresses there), with the record of the
 * write, before anything is created. Variable-length data are reclaimed;
 * elements the source does not give are written as zero bytes.
 */
KOVIX_API herr_t QVABcopy_region(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                                 const char *path, const hsize_t *block_corners);

/**
 * @brief Copies the region a reference points to into a block
 * of an existing dataset of another file, and makes a reference to the copy.
 *
 * @param[in]  loc_id         the file that holds the reference, or any object in it.
 * @param[in]  ref            the reference; only the first block of its hyperslab selection is
 *                            copied (a point or whole-dataset selection is refused before the
 *                            destination file is opened).
 * @param[in]  file_name      the destination file; it must exist and is opened read-write for the
 *                            call.
 * @param[in]  path           the destination dataset; it must exist (nothing is created).
 * @param[in]  block_corners  Block-corner list of the destination block (2*R values for the
 *                            destination's rank R); it must hold as many elements as the source
 *                            block, whatever its shape or rank. A block of another count is refused
 *                            before anything is written.
 * @param[out] new_ref        receives a reference, in the destination file, that selects exactly
 *                            the destination block. Usable only after success, with the destination
 *                            file opened anew (the call closes it).
 * @return 0 on success, -1 on failure.
 *
 * A path that leads into another file than file_name (an external link) is
 * refused with "QVAB: Failed to create region reference to dataset" before
 * anything is written: the new reference could not name it. A source whose
 * datatype is or holds a reference type is refused with "QVAB: Unable to
 * create dataset" when the destination is another file than loc_id's.
 * Variable-length data are reclaimed; elements the source does not give are
 * written as zero bytes. When the reference cannot be made, the data already
 * written stay written.
 */
KOVIX_API herr_t QVABcopy_reference(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                                    const char *path, const hsize_t *block_corners,
                                    hdset_reg_ref_t *new_ref);

/**
 * @brief Stores a reference to every dataset (or object)
 * under a group in a new one-dimensional dataset.
 *
 * @param[in] loc_id      file or group in which the two paths are resolved.
 * @param[in] group_path  the group whose whole subtree is visited, recursively; every link counts,
 *                        so an object reached by two links is referenced twice.
 * @param[in] refs_path   the new dataset that receives the references; it must not exist. Its
 *                        parent group is created when missing (and stays when a later step fails).
 * @param[in] idx_type    index of the visit (H5_INDEX_NAME or H5_INDEX_CRT_ORDER).
 * @param[in] order       order of the visit (H5_ITER_INC, H5_ITER_DEC, H5_ITER_NATIVE). Other
 *                        values of either fail the visit.
 * @param[in] ref_type    H5R_DATASET_REGION: region references selecting every dataset whole (type
 *                        H5T_STD_REF_DSETREG); H5R_OBJECT: object references to every object,
 *                        groups and named datatypes included (type H5T_STD_REF_OBJ). Any other
 *                        value matches nothing.
 * @return 0 on success, -1 on failure.
 *
 * The references appear in visit order: a group's link comes before the
 * links below it. When nothing matches, the call succeeds and creates
 * nothing. A link whose object cannot be reached (a dangling soft link, a
 * missing external file) fails the call before anything is created. A link
 * whose object lies in another file (an external link) is left out, of the
 * count as of the references: a reference can only name an object of its
 * own file. A group_path that itself leads into another file fails like a
 * group that cannot be visited ("QVAB: Failure in internal callback routine
 * H5Oget_info_by_name "), before anything is written. An existing refs_path
 * fails with the record of its creation before the region selections are
 * stored in the file, and so the file is left as it was; with
 * H5R_DATASET_REGION a file open read-only fails with "QVAB: Failure in
 * reading or writing data region references to datasets" at the same point.
 * An output placed inside group_path is visited by later calls like any
 * other dataset. The call keeps its counts in process-wide state: never run
 * two calls at the same time.
 */
KOVIX_API herr_t QVABcreate_ref_to_all(hid_t loc_id, const char *group_path, const char *refs_path,
                                       H5_index_t idx_type, H5_iter_order_t order,
                                       H5R_type_t ref_type);

/* ---------------------------------------------------------------------------
 * Hyperslabs by file name and path
 * ------------------------------------------------------------------------- */

/**
 * @brief Reads one block of a dataset given by file name and path.
 *
 * @param[in]  file_name      an existing HDF5 file, opened read-only for the call.
 * @param[in]  path           the dataset in that file (a relative path starts at the root group).
 * @param[in]  block_corners  Block-corner list of the block, 2*r values for the dataset's rank r.
 *                            NULL is refused for r > 0.
 * @param[in]  mem_type_id    memory datatype of the read (the caller's; not closed); HDF5 converts
 *                            the stored elements to it.
 * @param[out] buf            receives the block's N elements in row-major order; it must hold N *
 *                            H5Tget_size(mem_type_id) bytes, where N is the product of the extents
 *                            opposite[d] - start[d] + 1.
 * @return 0 on success, -1 on failure.
 *
 * Reversed corners give extents that wrap as unsigned 64-bit values: an
 * extent of the largest value fails where the memory dataspace is made
 * ("QVAD: Failed to create dataspace for retrieving elements"); every other
 * opposite corner before its start, and 0 with the largest coordinate
 * (extent 0), fails with "QVAD: Failed to select hyperslab". A product of
 * extents that does not fit in 64 bits is then refused with "QVAD: Failed
 * to allocate enough memory". A block reaching past the dataset's extent
 * fails at the read. A NULL file_name or path fails with a record. buf is
 * untouched by every failure before the read. The file is
 * closed before the call returns, on every path, so the caller may reopen it
 * read-write at once.
 */
KOVIX_API herr_t QVADread_region(const char *file_name, const char *path,
                                 const hsize_t *block_corners, hid_t mem_type_id, void *buf);

/**
 * @brief Copies one block of a dataset into a dataset of another
 * (or the same) file.
 *
 * @param[in] src_file_name       an existing HDF5 file, opened read-only and closed before the
 *                                destination is touched, so it may name the destination file too.
 * @param[in] src_path            the source dataset.
 * @param[in] src_block_corners   Block-corner list of the source block (2*r values for the source's
 *                                rank r); its N elements are read as the native type of the
 *                                source's stored type.
 * @param[in] dest_file_name      the destination file; created when absent, opened read-write
 *                                otherwise. A file that is not HDF5, or that cannot be opened
 *                                read-write (held open read-only by this process, for instance),
 *                                makes the call fail and is left unchanged.
 * @param[in] dest_path           the destination dataset. When it exists, the data are written into
 *                                the block that dest_block_corners gives (its rank may differ from
 *                                the source's), converted to its datatype; otherwise it is created
 *                                (with its parent group) with the source block's shape and the
 *                                source's stored datatype. "a/data" needs an existing group "a".
 * @param[in] dest_block_corners  Block-corner list of the destination block (2*R values for the
 *                                destination's rank R); not read (may be NULL) when the destination
 *                                is created, refused when NULL for an existing destination.
 * @return 0 on success, -1 on failure.
 *
 * Reversed corners give extents that wrap as unsigned 64-bit values. On the
 * source side, a block whose element or byte count overflows (most reversed
 * corners), or that cannot be allocated, fails with "QVAD: Failed to
 * allocate enough memory"; on either side an extent of the largest value
 * fails where the memory dataspace is made, and the other reversed corners
 * and extents that wrap to 0 fail with "QVAD: Failed to select hyperslab".
 * A source block in order but reaching past the source's extent fails as
 * the read would, before it sizes any buffer. A destination block with
 * fewer than N elements receives the first elements of the source block in
 * row-major order; one with more than N elements inside the destination's
 * extent is refused before anything is written (one past the extent fails
 * at the write). All source-side failures come before the destination is
 * touched. A source whose datatype is or holds a reference type is refused
 * with "QVAD: Unable to create dataset" when the destination is another
 * file, before that file is created or opened. Variable-length data are
 * reclaimed; elements the source does not give (chunks never written,
 * without a fill value) are written as zero bytes.
 * Failures of the source side create no destination file. What a failure on
 * the destination side has already made stays: a created file, parent group
 * or dataset. NULL names fail with a record.
 */
KOVIX_API herr_t QVADcopy_region(const char *src_file_name, const char *src_path,
                                 const hsize_t *src_block_corners, const char *dest_file_name,
                                 const char *dest_path, const hsize_t *dest_block_corners);

/**
 * @brief Splits each selected one-byte element into bit
 * fields.
 *
 * @param[in]  dset_id     an open dataset whose stored elements are one byte wide (an 8-bit integer
 *                         or bit-field type; the caller's). Any other element size is refused
 *                         before the read.
 * @param[in]  num_values  number of fields per element; 0 or less stores nothing (the elements are
 *                         still read).
 * @param[in]  offsets     num_values bit positions of each field's lowest bit (0-based, taken
 *                         modulo 32).
 * @param[in]  lengths     num_values field widths in bits (taken modulo 32).
 * @param[in]  space_id    a dataspace of dset_id whose selection names the M elements (the
 *                         caller's). A selection of kind H5S_SEL_NONE reads nothing and succeeds.
 *                         Points arrive in listed order, blocks and H5S_SEL_ALL in row-major order.
 *                         A dataspace of another rank or other current dimensions than the
 *                         dataset's (its maximum dimensions do not matter), or a selection reaching
 *                         past the extent, fails with "QVAD: Unable to read region data".
 * @param[out] values      receives M * num_values values, field j of element i at index i *
 *                         num_values + j.
 * @return 0 on success, -1 on failure.
 *
 * A field's value is (byte >> (offset % 32)) & ((1u << (length % 32)) - 1),
 * 0 to 255: a width of 0 or 32 gives 0, a shift of 8 or more gives 0. NULL
 * offsets, lengths or values are refused when M and num_values are positive.
 * values is untouched by every failure; only a failure to close the call's
 * own identifiers comes after it is filled.
 */
KOVIX_API herr_t QVADread_bitfield_value(hid_t dset_id, int num_values, const unsigned *offsets,
                                         const unsigned *lengths, hid_t space_id, int *values);

/* ---------------------------------------------------------------------------
 * Error handler of the calling thread
 * ------------------------------------------------------------------------- */

/**
 * @brief A function that receives the error stack of a failed call.
 *
 * Called once per failed call of a function of this header, on the thread
 * that made the call, after the call's clean-up and after the caller's
 * automatic-printing setting has been restored, in place of printing the
 * stack to standard error. A function that calls another function of this
 * header internally (QVABmake_dataset, QVABmake_dataset_FORTRAN and
 * QVABcopy_region call QVABread_region) hands the inner call's stack first,
 * then its own.
 *
 * @param[in] estack_id    an error stack holding the failure's records, valid
 *                         only during the handler; the caller of the handler
 *                         closes it afterwards, so the handler must not close
 *                         it. Walk it with H5Ewalk2 or print it with H5Eprint2.
 * @param[in] client_data  the pointer given to kovix_set_error_handler().
 *
 * The handler must not call the functions of this header.
 */
typedef void (*kovix_error_handler_t)(hid_t estack_id, void *client_data);

/**
 * @brief Sets the error handler of the calling thread.
 *
 * With a handler set, a failing call on this thread hands its error stack to
 * the handler instead of printing it to standard error with H5Eprint2; the
 * stack is emptied and closed afterwards either way, so the default stack is
 * empty after every failed call, as without a handler. With no handler (the
 * default of every thread) every function prints exactly as described at the
 * top of this header. Other threads are not affected.
 *
 * @param[in] handler      the new handler, or NULL for printing to standard
 *                         error again.
 * @param[in] client_data  passed to every call of @p handler; ignored (and
 *                         stored as NULL) when @p handler is NULL.
 * @return the handler that was set on this thread before, NULL when there
 *         was none. Its client data can be had with kovix_get_error_handler()
 *         before the call.
 */
KOVIX_API kovix_error_handler_t kovix_set_error_handler(kovix_error_handler_t handler,
                                                        void *client_data);

/**
 * @brief The error handler of the calling thread and its client data.
 *
 * @param[out] handler      if not NULL, receives the handler set on this
 *                          thread, NULL when there is none.
 * @param[out] client_data  if not NULL, receives the client data of that
 *                          handler, NULL when there is none.
 */
KOVIX_API void kovix_get_error_handler(kovix_error_handler_t *handler, void **client_data);

/* ---------------------------------------------------------------------------
 * Many regions in one call
 * ------------------------------------------------------------------------- */

/**
 * @brief Reads the data of many dataset-region references into one buffer.
 *
 * The regions' data come one after another in the order of @p refs, each in
 * the order that QVABread_region() gives it (row-major for a block). The
 * datasets of the last references read stay open during the call, so that
 * references that come in runs or cycles over a few datasets share one open
 * of each. The usual protocol is a count call (@p buf NULL), an allocation of
 * the counts' sum, and a data call.
 *
 * @param loc_id        the file that holds the references, or any object in it.
 * @param num_refs      the number of references; 0 does nothing.
 * @param refs          @p num_refs dataset-region references.
 * @param mem_type_id   memory datatype of the elements delivered into @p buf;
 *                      HDF5 converts the stored elements to it.
 * @param counts        NULL, or @p num_refs entries that receive each region's
 *                      element count. Required when @p buf is NULL.
 * @param buf_elements  the capacity of @p buf in elements of @p mem_type_id.
 * @param buf           NULL for the counts only, which opens no dataset; or a
 *                      buffer of @p buf_elements elements that receives the
 *                      data.
 * @return 0 on success, -1 on failure.
 *
 * Regions that hold more elements together than @p buf_elements fail before
 * anything is written into @p buf. A failure at one reference pushes one
 * record whose message names the reference's index ("(reference 3)");
 * nothing is written into @p buf past that reference's place, and the data of
 * the references before it are in place. The counts are stored for every
 * reference whose region could be read, before any data are. With a
 * variable-length @p mem_type_id the caller reclaims the data in @p buf, as
 * after QVABread_region().
 */
KOVIX_API herr_t kovix_read_regions(hid_t loc_id, size_t num_refs, const hdset_reg_ref_t *refs,
                                    hid_t mem_type_id, size_t *counts, size_t buf_elements,
                                    void *buf);

/* ---------------------------------------------------------------------------
 * References of HDF5 1.12 and later (H5R_ref_t)
 *
 * Declared when kovix is built against HDF5 1.12 or later. Each function
 * keeps the protocol of its counterpart above; the references are of the
 * kind that H5Rcreate_region and H5Rcreate_object make, stored as
 * H5T_STD_REF.
 *
 * loc_id (and each file_ids[i] of kovix_make_dataset2) is the file, or an
 * object of the file, that the references were read from; H5I_INVALID_HID
 * means "not known". HDF5 itself reopens the target of a reference into
 * another file by the reference's stored name, relative to the working
 * folder, and always for writing. Built against HDF5 1.14 or later, kovix
 * reopens it beside that file first (as HDF5 resolves external links),
 * else by the stored name as given, and read-only with a shared lock:
 * targets that are read-only on disk or that the program holds open
 * read-only are read, and the file is left byte for byte as it was (what
 * HDF5 writes into a file it holds open, the mark in the superblock that
 * it is open for writing, stays in memory). A target that the program holds
 * open for writing is reopened as HDF5 does, so that it shares the
 * program's open and sees what the program has not yet written out; where
 * the file beside is such a target and HDF5 would open another file, the
 * call fails with a record that says so rather than read another file.
 * Built against HDF5 1.12, HDF5's own reopening is used: a file beside
 * that is not the one HDF5 would open is refused in the same way, and a
 * target that is read-only on disk, or that the program holds open
 * read-only, fails with a record that says so.
 *
 * Who destroys what: references the caller passes are never changed (each
 * call works on copies, which it destroys). Every reference a function hands
 * out (refs of kovix_create_region_references2, new_ref of
 * kovix_copy_reference2) is the caller's and must be destroyed once with
 * H5Rdestroy; until then it holds its file open. After a failure none is
 * handed out: every slot is left zeroed, and a zeroed reference may be
 * passed to H5Rdestroy. References read from a dataset with H5Dread are
 * the reader's to destroy, as HDF5 documents.
 *
 * A null (all-zero) reference, or one of another kind than the function
 * takes, fails with one record. Conversions that HDF5 gets wrong are
 * refused before anything is read or written: references of this kind read
 * into, or written as, an older reference type, and older references
 * written into an H5T_STD_REF dataset (kovix_convert_references converts).
 * Through MPI-IO every function that writes references refuses, as above.
 * ------------------------------------------------------------------------- */
#if H5_VERSION_GE(1, 12, 0)

/**
 * @brief QVABread_region for a region reference of HDF5 1.12 or later.
 *
 * @param[in]  loc_id        the file (or an object of it) that @p ref was read from, or H5I_INVALID_HID.
 * @param[in]  ref           a region reference (H5R_DATASET_REGION2); not changed.
 * @param[in]  mem_type_id   the memory type of the elements in @p buf; an older reference type for data of H5T_STD_REF is refused.
 * @param[out] num_elements  if not NULL, receives the number of elements of the region.
 * @param[out] buf           if not NULL, receives the elements, in the order QVABread_region gives.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_read_region2(hid_t loc_id, const H5R_ref_t *ref, hid_t mem_type_id,
                                    size_t *num_elements, void *buf);

/**
 * @brief QVABget_region_info for a region reference of HDF5 1.12 or later.
 *
 * @param[in]     loc_id        the file (or an object of it) that @p ref was read from, or H5I_INVALID_HID.
 * @param[in]     ref           a region reference (H5R_DATASET_REGION2); not changed.
 * @param[in,out] path_len      as for QVABget_region_info.
 * @param[out]    path          as for QVABget_region_info.
 * @param[out]    rank          as for QVABget_region_info.
 * @param[out]    dtype_id      as for QVABget_region_info; the caller closes it.
 * @param[out]    sel_type      as for QVABget_region_info.
 * @param[out]    num_elements  as for QVABget_region_info.
 * @param[out]    buf           as for QVABget_region_info.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_get_region_info2(hid_t loc_id, const H5R_ref_t *ref, size_t *path_len,
                                        char *path, int *rank, hid_t *dtype_id,
                                        H5S_sel_type *sel_type, size_t *num_elements,
                                        hsize_t *buf);

/**
 * @brief QVABcreate_region_references, making references of HDF5 1.12 or later.
 *
 * Each block is selected as one block (a count of 1, the block's extent as
 * block size). Nothing is written to the file.
 *
 * @param[in]  loc_id         the file or a group of it that the paths start from.
 * @param[in]  num_paths      the number of paths and of references.
 * @param[in]  paths          the datasets' paths.
 * @param[in]  block_corners  one Block-corner list per path, one after another.
 * @param[out] refs           @p num_paths references, each the caller's to H5Rdestroy; all zeroed after a failure.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_create_region_references2(hid_t loc_id, size_t num_paths,
                                                 const char **paths,
                                                 const hsize_t *block_corners, H5R_ref_t *refs);

/**
 * @brief QVABcreate_ref_to_all, storing references of HDF5 1.12 or later.
 *
 * The dataset at @p refs_path is of type H5T_STD_REF.
 *
 * @param[in] loc_id      the file or an object of it.
 * @param[in] group_path  the group whose links are visited.
 * @param[in] refs_path   the dataset to create.
 * @param[in] idx_type    the index of the visit.
 * @param[in] order       the order of the visit.
 * @param[in] ref_type    H5R_OBJECT2 or H5R_DATASET_REGION2.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_create_ref_to_all2(hid_t loc_id, const char *group_path,
                                          const char *refs_path, H5_index_t idx_type,
                                          H5_iter_order_t order, H5R_type_t ref_type);

/**
 * @brief Writes the references of a dataset converted to another kind.
 *
 * From H5T_STD_REF_DSETREG or H5T_STD_REF_OBJ to H5T_STD_REF, or from
 * H5T_STD_REF to H5T_STD_REF_DSETREG (region references) or
 * H5T_STD_REF_OBJ (object references). The older kinds name objects of
 * their own file only: every reference is checked to be of the kind asked
 * for and to name an object of @p loc_id's file before the first is made,
 * and otherwise the call fails with the file unchanged. The destination has
 * the source's current shape.
 *
 * @param[in] loc_id    the file (open for writing) or an object of it.
 * @param[in] src_path  the dataset of references to convert.
 * @param[in] dst_path  the dataset to create; must not exist.
 * @param[in] dst_type  H5T_STD_REF, H5T_STD_REF_DSETREG or H5T_STD_REF_OBJ.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_convert_references(hid_t loc_id, const char *src_path,
                                          const char *dst_path, hid_t dst_type);

/**
 * @brief QVABmake_dataset for region references of HDF5 1.12 or later.
 *
 * The references may point into several files. Data of type H5T_STD_REF is
 * gathered as new references; any other type holding them is refused.
 *
 * @param[in] loc_id    the file or group where @p path is created.
 * @param[in] path      the destination dataset.
 * @param[in] type_id   the datatype of the destination and of the elements read.
 * @param[in] num_refs  the number of references.
 * @param[in] file_ids  for each reference, the file (or an object of it) it was read from, or H5I_INVALID_HID; NULL when every reference was read from @p loc_id's file.
 * @param[in] refs      the region references (H5R_DATASET_REGION2); not changed.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_make_dataset2(hid_t loc_id, const char *path, hid_t type_id,
                                     size_t num_refs, const hid_t *file_ids,
                                     const H5R_ref_t *refs);

/**
 * @brief QVABcopy_region for a region reference of HDF5 1.12 or later.
 *
 * @param[in] loc_id         the file (or an object of it) that @p ref was read from, or H5I_INVALID_HID.
 * @param[in] ref            a region reference (H5R_DATASET_REGION2); not changed.
 * @param[in] file_name      the destination file, opened for writing.
 * @param[in] path           the destination dataset.
 * @param[in] block_corners  the destination block of an existing dataset (a Block-corner list).
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_copy_region2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                                    const char *path, const hsize_t *block_corners);

/**
 * @brief QVABcopy_reference, taking and making region references of HDF5 1.12 or later.
 *
 * @param[in]  loc_id         the file (or an object of it) that @p ref was read from, or H5I_INVALID_HID.
 * @param[in]  ref            a region reference (H5R_DATASET_REGION2); not changed.
 * @param[in]  file_name      the destination file, opened for writing.
 * @param[in]  path           the existing destination dataset.
 * @param[in]  block_corners  the destination block (a Block-corner list).
 * @param[out] new_ref        a reference to the destination block (one block), the caller's to H5Rdestroy; zeroed after a failure.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_copy_reference2(hid_t loc_id, const H5R_ref_t *ref,
                                       const char *file_name, const char *path,
                                       const hsize_t *block_corners, H5R_ref_t *new_ref);

/**
 * @brief kovix_read_regions for region references of HDF5 1.12 or later.
 *
 * The protocol, the order of the data and the records are those of
 * kovix_read_regions, each region in the order kovix_read_region2 gives.
 * Unlike there, the count pass opens what HDF5 needs to reach each
 * selection (a reference into another file opens that file).
 *
 * @param[in]  loc_id        the file (or an object of it) that the references were read from, or H5I_INVALID_HID.
 * @param[in]  num_refs      the number of references.
 * @param[in]  refs          the region references (H5R_DATASET_REGION2); not changed.
 * @param[in]  mem_type_id   the memory type of the elements in @p buf.
 * @param[out] counts        NULL, or @p num_refs entries that receive each region's element count; required when @p buf is NULL.
 * @param[in]  buf_elements  the capacity of @p buf in elements of @p mem_type_id.
 * @param[out] buf           NULL, or the buffer that receives the elements.
 * @return 0 on success, -1 on failure.
 */
KOVIX_API herr_t kovix_read_regions2(hid_t loc_id, size_t num_refs, const H5R_ref_t *refs,
                                     hid_t mem_type_id, size_t *counts, size_t buf_elements,
                                     void *buf);

#endif /* HDF5 1.12 or later */

#ifdef __cplusplus
}
#endif

#endif /* KOVIX_H */
