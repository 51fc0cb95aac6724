// SPDX-License-Identifier: BSD-3-Clause
// Template parts of fixtures.hpp.
#ifndef KOVIX_TESTS_FIXTURES_IMPL_HPP
#define KOVIX_TESTS_FIXTURES_IMPL_HPP

#include <stdexcept>

namespace kt {

// Reads a dataset back whole, and separately picks a block's elements out of values in memory,
// both as flat row-major vectors that a test can compare.
template <class T>
std::vector<T> read_dataset(hid_t loc, const std::string &path)
{
    std::vector<hsize_t> dims = dataset_dims(loc, path);
    hsize_t n = 1;
    for (hsize_t d : dims) n *= d;
    std::vector<T> out(n);
    H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (dset < 0 || H5Dread(dset, native_type<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
        throw std::runtime_error("cannot read " + path);
    return out;
}

template <class T>
std::vector<T> block_of(const std::vector<T> &values, const std::vector<hsize_t> &dims,
                        const Block &block)
{
    const std::size_t rank = dims.size();
    std::vector<hsize_t> at(block.start);
    std::vector<T> out;
    // A scalar has no dimension to advance, so the loop below would never return.
    if (rank == 0) return values;
    for (;;) {
        hsize_t index = 0;
        // With dims {3, 4}, position {1, 2} gives 1 * 4 + 2 = 6.
        for (std::size_t d = 0; d < rank; ++d) index = index * dims[d] + at[d];
        out.push_back(values.at(index));
        std::size_t d = rank;
        // Advances like an odometer, last dimension first: a dimension at its end returns to its
        // start and carries to the one before. When dimension 0 wraps too, the block is complete.
        while (d > 0) {
            --d;
            if (at[d] < block.end[d]) { ++at[d]; break; }
            at[d] = block.start[d];
            if (d == 0) return out;
        }
    }
}

}  // namespace kt

#endif
