// SPDX-License-Identifier: BSD-3-Clause
// Whether a selection or a block lies inside its dataspace's extent.
#ifndef KOVIX_SELECTION_HPP
#define KOVIX_SELECTION_HPP

#include <hdf5.h>

namespace kovix {

// HDF5 1.10 takes a point whose coordinate equals the extent for a valid
// selection (H5Sselect_valid, H5Rcreate and H5Dread all accept it) and then
// reports a read of it as done while delivering nothing meaningful. A read
// from such a selection has to be refused before HDF5 sees it. An empty
// selection has no bounds and is inside; false also when a query fails.
inline bool selection_inside_extent(hid_t space, hssize_t selected) noexcept
{
    if (selected == 0) return true;
    hsize_t dims[H5S_MAX_RANK], start[H5S_MAX_RANK], end[H5S_MAX_RANK];
    int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
    if (rank < 0 || H5Sget_select_bounds(space, start, end) < 0) return false;
    for (int d = 0; d < rank; ++d)
        if (end[d] >= dims[d]) return false;
    return true;
}

// Where the block between two corners (in order) lies against the extent
// of `space`: inside it, reaching past it, or unknown (a rank of another
// dataspace, or a failed query). Inside the current extent is what lets the
// block size a buffer: corners far past the extent would ask for any amount
// of memory before HDF5 refuses to read there. Inside the maximum extent is
// what makes a reference to the block sound: a dataset that can grow holds
// it once extended.
enum class BlockPlace { inside, past, unknown };
enum class Extent { current, maximum };

inline BlockPlace block_place(hid_t space, const hsize_t *corners, int rank,
                              Extent against = Extent::current) noexcept
{
    hsize_t dims[H5S_MAX_RANK], maxdims[H5S_MAX_RANK];
    if (rank > H5S_MAX_RANK || H5Sget_simple_extent_dims(space, dims, maxdims) != rank)
        return BlockPlace::unknown;
    const hsize_t *limit = against == Extent::current ? dims : maxdims;
    for (int d = 0; d < rank; ++d)
        if (limit[d] != H5S_UNLIMITED && corners[rank + d] >= limit[d]) return BlockPlace::past;
    return BlockPlace::inside;
}

// Whether two dataspaces have the same rank and current dimensions. Their
// maximum dimensions do not matter: HDF5 places a selection by the current
// extent only. False when a query fails.
inline bool same_current_extent(hid_t a, hid_t b) noexcept
{
    hsize_t da[H5S_MAX_RANK], db[H5S_MAX_RANK];
    int ra = H5Sget_simple_extent_dims(a, da, nullptr);
    if (ra < 0 || H5Sget_simple_extent_dims(b, db, nullptr) != ra) return false;
    for (int d = 0; d < ra; ++d)
        if (da[d] != db[d]) return false;
    return true;
}

}  // namespace kovix

#endif
