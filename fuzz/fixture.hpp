// Fixture files for the fuzz targets, made once per process with plain HDF5
// calls in a fresh temporary folder.
#ifndef KOVIX_FUZZ_FIXTURE_HPP
#define KOVIX_FUZZ_FIXTURE_HPP

#include <hdf5.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline std::string temp_folder()
{
    static std::string dir = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kovix-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

inline void check(bool ok)
{
    if (!ok) std::abort();  // a broken fixture is no finding
}

// Creates a dataset of `dims` (and its parent groups) holding `values`.
inline void write(hid_t file, const char *path, std::vector<hsize_t> dims, hid_t type,
                  const void *values)
{
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    hid_t dset = H5Dcreate2(file, path, type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    check(dset >= 0 && H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0);
    H5Dclose(dset);
    H5Sclose(space);
    H5Pclose(lcpl);
}

// A file in the latest format (checksummed metadata, so that a reference to
// a random address is refused rather than parsed) with three datasets:
// /g/a, 6 x 7 ints; /g/line, 50 doubles; /g/s/cube, 3 x 4 x 5 shorts.
inline std::string make_source(const std::string &name)
{
    std::string path = temp_folder() + "/" + name;
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    check(file >= 0);
    std::vector<int> a(42);
    for (int i = 0; i < 42; ++i) a[i] = i;
    std::vector<double> line(50);
    for (int i = 0; i < 50; ++i) line[i] = i * 0.5;
    std::vector<short> cube(60);
    for (int i = 0; i < 60; ++i) cube[i] = static_cast<short>(-i);
    write(file, "/g/a", {6, 7}, H5T_NATIVE_INT, a.data());
    write(file, "/g/line", {50}, H5T_NATIVE_DOUBLE, line.data());
    write(file, "/g/s/cube", {3, 4, 5}, H5T_NATIVE_SHORT, cube.data());
    // Region references live in the file's global heap: the seed corpus
    // holds these, made by the same calls, so they point into this file.
    std::vector<hdset_reg_ref_t> refs(5);
    const char *paths[] = {"/g/a", "/g/a", "/g/line", "/g/s/cube", "/g/a"};
    for (int i = 0; i < 5; ++i) {
        hid_t dset = H5Dopen2(file, paths[i], H5P_DEFAULT);
        hid_t space = H5Dget_space(dset);
        const hsize_t start[] = {1, 1, 1}, count[] = {2, 3, 2}, origin[] = {0, 0, 0},
                      one[] = {1, 1, 1}, points[] = {5, 6, 0, 0, 2, 3};
        if (i == 0 || i == 3) {
            H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
            H5Sselect_hyperslab(space, H5S_SELECT_OR, origin, nullptr, one, nullptr);
        } else if (i == 1) {
            H5Sselect_elements(space, H5S_SELECT_SET, 3, points);
        } else if (i == 2) {
            H5Sselect_all(space);
        } else {
            H5Sselect_none(space);
        }
        check(H5Rcreate(&refs[i], file, paths[i], H5R_DATASET_REGION, space) >= 0);
        H5Sclose(space);
        H5Dclose(dset);
    }
    write(file, "/refs", {5}, H5T_STD_REF_DSETREG, refs.data());
    H5Fclose(file);
    H5Pclose(fapl);
    return path;
}

// Element count of the block between two corners of `rank` dimensions, or
// false when it does not fit in `limit` (the caller then has no buffer big
// enough to offer).
inline bool block_elements(const hsize_t *corners, int rank, std::uint64_t limit, std::uint64_t &n)
{
    n = 1;
    for (int d = 0; d < rank; ++d) {
        hsize_t extent = corners[rank + d] - corners[d] + 1;
        if (extent == 0 || __builtin_mul_overflow(n, extent, &n) || n > limit) return false;
    }
    return true;
}

}  // namespace fuzz

#endif
