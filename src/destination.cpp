// SPDX-License-Identifier: BSD-3-Clause
#include "destination.hpp"

#include "block.hpp"

namespace kovix {

// Takes the rank from the dataset itself, checks the caller's corner list against it, and only
// then derives the block's shape and the two dataspaces for the caller's H5Dwrite. Nothing is
// closed or freed on an early return: the identifiers and buffers belong to the caller's Call,
// which releases them.
herr_t select_destination_block(Call &call, const char *file, hid_t dst, const hsize_t *corners,
                                std::size_t num_corners, int *refused, std::size_t n,
                                Id &file_space, Buffer<hsize_t> &extents,
                                Id &mem_space, Buffer<hsize_t> &count) noexcept
{
    if ((file_space = H5Dget_space(dst)) < 0)
        return call.fail(file, __LINE__, H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path");
    int rank = H5Sget_simple_extent_ndims(file_space);
    if (rank < 0)
        return call.fail(file, __LINE__, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");
    // Has to come before any use of the corners, which are read by the dataset's rank and not by
    // the list's own length.
    if (!corners_of_rank(num_corners, rank, refused)) return 1;

    if (!extents.allocate(static_cast<std::size_t>(rank)))
        return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
    if (rank > 0 && !corners)
        return call.fail(file, __LINE__, H5E_BADVALUE, "QVAB: No destination block given");
    std::size_t m = 0;
    // Shapes may differ: a 2 by 6 source block (n = 12) fits a 3 by 4 destination block, while a 3
    // by 5 one (m = 15) is refused.
    if (!block_extents(corners, rank, extents.data(), m) || m != n)
        return call.fail(file, __LINE__, H5E_BADSELECT,
                            "QVAB: Different sized source and destination regions");

    if ((mem_space = H5Screate_simple(rank, extents.data(), nullptr)) < 0)
        return call.fail(file, __LINE__, H5E_CANTCREATE,
                            "QVAB: Unable to create dataspace for retrieving elements");
    if (!count.allocate(static_cast<std::size_t>(rank)))
        return call.fail(file, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
    for (int d = 0; d < rank; ++d) count[d] = extents[d];
    // The null stride and block mean steps of one and single elements, so the count is the block's
    // extents; the start is read from the first `rank` corners.
    if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, corners, nullptr, count.data(),
                            nullptr) < 0)
        return call.fail(file, __LINE__, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
    return 0;
}

}  // namespace kovix
