// SPDX-License-Identifier: BSD-3-Clause
// Gathers regions from several run files into one dataset, through
// kovix.hpp: every run stores a reference to the block that it reports, and
// a summary file collects those blocks, one after another.
#include <kovix.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int runs = 4;

// A run: a 10 x 6 result whose element (i, j) is 1000 * run + 10 * i + j,
// and a reference to rows 2 to 4 of it, stored in the run's own file.
std::string make_run(int run)
{
    std::string name = "run" + std::to_string(run) + ".h5";
    kovix::handle file(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    std::vector<int> result;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 6; ++j) result.push_back(1000 * run + 10 * i + j);
    hsize_t dims[2] = {10, 6};
    kovix::handle space(H5Screate_simple(2, dims, nullptr));
    kovix::handle dset(H5Dcreate2(file, "/result", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, result.data());
    kovix::block reported = kovix::block::from_start_count({2, 0}, {3, 6});
    kovix::write_references(file, "/reported", {kovix::create_region_reference(file, "/result", reported)});
    return name;
}

}  // namespace

int main()
try {
    std::vector<kovix::handle> files;
    std::vector<kovix::region_ref> refs;
    for (int run = 0; run < runs; ++run) {
        files.push_back(kovix::open_file(make_run(run)));
        for (const kovix::region_ref &ref : kovix::read_references(files.back(), "/reported")) refs.push_back(ref);
        // One file per reference: the run's file for each of its references.
        while (files.size() < refs.size()) files.push_back(kovix::handle::share(files.back()));
    }

    kovix::handle summary(H5Fcreate("summary.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    kovix::make_dataset(summary, "/runs/reported", H5T_NATIVE_INT, files, refs);
    summary.close();

    kovix::block all{{0, 0}, {3 * runs - 1, 5}};
    std::vector<int> gathered = kovix::read_block<int>("summary.h5", "/runs/reported", all);
    std::printf("gathered %zu values (%llu x %llu) from %d runs\n", gathered.size(),
                (unsigned long long)all.shape()[0], (unsigned long long)all.shape()[1], runs);
    for (std::size_t row = 0; row < gathered.size() / 6; row += 3)
        std::printf("  run %zu: first row %d %d %d %d %d %d\n", row / 3, gathered[row * 6], gathered[row * 6 + 1],
                    gathered[row * 6 + 2], gathered[row * 6 + 3], gathered[row * 6 + 4], gathered[row * 6 + 5]);

    // A mistake is reported with what was called, where, and why. Here: a
    // run that was never written. (Resolving the run files' references
    // through the summary file instead of their own would be a mistake too,
    // but one that some HDF5 builds answer with an abort rather than an
    // error: a reference names an object of its own file only.)
    try {
        kovix::handle missing = kovix::open_file("run9.h5");
    } catch (const kovix::error &e) {
        std::printf("as expected: %s\n", e.what());
    }
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "gather_runs: %s\n", e.what());
    return 1;
}
