// SPDX-License-Identifier: BSD-3-Clause
// The copies of a region reference's first block into a dataset of another
// file, whatever the reference's kind: copy_region writes it into a block of
// an existing dataset or into a new dataset of the block's shape,
// copy_reference into a block of an existing dataset, returning a reference
// to what it wrote.
#ifndef KOVIX_COPY_BLOCK_HPP
#define KOVIX_COPY_BLOCK_HPP

#include "block.hpp"
#include "destination.hpp"
#include "file_driver.hpp"
#include "frame.hpp"
#include "parent_group.hpp"
#include "stored_refs.hpp"

#include <hdf5.h>

#include <cstddef>

namespace kovix {

// The records of copy_region's steps that create the destination.
struct NewDestinationWords {
    ParentGroupMessages parent_group;
    const char *no_memory;
    const char *no_dataspace;
    const char *no_dataset;
    const char *no_write;
    const char *close_dataspace;
    const char *close_property_list;
};

// `Kind` gives the steps that depend on the reference's kind; each pushes
// its own record when it fails, but `read`, whose record is the caller's:
//   static void (*const destroy)(void *, std::size_t)
//       what the slots of the reference's copy, of references read and of
//       the reference made destroy (or none);
//   static const char *const read_failed, the text of a failed `read`;
//   static const NewDestinationWords &new_destination;
//   void begin()                       before anything else;
//   herr_t open(Call &, Id &src, Id &region, Destroy &held)
//       the dataset and region of the reference;
//   bool first_block(hid_t region, int rank, hsize_t *block);
//   herr_t carry(Call &, hid_t mem_type, bool &refs)
//       refuses a memory type the kind cannot carry; `refs` tells whether
//       its elements are references to destroy after the write;
//   bool zeroed(hid_t src, std::size_t bytes)
//       whether the staging buffer must start zeroed;
//   herr_t read(hid_t mem_type, std::size_t *count, void *buf)
//       reads the region through the kind's own exported read;
//   herr_t check_destination(Call &, hid_t dst, hid_t mem_type, Id &dst_type)
//       refuses an existing destination that cannot take the memory type;
//   bool make_ref(hid_t file, const char *path, hid_t file_space,
//                 const hsize_t *corners, Buffer<hsize_t> &count,
//                 const hsize_t *extents, int rank, Destroy &made)
//       the reference to the block written (copy_reference).
// Records name `family`'s file.
//
// Both copies take the length of the destination's corner list, checked
// against the rank of an existing destination inside their one open of it
// (KOVIX__ANY_CORNERS: not known). A list of another length stops the call
// before anything is written, with no record: the result is then 2 (the
// destination's side) and the rank is in `*rank` (see kovix/bindings.h).

// The source dataset's type, its native memory type and a staging buffer
// of `n` elements of that type.
template <class Kind>
herr_t stage_source(Call &call, const char *file, Kind &kind, hid_t src, std::size_t n, Id &src_type,
                    Id &mem_type, bool &refs, Buffer<unsigned char> &data) noexcept
{
    if ((src_type = H5Dget_type(src)) < 0)
        return call.fail(file, __LINE__, H5E_CANTGET, "QVAB: Failed to find the data type");
    if ((mem_type = H5Tget_native_type(src_type, H5T_DIR_DEFAULT)) < 0)
        return call.fail(file, __LINE__, H5E_CANTGET, "QVAB: Failed to find the native data type");
    if (kind.carry(call, mem_type, refs) < 0) return -1;
    std::size_t bytes = 0;
    if (!element_bytes(n, mem_type, bytes) || !data.allocate(bytes, kind.zeroed(src, bytes)))
        return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
    return 0;
}

template <class Kind>
herr_t copy_region(const Family &family, const char *function, Kind &kind, hid_t loc_id,
                   const char *file_name, const char *path, const hsize_t *block_corners,
                   std::size_t num_corners, int *rank) noexcept
{
    const char *const at = family.file;
    int refused = -1;
    herr_t result = run(family, function, [&](Call &call) -> herr_t {
        Id region = call.id(H5Sclose);
        Id src = call.id(H5Dclose);
        Destroy held = call.destroyer(Kind::destroy);
        Buffer<char> parent = call.buffer<char>();
        Id new_space = call.id(H5Sclose);
        Id lcpl = call.id(H5Pclose);
        Buffer<hsize_t> new_dims = call.buffer<hsize_t>();
        Id file_space = call.id(H5Sclose);
        Id mem_space = call.id(H5Sclose);
        Buffer<hsize_t> count = call.buffer<hsize_t>();
        Buffer<hsize_t> dims = call.buffer<hsize_t>();
        Id dst_type = call.id(H5Tclose);
        Id dst = call.id(H5Dclose);
        Id file = call.id(H5Fclose);
        Id src_type = call.id(H5Tclose);
        Id mem_type = call.id(H5Tclose);
        Reclaim vl_data = call.reclaim();
        Destroy read_refs = call.destroyer(Kind::destroy);
        Buffer<unsigned char> data = call.buffer<unsigned char>();
        Buffer<hsize_t> blocks = call.buffer<hsize_t>();

        kind.begin();
        if (kind.open(call, src, region, held) < 0) return -1;
        int rank = H5Sget_simple_extent_ndims(region);
        if (rank < 0)
            return call.fail(at, __LINE__, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");

        if (!blocks.allocate(2 * static_cast<std::size_t>(rank)))
            return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        if (!kind.first_block(region, rank, blocks.data()))
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to find list of hyperslab blocks");
        std::size_t n = 0;
        if (!block_extents(blocks.data(), rank, nullptr, n))
            return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        // The read below delivers every selected element, the buffer holds
        // the first block: a region of several blocks would overrun it.
        hssize_t selected = H5Sget_select_npoints(region);
        if (selected < 0 || static_cast<hsize_t>(selected) != n)
            return call.fail(at, __LINE__, H5E_BADSELECT,
                             "QVAB: Source region holds more than one hyperslab block");

        bool refs = false;
        if (stage_source(call, at, kind, src, n, src_type, mem_type, refs, data) < 0) return -1;
        std::size_t read_count = 0;
        if (kind.read(mem_type, &read_count, data.data()) < 0)
            return call.fail(at, __LINE__, H5E_NONE_MINOR, Kind::read_failed);
        if (refs) read_refs.hold(data.data(), n);
        if (!vl_data.arm(mem_type, n, data.data()))
            return call.fail(at, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");

        if (call.close(region) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(src) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        held.done();

        if (open_through_mpio(file_name))
            return call.fail(at, __LINE__, H5E_CANTOPENFILE, "QVAB: Destination file is open through MPI-IO");
        if ((file = H5Fopen(file_name, H5F_ACC_RDWR, H5P_DEFAULT)) < 0)
            return call.fail(at, __LINE__, H5E_CANTOPENFILE, "QVAB: Failed to open file");
        // A missing destination is created below: its failed probe is no
        // failure of the call.
        bool exists = (dst = H5Dopen2(file, path, H5P_DEFAULT)) >= 0;
        const NewDestinationWords &words = Kind::new_destination;
        // The write would store references that name nothing of another file.
        if (holds_references(src_type) && !in_same_file(loc_id, file))
            return call.fail(at, __LINE__, H5E_CANTCREATE,
                             exists ? "QVAB: Unable to create dataset" : words.no_write);
        if (!exists) {
            ParentGroup made = make_parent_group(file, path, parent, lcpl);
            if (made != ParentGroup::ready)
                return fail_parent_group(call, made, words.parent_group, at, __LINE__);
            if (!new_dims.allocate(static_cast<std::size_t>(rank)))
                return call.fail(at, __LINE__, H5E_CANTALLOC, words.no_memory);
            block_extents(blocks.data(), rank, new_dims.data(), n);
            if ((new_space = H5Screate_simple(rank, new_dims.data(), nullptr)) < 0)
                return call.fail(at, __LINE__, H5E_CANTCREATE, words.no_dataspace);
            if ((dst = H5Dcreate2(file, path, src_type, new_space, H5P_DEFAULT, H5P_DEFAULT,
                                  H5P_DEFAULT)) < 0)
                return call.fail(at, __LINE__, H5E_CANTOPENOBJ, words.no_dataset);
            if (H5Dwrite(dst, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) < 0)
                return call.fail(at, __LINE__, H5E_CANTCREATE, words.no_write);
            if (call.close(new_space) < 0)
                return call.fail(at, __LINE__, H5E_CLOSEERROR, words.close_dataspace);
            if (call.close(lcpl) < 0)
                return call.fail(at, __LINE__, H5E_CLOSEERROR, words.close_property_list);
            new_dims.free();
        } else {
            if (kind.check_destination(call, dst, mem_type, dst_type) < 0) return -1;
            herr_t selected = select_destination_block(call, at, dst, block_corners, num_corners, &refused,
                                                       n, file_space, dims, mem_space, count);
            if (selected != 0) return selected;
            if (H5Dwrite(dst, mem_type, mem_space, file_space, H5P_DEFAULT, data.data()) < 0)
                return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataset");
            if (call.close(file_space) < 0 || call.close(mem_space) < 0)
                return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            count.free();
            dims.free();
        }

        if (call.close(dst) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(file) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (!vl_data.done())
            return call.fail(at, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");
        read_refs.done();
        if (call.close(src_type) < 0 || call.close(mem_type) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close datatype");
        return 0;
    });
    return bindings_result(result, 2, refused, rank);
}

template <class Kind>
herr_t copy_reference(const Family &family, const char *function, Kind &kind, hid_t loc_id,
                      const char *file_name, const char *path, const hsize_t *block_corners,
                      std::size_t num_corners, int *rank) noexcept
{
    const char *const at = family.file;
    int refused = -1;
    herr_t result = run(family, function, [&](Call &call) -> herr_t {
        Id src = call.id(H5Dclose);
        Id region = call.id(H5Sclose);
        Destroy held = call.destroyer(Kind::destroy);
        Id src_mem_space = call.id(H5Sclose);
        Buffer<hsize_t> src_extents = call.buffer<hsize_t>();
        Id dst = call.id(H5Dclose);
        Id dst_type = call.id(H5Tclose);
        Id file_space = call.id(H5Sclose);
        Id mem_space = call.id(H5Sclose);
        Id mem_type = call.id(H5Tclose);
        Id src_type = call.id(H5Tclose);
        Id file = call.id(H5Fclose);
        Buffer<hsize_t> count = call.buffer<hsize_t>();
        Reclaim vl_data = call.reclaim();
        Destroy read_refs = call.destroyer(Kind::destroy);
        Buffer<unsigned char> data = call.buffer<unsigned char>();
        Buffer<hsize_t> extents = call.buffer<hsize_t>();
        Buffer<hsize_t> blocks = call.buffer<hsize_t>();
        Destroy made = call.destroyer(Kind::destroy);

        kind.begin();
        if (kind.open(call, src, region, held) < 0) return -1;
        if (H5Sget_select_type(region) < 0)
            return call.fail(at, __LINE__, H5E_BADSELECT, "QVAB: Failed to find selection type");
        int rank = H5Sget_simple_extent_ndims(region);
        if (rank < 0)
            return call.fail(at, __LINE__, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");

        if (!src_extents.allocate(static_cast<std::size_t>(rank)) ||
            !blocks.allocate(2 * static_cast<std::size_t>(rank)))
            return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        if (!kind.first_block(region, rank, blocks.data()))
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to find list of hyperslab blocks");
        std::size_t n = 0;
        if (!block_extents(blocks.data(), rank, src_extents.data(), n))
            return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

        bool refs = false;
        if (stage_source(call, at, kind, src, n, src_type, mem_type, refs, data) < 0) return -1;

        // Only the first block is read, whatever else the region selects, so
        // the read fills the buffer exactly.
        if ((src_mem_space = H5Screate_simple(rank, src_extents.data(), nullptr)) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE,
                             "QVAB: Unable to create dataspace for retrieving elements");
        if (H5Sselect_hyperslab(region, H5S_SELECT_SET, blocks.data(), nullptr, src_extents.data(),
                                nullptr) < 0)
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
        if (H5Dread(src, mem_type, src_mem_space, region, H5P_DEFAULT, data.data()) < 0)
            return call.fail(at, __LINE__, H5E_READERROR, "QVAB: Unable to retrieve elements");
        if (refs) read_refs.hold(data.data(), n);
        if (!vl_data.arm(mem_type, n, data.data()))
            return call.fail(at, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");

        if (call.close(src) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(region) < 0 || call.close(src_mem_space) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        held.done();
        src_extents.free();

        if (open_through_mpio(file_name))
            return call.fail(at, __LINE__, H5E_CANTOPENFILE, "QVAB: Destination file is open through MPI-IO");
        if ((file = H5Fopen(file_name, H5F_ACC_RDWR, H5P_DEFAULT)) < 0)
            return call.fail(at, __LINE__, H5E_CANTOPENFILE, "QVAB: Failed to open file");
        if ((dst = H5Dopen2(file, path, H5P_DEFAULT)) < 0)
            return call.fail(at, __LINE__, H5E_CANTOPENOBJ, "QVAB: Failed to open dataset");
        // A path that leads into another file (an external link) would have
        // the data written there and a reference made that names nothing of
        // this file: refused before anything is written.
        if (!in_same_file(file, dst))
            return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Failed to create region reference to dataset");
        // The write would store references that name nothing of this file.
        if (holds_references(src_type) && !in_same_file(loc_id, file))
            return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataset");
        if (kind.check_destination(call, dst, mem_type, dst_type) < 0) return -1;
        herr_t selected = select_destination_block(call, at, dst, block_corners, num_corners, &refused, n,
                                                   file_space, extents, mem_space, count);
        if (selected != 0) return selected;
        if (H5Sget_select_npoints(file_space) < 0)
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to select points");
        if (H5Dwrite(dst, mem_type, mem_space, file_space, H5P_DEFAULT, data.data()) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataset");

        if (!kind.make_ref(file, path, file_space, block_corners, count, extents.data(), rank, made))
            return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Failed to create region reference to dataset");

        if (call.close(dst) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(file_space) < 0 || call.close(mem_space) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(mem_type) < 0 || call.close(src_type) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close datatype");
        if (call.close(file) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (!vl_data.done())
            return call.fail(at, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");
        read_refs.done();
        made.let_go();
        return 0;
    });
    return bindings_result(result, 2, refused, rank);
}

}  // namespace kovix

#endif
