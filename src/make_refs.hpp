// SPDX-License-Identifier: BSD-3-Clause
// The making of region references to one block of each of a list of
// datasets, whatever the references' kind.
#ifndef KOVIX_MAKE_REFS_HPP
#define KOVIX_MAKE_REFS_HPP

#include "block.hpp"
#include "frame.hpp"

#include <hdf5.h>

#include <cstddef>

namespace kovix {

// `Kind` gives the steps that depend on the references' kind:
//   static void (*const destroy)(void *, std::size_t)
//       what the slot of the references made destroys (or none);
//   static const bool one_block
//       whether the block is selected as one block (a count of 1 and the
//       block's extent as block size) or as a count of single elements;
//   void begin(std::size_t count)      before anything else;
//   bool make(Call &, std::size_t i, hid_t dset, hid_t space, Destroy &made)
//       reference i to the selection `space` of `dset`, held in `made`.
// Records name `family`'s file.
template <class Kind>
herr_t make_refs(const Family &family, const char *function, Kind &kind, hid_t loc_id,
                 std::size_t num_paths, const char **paths, const hsize_t *block_corners) noexcept
{
    const char *const at = family.file;
    return run(family, function, [&](Call &call) -> herr_t {
        Buffer<hsize_t> start = call.buffer<hsize_t>();
        Buffer<hsize_t> count = call.buffer<hsize_t>();
        Id space = call.id(H5Sclose);
        Id dset = call.id(H5Dclose);
        Destroy made = call.destroyer(Kind::destroy);

        kind.begin(num_paths);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < num_paths; ++i) {
            if (!paths || (dset = H5Dopen2(loc_id, paths[i], H5P_DEFAULT)) < 0)
                return call.fail(at, __LINE__, H5E_CANTOPENOBJ, "QVAB: Failed to open dataset for given path");
            if ((space = H5Dget_space(dset)) < 0)
                return call.fail(at, __LINE__, H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path");
            int r = H5Sget_simple_extent_ndims(space);
            if (r < 0)
                return call.fail(at, __LINE__, H5E_BADSELECT, "QVAB: Failed to find the rank of the dataspace");
            std::size_t rank = static_cast<std::size_t>(r);
            if (!start.allocate(rank) || !count.allocate(Kind::one_block ? 2 * rank : rank))
                return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

            // HDF5 accepts a reversed corner pair (its count wraps to nothing
            // or to a huge block) and a block past the maximum dimensions,
            // and would store a reference to it; neither is a block this
            // dataset can ever hold. A block past the current extent of a
            // dataset that can grow is one.
            const hsize_t *corner = block_corners ? block_corners + offset : nullptr;
            offset += 2 * rank;
            bool is_block = corner != nullptr && corners_make_block(corner, r);
            for (std::size_t k = 0; is_block && k < rank; ++k) {
                start[k] = corner[k];
                hsize_t extent = corner[rank + k] - corner[k] + 1;
                if (Kind::one_block) {
                    count[k] = 1;
                    count[rank + k] = extent;
                } else {
                    count[k] = extent;
                }
            }
            if (!is_block ||
                H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                                    Kind::one_block ? count.data() + rank : nullptr) < 0 ||
                block_place(space, corner, r, Extent::maximum) != BlockPlace::inside)
                return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
            if (H5Sget_select_npoints(space) < 0)
                return call.fail(at, __LINE__, H5E_CANTCOUNT,
                                 "QVAB: Failed to retrieve number of points in hyperslab");
            if (!kind.make(call, i, dset, space, made))
                return call.fail(at, __LINE__, H5E_CANTCREATE,
                                 "QVAB: Failed to create region reference to dataset");

            if (call.close(space) < 0)
                return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            if (call.close(dset) < 0)
                return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
            start.free();
            count.free();
        }
        made.let_go();
        return 0;
    });
}

}  // namespace kovix

#endif
