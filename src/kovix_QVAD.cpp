// SPDX-License-Identifier: BSD-3-Clause
// The path-based family: hyperslabs read and copied by file name and path,
// and bytes split into bit fields.
//
// Each function declares its frame slots in the order in which its clean-up
// releases them (see frame.hpp).
#include "kovix.h"
#include "kovix/bindings.h"

#include "bitfield.hpp"
#include "block.hpp"
#include "file_driver.hpp"
#include "frame.hpp"
#include "parent_group.hpp"
#include "same_file.hpp"
#include "selection.hpp"
#include "staging.hpp"
#include "stored_refs.hpp"

namespace {
const kovix::Family QVAD{__FILE__, QVAD_init_interface};

const kovix::ParentGroupMessages parent_group{"QVAD: Failed to allocate enough memory",
                                              "QVAD: Failed to create destination group",
                                              "QVAD: Failed to close group"};

// What opening a block's source learns: the dataset's rank, the block's
// element count and whether that count fits in size_t.
struct SourceBlock {
    int rank = -1;
    std::size_t elements = 0;
    bool fits = false;
};

// The source of both functions' reads: the file (read-only), the dataset and
// its dataspace, its rank, and the block's extents from the corners, in
// `count`. The messages of the two opens are each function's own. Returns 1,
// with no record, when the corner list of `num_corners` values is not of the
// dataset's rank (see corners_of_rank).
herr_t open_source_block(kovix::Call &call, const char *file_name, const char *path,
                         const hsize_t *corners, std::size_t num_corners, int *refused,
                         const char *file_failed, const char *dataset_failed, kovix::Id &file,
                         kovix::Id &dset, kovix::Id &space, kovix::Buffer<hsize_t> &count,
                         SourceBlock &block) noexcept
{
    if ((file = H5Fopen(file_name, H5F_ACC_RDONLY, H5P_DEFAULT)) < 0)
        return KOVIX_FAIL(call, H5E_CANTOPENFILE, file_failed);
    if ((dset = H5Dopen2(file, path, H5P_DEFAULT)) < 0)
        return KOVIX_FAIL(call, H5E_CANTOPENOBJ, dataset_failed);
    if ((space = H5Dget_space(dset)) < 0)
        return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAD: Failed to open dataspace");
    if ((block.rank = H5Sget_simple_extent_ndims(space)) < 0)
        return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAD: Failed to find extents of dataspace");
    if (!kovix::corners_of_rank(num_corners, block.rank, refused)) return 1;
    if (!count.allocate(static_cast<std::size_t>(block.rank)))
        return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
    if (block.rank > 0 && !corners)
        return KOVIX_FAIL(call, H5E_BADVALUE, "QVAD: No block corners given");
    block.fits = kovix::block_extents(corners, block.rank, count.data(), block.elements);
    return 0;
}

// The copy's selection of a block in `space` (source or destination), with
// a memory dataspace of the block's `extents`. Corners that make no block
// (see QVADread_region) are refused as a selection.
herr_t select_copied_block(kovix::Call &call, hid_t space, const hsize_t *corners, int rank,
                           const hsize_t *extents, kovix::Id &mem_space) noexcept
{
    if ((mem_space = H5Screate_simple(rank, extents, nullptr)) < 0)
        return KOVIX_FAIL(call, H5E_CANTCREATE,
                          "QVAD: Unable to create dataspace for retrieving elements");
    if (!kovix::corners_make_block(corners, rank) ||
        H5Sselect_hyperslab(space, H5S_SELECT_SET, corners, nullptr, extents, nullptr) < 0)
        return KOVIX_FAIL(call, H5E_CANTSELECT, "QVAD: Failed to select hyperslab");
    return 0;
}

// QVADread_region with the length of the corner list (see kovix/bindings.h).
herr_t read_region(const char *file_name, const char *path, const hsize_t *block_corners,
                   std::size_t num_corners, hid_t mem_type_id, void *buf, int *refused)
{
    return kovix::run(QVAD, "QVADread_region", [&](kovix::Call &call) -> herr_t {
        kovix::Buffer<hsize_t> count = call.buffer<hsize_t>();
        kovix::Id file_space = call.id(H5Sclose);
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Id dset = call.id(H5Dclose);
        kovix::Id file = call.id(H5Fclose);

        SourceBlock block;
        herr_t opened = open_source_block(call, file_name, path, block_corners, num_corners, refused,
                                          "QVAD: Failed to open file", "QVAD: Failed to open dataset",
                                          file, dset, file_space, count, block);
        if (opened != 0) return opened < 0 ? -1 : 0;
        const int rank = block.rank;
        const bool fits = block.fits;

        // Reversed corners make huge extents, which HDF5 refuses here when
        // one is the largest value. It takes the others, and the selection
        // that it makes of such a block reaches past the largest coordinate
        // (HDF5 1.10 then corrupts its heap in the read); an extent that
        // wrapped to 0 reads nothing with success. Both are refused as a
        // selection HDF5 should not have made, and an element count that
        // does not fit in size_t before the read counts a wrapped number.
        if ((mem_space = H5Screate_simple(rank, count.data(), nullptr)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAD: Failed to create dataspace for retrieving elements");
        if (!kovix::corners_make_block(block_corners, rank) ||
            H5Sselect_hyperslab(file_space, H5S_SELECT_SET, block_corners, nullptr, count.data(),
                                nullptr) < 0)
            return KOVIX_FAIL(call, H5E_CANTSELECT, "QVAD: Failed to select hyperslab");
        if (!fits)
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
        if (H5Dread(dset, mem_type_id, mem_space, file_space, H5P_DEFAULT, buf) < 0)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAD: Unable to retrieve elements");

        if (call.close(dset) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataset");
        if (call.close(file_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(mem_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(file) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        count.free();
        return 0;
    });
}

// QVADcopy_region with the lengths of the corner lists; `*refused_side` is
// 1 or 2 when a list is refused (see kovix/bindings.h).
herr_t copy_region(const char *src_file_name, const char *src_path,
                   const hsize_t *src_block_corners, std::size_t num_src_corners,
                   const char *dest_file_name, const char *dest_path,
                   const hsize_t *dest_block_corners, std::size_t num_dest_corners,
                   int *refused_side, int *refused_rank)
{
    return kovix::run(QVAD, "QVADcopy_region", [&](kovix::Call &call) -> herr_t {
        kovix::Id src_file = call.id(H5Fclose);
        kovix::Id src_dset = call.id(H5Dclose);
        kovix::Id src_space = call.id(H5Sclose);
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Id src_type = call.id(H5Tclose);
        kovix::Id mem_type = call.id(H5Tclose);
        kovix::Id dest_file = call.id(H5Fclose);
        kovix::Id dest_dset = call.id(H5Dclose);
        kovix::Id dest_space = call.id(H5Sclose);
        kovix::Id dest_mem_space = call.id(H5Sclose);
        kovix::Id lcpl = call.id(H5Pclose);
        kovix::Buffer<hsize_t> count = call.buffer<hsize_t>();
        kovix::Reclaim vl_data = call.reclaim();
        kovix::Buffer<unsigned char> data = call.buffer<unsigned char>();
        kovix::Buffer<char> parent = call.buffer<char>();
        kovix::Buffer<hsize_t> extents = call.buffer<hsize_t>();

        // Reading the source block.
        SourceBlock block;
        herr_t opened = open_source_block(call, src_file_name, src_path, src_block_corners,
                                          num_src_corners, refused_rank,
                                          "QVAD: Failed to open source file",
                                          "QVAD: Failed to open dataset for the given path", src_file,
                                          src_dset, src_space, count, block);
        if (opened > 0) *refused_side = 1;
        if (opened != 0) return opened < 0 ? -1 : 0;
        const int rank = block.rank;
        const bool fits = block.fits;
        const std::size_t elements = block.elements;
        // A block in order but past the extent would size a buffer of any
        // length before the read refuses it; reversed corners are refused by
        // the allocation or by HDF5.
        if (kovix::corners_make_block(src_block_corners, rank) &&
            kovix::block_place(src_space, src_block_corners, rank) != kovix::BlockPlace::inside)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAD: Unable to retrieve elements in hyperslab");

        if ((src_type = H5Dget_type(src_dset)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAD: Failed to find the data type");
        if ((mem_type = H5Tget_native_type(src_type, H5T_DIR_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAD: Failed to find the native data type");
        std::size_t bytes = 0;
        if (!fits || !kovix::element_bytes(elements, mem_type, bytes) ||
            !data.allocate(bytes, kovix::zero_staging(src_dset, bytes)))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");

        // The allocation above refuses most reversed corners.
        if (select_copied_block(call, src_space, src_block_corners, rank, count.data(), mem_space) < 0)
            return -1;
        if (H5Dread(src_dset, mem_type, mem_space, src_space, H5P_DEFAULT, data.data()) < 0)
            return KOVIX_FAIL(call, H5E_READERROR,
                              "QVAD: Unable to retrieve elements in hyperslab");
        if (!vl_data.arm(mem_type, elements, data.data()))
            return KOVIX_FAIL(call, H5E_CANTFREE, "QVAD: Failed to reclaim variable-length data");

        // The source file is closed before the destination is opened, so the
        // two may be one file.
        if (call.close(src_dset) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataset");
        if (call.close(src_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
        if (call.close(src_file) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataset");
        count.free();

        // Checked before the destination file is touched: the write would
        // store references that name nothing of the destination.
        if (!kovix::same_file(src_file_name, dest_file_name) && kovix::holds_references(src_type))
            return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAD: Unable to create dataset");

        // Writing the destination. An existing file makes the exclusive
        // create fail; only a file that can be neither created nor opened
        // read-write is a failure.
        if (kovix::open_through_mpio(dest_file_name))
            return KOVIX_FAIL(call, H5E_CANTOPENFILE,
                              "QVAD: Destination file is open through MPI-IO");
        if ((dest_file = H5Fcreate(dest_file_name, H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT)) < 0 &&
            (dest_file = H5Fopen(dest_file_name, H5F_ACC_RDWR, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENFILE, "QVAD: Failed to open destination file");

        if ((dest_dset = H5Dopen2(dest_file, dest_path, H5P_DEFAULT)) < 0) {
            kovix::ParentGroup made = kovix::make_parent_group(dest_file, dest_path, parent, lcpl);
            if (made != kovix::ParentGroup::ready)
                return KOVIX_FAIL_PARENT_GROUP(call, made, parent_group);
            if ((dest_dset = H5Dcreate2(dest_file, dest_path, src_type, mem_space, H5P_DEFAULT,
                                        H5P_DEFAULT, H5P_DEFAULT)) < 0)
                return KOVIX_FAIL(call, H5E_CANTOPENOBJ,
                                  "QVAD: Failed to create destination dataset");
            if (H5Dwrite(dest_dset, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) < 0)
                return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAD: Unable to create dataset");
            if (call.close(mem_space) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
            // Closed whatever make_parent_group() gave: a list that
            // could not be created fails here, as HDF5 refuses to close it.
            herr_t closed = lcpl.is_open() ? call.close(lcpl) : H5Pclose(lcpl);
            if (closed < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close property list");
        } else {
            if (call.close(mem_space) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
            if ((dest_space = H5Dget_space(dest_dset)) < 0)
                return KOVIX_FAIL(call, H5E_CANTOPENOBJ,
                                  "QVAD: Failed to open dataspace for given path");
            int dest_rank = H5Sget_simple_extent_ndims(dest_space);
            if (dest_rank < 0)
                return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAD: Failed to find extents of dataspace");
            if (!kovix::corners_of_rank(num_dest_corners, dest_rank, refused_rank)) {
                *refused_side = 2;
                return 0;
            }
            std::size_t dest_elements = 0;
            if (!extents.allocate(static_cast<std::size_t>(dest_rank)))
                return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
            if (dest_rank > 0 && !dest_block_corners)
                return KOVIX_FAIL(call, H5E_BADVALUE, "QVAD: No block corners given");
            bool dest_fits = kovix::block_extents(dest_block_corners, dest_rank, extents.data(),
                                                  dest_elements);
            if (select_copied_block(call, dest_space, dest_block_corners, dest_rank, extents.data(),
                                    dest_mem_space) < 0)
                return -1;
            // The buffer holds the source block only: a larger destination
            // block would make the write take elements from past its end.
            // One past the extent the write refuses before it takes any.
            if ((!dest_fits || dest_elements > elements) &&
                kovix::block_place(dest_space, dest_block_corners, dest_rank) != kovix::BlockPlace::past)
                return KOVIX_FAIL(call, H5E_BADVALUE,
                                  "QVAD: Destination block holds more elements than the source block");
            if (H5Dwrite(dest_dset, mem_type, dest_mem_space, dest_space, H5P_DEFAULT,
                         data.data()) < 0)
                return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAD: Unable to create dataset");
            if (call.close(dest_space) < 0 || call.close(dest_mem_space) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
            extents.free();
        }

        if (call.close(dest_dset) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataset");
        if (call.close(mem_type) < 0 || call.close(src_type) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close datatype");
        if (call.close(dest_file) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataset");
        if (!vl_data.done())
            return KOVIX_FAIL(call, H5E_CANTFREE, "QVAD: Failed to reclaim variable-length data");
        data.free();
        return 0;
    });
}

}  // namespace

herr_t QVADread_region(const char *file_name, const char *path, const hsize_t *block_corners,
                       hid_t mem_type_id, void *buf)
{
    return read_region(file_name, path, block_corners, KOVIX__ANY_CORNERS, mem_type_id, buf, nullptr);
}

herr_t kovix__read_region(const char *file_name, const char *path, const hsize_t *block_corners,
                          size_t num_corners, hid_t mem_type_id, void *buf, int *rank)
{
    int refused = -1;
    herr_t result = read_region(file_name, path, block_corners, num_corners, mem_type_id, buf, &refused);
    return kovix::bindings_result(result, 1, refused, rank);
}

herr_t QVADcopy_region(const char *src_file_name, const char *src_path,
                       const hsize_t *src_block_corners, const char *dest_file_name,
                       const char *dest_path, const hsize_t *dest_block_corners)
{
    int side = 0, rank = -1;
    return copy_region(src_file_name, src_path, src_block_corners, KOVIX__ANY_CORNERS,
                       dest_file_name, dest_path, dest_block_corners, KOVIX__ANY_CORNERS, &side,
                       &rank);
}

herr_t kovix__copy_region(const char *src_file_name, const char *src_path,
                          const hsize_t *src_block_corners, size_t num_src_corners,
                          const char *dest_file_name, const char *dest_path,
                          const hsize_t *dest_block_corners, size_t num_dest_corners, int *rank)
{
    int side = 0, refused = -1;
    herr_t result = copy_region(src_file_name, src_path, src_block_corners, num_src_corners,
                                dest_file_name, dest_path, dest_block_corners, num_dest_corners, &side,
                                &refused);
    return kovix::bindings_result(result, side, refused, rank);
}

herr_t QVADread_bitfield_value(hid_t dset_id, int num_values, const unsigned *offsets,
                               const unsigned *lengths, hid_t space_id, int *values)
{
    return kovix::run(QVAD, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Id dtype = call.id(H5Tclose);
        kovix::Buffer<unsigned char> bytes = call.buffer<unsigned char>();
        kovix::Id dset_space = call.id(H5Sclose);

        hssize_t selected = 0;
        switch (H5Sget_select_type(space_id)) {
        case H5S_SEL_NONE: return 0;
        case H5S_SEL_POINTS:
        case H5S_SEL_HYPERSLABS:
        case H5S_SEL_ALL: selected = H5Sget_select_npoints(space_id); break;
        default: return KOVIX_FAIL(call, H5E_BADSELECT, "QVAD: Failed to find selection type");
        }
        hsize_t elements = static_cast<hsize_t>(selected);

        if ((mem_space = H5Screate_simple(1, &elements, nullptr)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAD: Unable to create dataspace for retrieving elements");
        if (!bytes.allocate(elements))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
        if ((dtype = H5Dget_type(dset_id)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAD: Unable to determine datatype of dataset");
        // The buffer holds one byte per element and the read uses the stored
        // type, so wider elements would be written past its end.
        if (H5Tget_size(dtype) != 1)
            return KOVIX_FAIL(call, H5E_BADTYPE, "QVAD: Dataset elements are not single bytes");
        if (elements > 0 && num_values > 0 && (!offsets || !lengths || !values))
            return KOVIX_FAIL(call, H5E_BADVALUE, "QVAD: No field or value arrays given");
        // HDF5 reads a selection by the extent of the dataspace it is given:
        // one of another shape than the dataset's, or one reaching past its
        // extent, would be read from outside the dataset as if it succeeded.
        if ((dset_space = H5Dget_space(dset_id)) < 0 || !kovix::same_current_extent(space_id, dset_space) ||
            !kovix::selection_inside_extent(space_id, selected) ||
            H5Dread(dset_id, dtype, mem_space, space_id, H5P_DEFAULT, bytes.data()) < 0)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAD: Unable to read region data");

        kovix::extract_bitfields(bytes.data(), elements, num_values, offsets, lengths, values);

        if (call.close(dtype) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close datatype");
        if (call.close(mem_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
        bytes.free();
        return 0;
    });
}
