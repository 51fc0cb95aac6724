// SPDX-License-Identifier: BSD-3-Clause
// The block of an existing destination dataset that a copied region goes
// to, for every function that copies a region into a dataset.
#ifndef KOVIX_DESTINATION_HPP
#define KOVIX_DESTINATION_HPP

#include "frame.hpp"

namespace kovix {

// Selects, in the dataspace of the existing dataset `dst`, the block that
// `corners` gives, and makes a memory dataspace of the block's shape. A block
// whose element count is not `n`, the count in the caller's data buffer, is
// refused before anything is written: only the counts have to agree, and the
// write then takes exactly the buffer's elements. Returns 1, with no record
// and nothing selected, when the list of `num_corners` values is not of the
// dataset's rank (see corners_of_rank).
// Records name `file`, the caller's source file.
herr_t select_destination_block(Call &call, const char *file, hid_t dst, const hsize_t *corners,
                                std::size_t num_corners, int *refused, std::size_t n,
                                Id &file_space, Buffer<hsize_t> &extents,
                                Id &mem_space, Buffer<hsize_t> &count) noexcept;

}  // namespace kovix

#endif
