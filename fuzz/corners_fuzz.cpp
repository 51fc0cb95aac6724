// SPDX-License-Identifier: BSD-3-Clause
// Arbitrary corner arrays: QVADread_region, QVADcopy_region and
// QVABcreate_region_references must refuse corners that do not make a block
// of the dataset, and never read or write past the buffer that the corners
// size. What they read, write and reference is checked against the values
// that the fixture wrote, with plain HDF5 calls.
#include "kovix.h"

#include "fixture.hpp"
#include "input.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::string source_name, destination_name;
hid_t source = -1;

// The datasets of fuzz::make_source(), with their extents and stored types.
struct Target {
    const char *path;
    int rank;
    std::vector<hsize_t> dims;
    hid_t type;
};
const Target targets[] = {{"/g/a", 2, {6, 7}, H5T_NATIVE_INT},
                          {"/g/line", 1, {50}, H5T_NATIVE_DOUBLE},
                          {"/g/s/cube", 3, {3, 4, 5}, H5T_NATIVE_SHORT}};
const char *const destinations[] = {"/d", "/m", "/new/x", "y"};

// Whether the corners make a block of the target: in order and inside its
// extent.
bool inside(const Target &t, const std::vector<hsize_t> &c)
{
    for (int d = 0; d < t.rank; ++d)
        if (c[d] > c[t.rank + d] || c[t.rank + d] >= t.dims[d]) return false;
    return true;
}

// The fixture's values of a block inside the target, in row-major order of
// the block.
std::vector<double> block_values(const Target &t, const std::vector<hsize_t> &c)
{
    std::vector<double> out;
    for (std::uint64_t at : fuzz::block_positions(t.dims, c.data())) {
        double v = 0;
        fuzz::check(fuzz::source_value(t.path, at, v));
        out.push_back(v);
    }
    return out;
}

// A destination dataset as plain HDF5 reads it: whether it exists, its
// extent, its stored type and its values as doubles.
struct Dataset {
    bool exists = false;
    std::vector<hsize_t> dims;
    hid_t type = -1;
    std::vector<double> values;

    Dataset() = default;
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;
    ~Dataset()
    {
        if (type >= 0) H5Tclose(type);
    }
};

void read_destination(const char *path, Dataset &out)
{
    hid_t file = H5Fopen(destination_name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    fuzz::check(file >= 0);
    std::string parent = std::string(path).substr(0, std::string(path).rfind('/'));
    out.exists = (parent.empty() || H5Lexists(file, parent.c_str(), H5P_DEFAULT) > 0) &&
                 H5Lexists(file, path, H5P_DEFAULT) > 0;
    if (out.exists) {
        hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
        fuzz::check(dset >= 0);
        hid_t space = H5Dget_space(dset);
        out.dims.assign(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)), 0);
        H5Sget_simple_extent_dims(space, out.dims.data(), nullptr);
        out.values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
        out.type = H5Dget_type(dset);
        fuzz::check(H5Dread(dset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                            out.values.data()) >= 0);
        H5Sclose(space);
        H5Dclose(dset);
    }
    H5Fclose(file);
}

std::vector<hsize_t> corners(fuzz::Input &in, int rank)
{
    std::vector<hsize_t> c(2 * rank);
    for (hsize_t &v : c) v = in.coordinate();
    return c;
}

void read_block(fuzz::Input &in)
{
    const Target &t = targets[in.byte() % 3];
    std::vector<hsize_t> c = corners(in, t.rank);
    std::uint64_t n = 0;
    bool sized = fuzz::block_elements(c.data(), t.rank, 1u << 20, n);
    // Room for exactly the block, or none when no caller could offer it.
    std::vector<double> buf(sized ? n : 0);
    herr_t result = QVADread_region(source_name.c_str(), t.path, c.data(), H5T_NATIVE_DOUBLE,
                                    sized ? buf.data() : nullptr);
    // A block inside the extent is read, and only such a block.
    if ((result == 0) != inside(t, c)) std::abort();
    if (result == 0 && buf != block_values(t, c)) std::abort();
}

void copy_block(fuzz::Input &in)
{
    const Target &t = targets[in.byte() % 3];
    const char *dst = destinations[in.byte() % 4];
    std::vector<hsize_t> src = corners(in, t.rank);
    // Room for a destination of any fixture rank: a destination created by
    // an earlier input has the rank of that input's source.
    std::vector<hsize_t> dest = corners(in, 3);
    if (dst[1] == 'm' || dst[1] == 'd') {
        int r = dst[1] == 'm' ? 2 : 1;  // the existing destinations' corners come first
        std::copy(dest.begin() + 3, dest.begin() + 3 + r, dest.begin() + r);
    }
    Dataset before;
    read_destination(dst, before);
    herr_t result = QVADcopy_region(source_name.c_str(), t.path, src.data(),
                                    destination_name.c_str(), dst, dest.data());
    Dataset after;
    read_destination(dst, after);
    if (result != 0) {
        // Refused: an existing destination keeps its values.
        if (before.exists && (!after.exists || after.values != before.values)) std::abort();
        return;
    }
    if (!inside(t, src) || !after.exists) std::abort();
    std::vector<double> values = block_values(t, src);
    if (!before.exists) {
        // Created with the source block's shape and the source's stored
        // type, and filled with the block.
        std::vector<hsize_t> extents(t.rank);
        for (int d = 0; d < t.rank; ++d) extents[d] = src[t.rank + d] - src[d] + 1;
        if (after.dims != extents || H5Tequal(after.type, t.type) <= 0 || after.values != values)
            std::abort();
        return;
    }
    // Written into the destination block, in row-major order of both blocks,
    // as many elements as that block holds; the rest of the dataset as it was.
    const std::size_t rank = before.dims.size();
    for (std::size_t d = 0; d < rank; ++d)
        if (dest[d] > dest[rank + d] || dest[rank + d] >= before.dims[d]) std::abort();
    std::vector<std::uint64_t> at = fuzz::block_positions(before.dims, dest.data());
    if (at.size() > values.size()) std::abort();
    std::vector<double> want = before.values;
    for (std::size_t k = 0; k < at.size(); ++k) want[at[k]] = fuzz::as_type(values[k], before.type);
    if (after.dims != before.dims || after.values != want) std::abort();
}

void create_references(fuzz::Input &in)
{
    std::size_t n = 1 + in.byte() % 3;
    std::vector<const char *> paths;
    std::vector<hsize_t> all;
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < n; ++i) {
        const Target &t = targets[in.byte() % 3];
        paths.push_back(t.path);
        std::vector<hsize_t> c = corners(in, t.rank);
        std::uint64_t count = 0;
        expected.push_back(fuzz::block_elements(c.data(), t.rank, ~0ull, count) ? count : 0);
        all.insert(all.end(), c.begin(), c.end());
    }
    std::vector<hdset_reg_ref_t> refs(n);
    if (QVABcreate_region_references(source, n, paths.data(), all.data(), refs.data()) < 0) return;
    // Every reference names exactly its block, which lies in its dataset, as
    // plain HDF5 resolves it.
    for (std::size_t i = 0; i < n; ++i) {
        const Target *t = nullptr;
        for (const Target &candidate : targets)
            if (candidate.path == paths[i]) t = &candidate;
        std::size_t at = 0;
        for (std::size_t k = 0; k < i; ++k)
            for (const Target &candidate : targets)
                if (candidate.path == paths[k]) at += 2 * candidate.rank;
        std::vector<hsize_t> block(all.begin() + at, all.begin() + at + 2 * t->rank);
        if (!inside(*t, block)) std::abort();
        fuzz::Region r;
        if (!fuzz::resolve(source, &refs[i], r) || r.path != t->path ||
            r.sel != H5S_SEL_HYPERSLABS || r.count != 1 || r.first != block ||
            r.elements.size() != expected[i])
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    source_name = fuzz::make_source("src.h5");
    source = H5Fopen(source_name.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    fuzz::check(source >= 0);
    destination_name = fuzz::temp_folder() + "/dst.h5";
    hid_t dst = H5Fcreate(destination_name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<int> zeros(100, 0);
    fuzz::write(dst, "/d", {100}, H5T_NATIVE_INT, zeros.data());
    fuzz::write(dst, "/m", {10, 10}, H5T_NATIVE_INT, zeros.data());
    H5Fclose(dst);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    switch (in.byte() % 3) {
    case 0: read_block(in); break;
    case 1: copy_block(in); break;
    default: create_references(in); break;
    }
    return 0;
}
