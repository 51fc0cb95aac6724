// Arbitrary corner arrays: QVADread_region, QVADcopy_region and
// QVABcreate_region_references must refuse corners that do not make a block
// of the dataset, and never read or write past the buffer that the corners
// size.
#include "kovix.h"

#include "fixture.hpp"
#include "input.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::string source_name, destination_name;
hid_t source = -1;

struct Target {
    const char *path;
    int rank;
};
const Target targets[] = {{"/g/a", 2}, {"/g/line", 1}, {"/g/s/cube", 3}};
const char *const destinations[] = {"/d", "/m", "/new/x", "y"};

// Whether the corners make a block of the target: in order and inside its
// extent.
bool inside(const Target &t, const std::vector<hsize_t> &c)
{
    hid_t dset = H5Dopen2(source, t.path, H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    hsize_t dims[3];
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    H5Dclose(dset);
    for (int d = 0; d < t.rank; ++d)
        if (c[d] > c[t.rank + d] || c[t.rank + d] >= dims[d]) return false;
    return true;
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
    if (result == 0 && !inside(t, c)) std::abort();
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
    QVADcopy_region(source_name.c_str(), t.path, src.data(), destination_name.c_str(), dst,
                    dest.data());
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
    // Every reference names exactly its block, which lies in its dataset.
    for (std::size_t i = 0; i < n; ++i) {
        const Target *t = nullptr;
        for (const Target &candidate : targets)
            if (candidate.path == paths[i]) t = &candidate;
        std::size_t at = 0;
        for (std::size_t k = 0; k < i; ++k)
            for (const Target &candidate : targets)
                if (candidate.path == paths[k]) at += 2 * candidate.rank;
        if (!inside(*t, std::vector<hsize_t>(all.begin() + at, all.begin() + at + 2 * t->rank)))
            std::abort();
        size_t got = 0;
        if (QVABread_region(source, &refs[i], H5T_NATIVE_INT, &got, nullptr) < 0 ||
            got != expected[i])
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
