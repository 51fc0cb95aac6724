// SPDX-License-Identifier: BSD-3-Clause
// The extents of one block of a Block-corner list, shared by every function
// that sizes a buffer or a dataspace from a caller's corners.
#ifndef KOVIX_BLOCK_HPP
#define KOVIX_BLOCK_HPP

#include "frame.hpp"

#include "kovix/bindings.h"

namespace kovix {

// Whether a corner list of `length` values (KOVIX__ANY_CORNERS: not known)
// is one of `rank`. When it is not, the call stops with the rank in
// `*refused` (see kovix/bindings.h): the function would read as many corners
// as the dataset has dimensions.
inline bool corners_of_rank(std::size_t length, int rank, int *refused) noexcept
{
    if (length == KOVIX__ANY_CORNERS || length == 2 * static_cast<std::size_t>(rank)) return true;
    *refused = rank;
    return false;
}

// An entry point's result (see kovix/bindings.h) from its function's:
// -1 on failure; when a corner list was refused (`refused`, the dataset's
// rank, not negative), `side` (1 source, 2 destination) with that rank in
// `*rank`; else 0.
inline herr_t bindings_result(herr_t result, int side, int refused, int *rank) noexcept
{
    if (result < 0) return -1;
    if (refused < 0) return 0;
    if (rank) *rank = refused;
    return side;
}

// Stores extents[d] = corners[rank + d] - corners[d] + 1 for every d < rank
// (unless `extents` is null) and their product (1 for rank 0) in `count`. The
// extents wrap as unsigned 64-bit values do, so reversed corners give huge
// extents that HDF5 refuses to create, select, read or write. False when the
// product does not fit in size_t (`count` is then meaningless), so a caller's
// corners can never size a short buffer.
inline bool block_extents(const hsize_t *corners, int rank, hsize_t *extents,
                          std::size_t &count) noexcept
{
    count = 1;
    bool fits = true;
    for (int d = 0; d < rank; ++d) {
        hsize_t extent = corners[rank + d] - corners[d] + 1;
        if (extents) extents[d] = extent;
        std::size_t as_size = static_cast<std::size_t>(extent);
        fits = fits && static_cast<hsize_t>(as_size) == extent && mul_size(count, as_size, count);
    }
    return fits;
}

// Whether the corners make a block: no end coordinate before its start and
// no extent that wraps (0 to the largest coordinate). Such corners give
// extents of 0 elements, which HDF5 selects and reads as nothing, or huge
// ones: neither is the block between the two corners.
inline bool corners_make_block(const hsize_t *corners, int rank) noexcept
{
    for (int d = 0; d < rank; ++d)
        if (corners[rank + d] < corners[d] || corners[rank + d] - corners[d] + 1 == 0) return false;
    return true;
}

}  // namespace kovix

#endif
