// SPDX-License-Identifier: BSD-3-Clause
// The gathering of the first blocks of many region references into one
// dataset, whatever the references' kind: pass A sums the blocks' extent
// along the stacking dimension, pass B opens or creates the destination,
// pass C reads each region and writes its first block into its place.
#ifndef KOVIX_GATHER_HPP
#define KOVIX_GATHER_HPP

#include "file_driver.hpp"
#include "frame.hpp"
#include "parent_group.hpp"

#include <hdf5.h>

#include <cstddef>

namespace kovix {

// `Kind` gives the steps that depend on the references' kind; each pushes
// its own record when it fails, but `read`, whose record is the caller's:
//   static void (*const destroy)(void *, std::size_t)
//       what the slot of the opened reference's copy destroys (or none);
//   static const char *const read_failed, the text of a failed `read`;
//   static const ParentGroupMessages &parent_group;
//   herr_t check_type(Call &, hid_t type, bool &refs_data)
//       refuses a memory type the kind cannot carry; `refs_data` tells
//       whether its elements are references to destroy after the write;
//   herr_t open(Call &, std::size_t j, bool hold, Id &src, Id &region,
//               Destroy &held)
//       the dataset and region of reference j, the dataset held open until
//       the call's end (Call::hold) if `hold`;
//   bool first_block(hid_t region, int rank, hsize_t *block);
//   herr_t check_destination(Call &, hid_t dest, hid_t type, Id &dest_type)
//       refuses an existing destination that cannot take the memory type;
//   bool zeroed(hid_t src, std::size_t bytes)
//       whether the staging buffer must start zeroed;
//   herr_t read(std::size_t j, hid_t type, std::size_t *count, void *buf)
//       reads region j through the kind's own exported read.
// Records name `family`'s file and `function`; the regions are stacked
// along the last dimension if `stack_last`, else along the first.
template <class Kind>
herr_t gather(const Family &family, const char *function, Kind &kind, bool stack_last,
              hid_t loc_id, const char *path, hid_t type_id, std::size_t num_refs) noexcept
{
    const char *const file = family.file;
    return run(family, function, [&](Call &call) -> herr_t {
        Buffer<hsize_t> extent = call.buffer<hsize_t>();
        Buffer<hsize_t> count = call.buffer<hsize_t>();
        Buffer<hsize_t> block = call.buffer<hsize_t>();
        Reclaim vl_data = call.reclaim();
        Destroy read_refs = call.destroyer(Kind::destroy);
        Buffer<unsigned char> data = call.buffer<unsigned char>();
        Buffer<hsize_t> offsets = call.buffer<hsize_t>();
        Id file_space = call.id(H5Sclose);
        Id mem_space = call.id(H5Sclose);
        Id dest = call.id(H5Dclose);
        Id dest_type = call.id(H5Tclose);
        Id src = call.id(H5Dclose);
        Id region = call.id(H5Sclose);
        Destroy held = call.destroyer(Kind::destroy);
        Buffer<char> parent = call.buffer<char>();
        Id lcpl = call.id(H5Pclose);

        if (through_mpio(loc_id) && mpio_cannot_write(type_id))
            return call.fail(file, __LINE__, H5E_UNSUPPORTED,
                             "QVAB: Parallel HDF5 cannot write references or variable-length "
                             "data through MPI-IO");
        bool refs_data = false;
        if (kind.check_type(call, type_id, refs_data) < 0) return -1;

        // A scalar dataspace never holds a hyperslab selection.
        auto fetch_first_block = [&](std::size_t r) -> herr_t {
            if (!block.allocate(2 * r))
                return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
            if (r == 0 || !kind.first_block(region, static_cast<int>(r), block.data()))
                return call.fail(file, __LINE__, H5E_CANTSELECT,
                                 "QVAB: Failed to find list of hyperslab blocks");
            return 0;
        };
        auto close_region = [&]() -> herr_t {
            if (call.close(src) < 0)
                return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
            if (call.close(region) < 0)
                return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            held.done();
            return 0;
        };

        // Pass A holds every dataset it meets, so that the later opens share
        // it; pass C holds only if pass A could not hold them all.
        auto hold = [&](bool pass_a) { return pass_a || !call.hold_all_met(); };

        // Pass A: the destination's extent.
        std::size_t r = 0;
        std::size_t s = 0;
        bool extent_overflows = false;
        for (std::size_t j = 0; j < num_refs; ++j) {
            if (kind.open(call, j, hold(true), src, region, held) < 0) return -1;
            int rank = H5Sget_simple_extent_ndims(region);
            if (rank < 0)
                return call.fail(file, __LINE__, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");
            if (j == 0) {
                r = static_cast<std::size_t>(rank);
                s = stack_last && r > 0 ? r - 1 : 0;
                if (!extent.allocate(r))
                    return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
                for (std::size_t k = 0; k < r; ++k) extent[k] = 0;
            } else if (static_cast<std::size_t>(rank) != r) {
                return call.fail(file, __LINE__, H5E_BADSELECT,
                                 "QVAB: data associated with a list of region references must "
                                 "all have the same dataspace ranks");
            }
            if (fetch_first_block(r) < 0) return -1;
            for (std::size_t k = 0; k < r; ++k) {
                hsize_t e = block[r + k] - block[k] + 1;
                if (k != s)
                    extent[k] = e;
                else if (__builtin_add_overflow(extent[k], e, &extent[k]))
                    extent_overflows = true;
            }
            if (close_region() < 0) return -1;
            block.free();
        }

        // Pass B: the destination. Without a reference there is no rank to
        // build it from.
        if (num_refs == 0 || extent_overflows ||
            (file_space = H5Screate_simple(static_cast<int>(r), extent.data(), nullptr)) < 0)
            return call.fail(file, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataspace");
        extent.free();
        if ((dest = H5Dopen2(loc_id, path, H5P_DEFAULT)) >= 0) {
            // HDF5 places a selection by the extent of the dataspace it is
            // given, not by the dataset's: an existing destination of another
            // shape would get its elements in the wrong places, or past its
            // end. Its own dataspace places them right and bounds them.
            if (kind.check_destination(call, dest, type_id, dest_type) < 0) return -1;
            if (call.close(file_space) < 0)
                return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            if ((file_space = H5Dget_space(dest)) < 0)
                return call.fail(file, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataspace");
        } else {
            ParentGroup made = make_parent_group(loc_id, path, parent, lcpl);
            if (made != ParentGroup::ready)
                return fail_parent_group(call, made, Kind::parent_group, file, __LINE__);
            call.close(lcpl);
            if ((dest = H5Dcreate2(loc_id, path, type_id, file_space, H5P_DEFAULT, H5P_DEFAULT,
                                   H5P_DEFAULT)) < 0)
                return call.fail(file, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataset");
        }
        int dest_rank = H5Sget_simple_extent_ndims(file_space);

        // Pass C: the data. The running offset is as wide as the extent.
        if (!offsets.allocate(r))
            return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        hsize_t total = 0;
        for (std::size_t j = 0; j < num_refs; ++j) {
            if (kind.open(call, j, hold(false), src, region, held) < 0) return -1;
            if (!count.allocate(r))
                return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
            if (fetch_first_block(r) < 0) return -1;
            hsize_t block_elements = 1;
            bool fits = true;
            for (std::size_t k = 0; k < r; ++k) {
                count[k] = block[r + k] - block[k] + 1;
                fits = fits && !__builtin_mul_overflow(block_elements, count[k], &block_elements);
            }
            // The write takes the first block's elements from the front of
            // the whole region's data, so the region must hold at least as
            // many.
            hssize_t selected = H5Sget_select_npoints(region);
            std::size_t bytes = 0;
            fits = fits && selected >= 0 && block_elements <= static_cast<hsize_t>(selected) &&
                   element_bytes(static_cast<std::size_t>(selected), type_id, bytes);
            if (!fits || !data.allocate(bytes, kind.zeroed(src, bytes)))
                return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

            std::size_t read_count = 0;
            if (kind.read(j, type_id, &read_count, data.data()) < 0)
                return call.fail(file, __LINE__, H5E_NONE_MINOR, Kind::read_failed);
            if (refs_data) read_refs.hold(data.data(), static_cast<std::size_t>(selected));
            if (!vl_data.arm(type_id, static_cast<std::size_t>(selected), data.data()))
                return call.fail(file, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");

            for (std::size_t k = 0; k < r; ++k) offsets[k] = k == s ? total : 0;
            total += count[s];  // pass A summed the same blocks without overflow
            mem_space = H5Screate_simple(static_cast<int>(r), count.data(), nullptr);
            // A region that does not fit the destination is refused by the
            // write; the selection needs the ranks to agree.
            if (dest_rank != static_cast<int>(r) ||
                H5Sselect_hyperslab(file_space, H5S_SELECT_SET, offsets.data(), nullptr,
                                    count.data(), nullptr) < 0)
                return call.fail(file, __LINE__, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
            if (H5Dwrite(dest, type_id, mem_space, file_space, H5P_DEFAULT, data.data()) < 0)
                return call.fail(file, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataset");
            if (!vl_data.done())
                return call.fail(file, __LINE__, H5E_CANTFREE, "QVAB: Failed to reclaim variable-length data");
            read_refs.done();

            if (close_region() < 0) return -1;
            if (call.close(mem_space) < 0)
                return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            count.free();
            block.free();
            data.free();
        }

        if (call.close(dest) < 0)
            return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(file_space) < 0)
            return call.fail(file, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        offsets.free();
        return 0;
    });
}

}  // namespace kovix

#endif
