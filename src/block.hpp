// The extents of one block of a Block-corner list.
#ifndef KOVIX_BLOCK_HPP
#define KOVIX_BLOCK_HPP

#include <hdf5.h>

namespace kovix {

// Fills count[d] = corners[rank + d] - corners[d] + 1 for d < rank and stores
// their product (1 for rank 0) in `elements`. The extents wrap as unsigned
// 64-bit values do, so reversed corners give huge extents that HDF5 refuses
// to select or read; only the product is checked. False when the product
// does not fit in hsize_t, so that no caller sizes a buffer from a wrapped
// count.
inline bool block_extents(const hsize_t *corners, int rank, hsize_t *count,
                          hsize_t &elements) noexcept
{
    hsize_t n = 1;
    bool fits = true;
    for (int d = 0; d < rank; ++d) {
        count[d] = corners[rank + d] - corners[d] + 1;
        fits = fits && !__builtin_mul_overflow(n, count[d], &n);
    }
    elements = n;
    return fits;
}

}  // namespace kovix

#endif
