// SPDX-License-Identifier: BSD-3-Clause
// A typical session with region references, through kovix.hpp: make
// references from block corners, describe them, read them, gather their
// regions into one dataset, copy a region into another file with a
// reference to the copy, and reference every dataset under a group.
// examples/session_c.c is the same session against the C API.
#include <kovix.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Writes a rows x cols dataset whose element (i, j) holds base + 10 * i + j.
void write_grid(hid_t file, const char *path, hsize_t rows, hsize_t cols, double base)
{
    std::vector<double> values;
    for (hsize_t i = 0; i < rows; ++i)
        for (hsize_t j = 0; j < cols; ++j) values.push_back(base + 10.0 * i + j);
    hsize_t dims[2] = {rows, cols};
    kovix::handle space(H5Screate_simple(2, dims, nullptr));
    kovix::handle dset(H5Dcreate2(file, path, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Dwrite(dset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
}

void print_values(const char *what, const std::vector<double> &values)
{
    std::printf("%s:", what);
    for (double v : values) std::printf(" %g", v);
    std::printf("\n");
}

}  // namespace

int main()
try {
    kovix::handle file(H5Fcreate("session.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    kovix::handle group(H5Gcreate2(file, "/grid", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    write_grid(file, "/grid/temperature", 6, 8, 0);
    write_grid(file, "/grid/pressure", 4, 4, 1000);

    // References to a 2 x 4 block of each dataset.
    std::vector<kovix::region_ref> refs = kovix::create_region_references(
        file, {{"/grid/temperature", {1, 2}, {2, 5}}, {"/grid/pressure", {2, 0}, {3, 3}}});

    for (const kovix::region_ref &ref : refs) {
        kovix::region_info info = kovix::describe(file, ref);
        std::printf("%s: rank %zu, %zu block(s), first from (%llu, %llu) to (%llu, %llu)\n",
                    info.path.c_str(), info.rank, info.count, (unsigned long long)info.first.start[0],
                    (unsigned long long)info.first.start[1], (unsigned long long)info.first.end[0],
                    (unsigned long long)info.first.end[1]);
        print_values("  values", kovix::read_region<double>(file, ref));
    }

    // Both regions stacked into one 4 x 4 dataset, read back by file name.
    kovix::make_dataset(file, "/gathered/both", H5T_NATIVE_DOUBLE, refs);
    print_values("gathered", kovix::read_block<double>("session.h5", "/gathered/both", {{0, 0}, {3, 3}}));

    // The first region into rows 1-2, columns 2-5 of a dataset in another
    // file, and a reference to the copy there.
    {
        kovix::handle copy(H5Fcreate("copy.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        hsize_t dims[2] = {3, 8};
        kovix::handle space(H5Screate_simple(2, dims, nullptr));
        kovix::handle target(
            H5Dcreate2(copy, "/target", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    }
    kovix::region_ref copied = kovix::copy_reference(file, refs[0], "copy.h5", "/target", {{1, 2}, {2, 5}});
    kovix::handle copy = kovix::open_file("copy.h5");
    print_values("copied", kovix::read_region<double>(copy, copied));

    // A reference to every dataset under /grid, each selecting it whole.
    kovix::create_ref_to_all(file, "/grid", "/index/grid");
    for (const kovix::region_ref &ref : kovix::read_references(file, "/index/grid")) {
        kovix::region_info whole = kovix::describe(file, ref);
        std::printf("indexed: %s, whole extent up to (%llu, %llu), %zu elements\n", whole.path.c_str(),
                    (unsigned long long)whole.first.end[0], (unsigned long long)whole.first.end[1],
                    kovix::region_elements(file, ref));
    }

    // The references themselves, stored for a later session.
    kovix::write_references(file, "/index/blocks", refs);
    std::printf("stored %zu references\n", kovix::read_references(file, "/index/blocks").size());
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "session: %s\n", e.what());
    return 1;
}
