// SPDX-License-Identifier: BSD-3-Clause
// Fixture files for the fuzz targets, made once per process with plain HDF5
// calls in a fresh temporary folder.
#ifndef KOVIX_FUZZ_FIXTURE_HPP
#define KOVIX_FUZZ_FIXTURE_HPP

#include <hdf5.h>

#include <cmath>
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
        // The blocks' single element lies past the larger block, so that
        // the first block of the selection is a larger one.
        const hsize_t start[] = {1, 1, 1}, count[] = {2, 3, 2}, last_a[] = {5, 6},
                      last_cube[] = {2, 3, 4}, one[] = {1, 1, 1}, points[] = {5, 6, 0, 0, 2, 3};
        if (i == 0 || i == 3) {
            H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
            H5Sselect_hyperslab(space, H5S_SELECT_OR, i == 0 ? last_a : last_cube, nullptr, one,
                                nullptr);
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

// What the fixture stores at row-major position `i` of a dataset of
// make_source(): i in /g/a, i / 2 in /g/line, -i in /g/s/cube. False for any
// other path.
inline bool source_value(const std::string &path, std::uint64_t i, double &v)
{
    if (path == "/g/a" && i < 42) v = static_cast<double>(i);
    else if (path == "/g/line" && i < 50) v = i * 0.5;
    else if (path == "/g/s/cube" && i < 60) v = -static_cast<double>(i);
    else return false;
    return true;
}

inline bool numeric_dataset(const std::string &path)
{
    double v;
    return source_value(path, 0, v);
}

// A fixture value as HDF5 converts it to an integer type of `bits` bits:
// toward zero, and clipped to the type's range (the fixture's values are all
// far inside the range of a double).
inline double as_integer(double v, bool is_signed, int bits)
{
    double lo = is_signed ? -std::ldexp(1.0, bits - 1) : 0.0;
    double hi = is_signed ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    v = std::trunc(v);
    return v < lo ? lo : v > hi ? hi : v;
}

// The value that reading a fixture value as `type` gives, as a double.
inline double as_type(double v, hid_t type)
{
    if (H5Tget_class(type) == H5T_FLOAT) return v;
    return as_integer(v, H5Tget_sign(type) == H5T_SGN_2, static_cast<int>(8 * H5Tget_size(type)));
}

// One element of `type` at `p`, as a double (the fixture's types only).
inline double element(const void *p, hid_t type)
{
    if (H5Tequal(type, H5T_NATIVE_DOUBLE) > 0) return *static_cast<const double *>(p);
    if (H5Tequal(type, H5T_NATIVE_INT) > 0) return *static_cast<const int *>(p);
    if (H5Tequal(type, H5T_NATIVE_SHORT) > 0) return *static_cast<const short *>(p);
    if (H5Tequal(type, H5T_NATIVE_UINT8) > 0) return *static_cast<const std::uint8_t *>(p);
    std::abort();
}

// A dataset-region reference as plain HDF5 resolves it: the dataset's path
// and extent, the kind of selection, the first hyperslab block (2 x rank
// corners) or point (rank coordinates), the number of blocks or points, and
// the row-major positions of the selected elements in the order that a read
// delivers them (the list's order for points, row-major otherwise).
struct Region {
    std::string path;
    std::vector<hsize_t> dims;
    H5S_sel_type sel = H5S_SEL_ERROR;
    std::vector<hsize_t> first;
    hsize_t count = 0;
    std::vector<std::uint64_t> elements;
};

inline bool resolve(hid_t file, const hdset_reg_ref_t *ref, Region &r)
{
    hid_t dset = -1, space = -1;
    H5E_BEGIN_TRY
    {
        dset = H5Rdereference2(file, H5P_DEFAULT, H5R_DATASET_REGION, ref);
        if (dset >= 0) space = H5Rget_region(dset, H5R_DATASET_REGION, ref);
    }
    H5E_END_TRY;
    bool ok = dset >= 0 && space >= 0;
    if (ok) {
        char name[256] = "";
        H5Iget_name(dset, name, sizeof name);
        r.path = name;
        int rank = H5Sget_simple_extent_ndims(space);
        r.dims.assign(rank > 0 ? rank : 0, 0);
        H5Sget_simple_extent_dims(space, r.dims.data(), nullptr);
        r.sel = H5Sget_select_type(space);
        std::uint64_t total = 1;
        for (hsize_t d : r.dims) total *= d;
        std::vector<hsize_t> blocks;
        if (r.sel == H5S_SEL_POINTS) {
            r.count = static_cast<hsize_t>(H5Sget_select_elem_npoints(space));
            std::vector<hsize_t> points(r.count * rank);
            H5Sget_select_elem_pointlist(space, 0, r.count, points.data());
            for (hsize_t p = 0; p < r.count; ++p) {
                std::uint64_t at = 0;
                for (int d = 0; d < rank; ++d) at = at * r.dims[d] + points[p * rank + d];
                r.elements.push_back(at);
            }
            r.first.assign(points.begin(), points.begin() + (r.count ? rank : 0));
        } else if (r.sel == H5S_SEL_HYPERSLABS) {
            r.count = static_cast<hsize_t>(H5Sget_select_hyper_nblocks(space));
            blocks.resize(r.count * 2 * rank);
            H5Sget_select_hyper_blocklist(space, 0, r.count, blocks.data());
            r.first.assign(blocks.begin(), blocks.begin() + (r.count ? 2 * rank : 0));
        }
        if (r.sel == H5S_SEL_ALL || r.sel == H5S_SEL_HYPERSLABS) {
            std::vector<hsize_t> at(rank);
            for (std::uint64_t i = 0; i < total; ++i) {
                std::uint64_t rest = i;
                for (int d = rank - 1; d >= 0; --d) {
                    at[d] = rest % r.dims[d];
                    rest /= r.dims[d];
                }
                bool in = r.sel == H5S_SEL_ALL;
                for (hsize_t b = 0; b < r.count && !in; ++b) {
                    const hsize_t *lo = &blocks[b * 2 * rank], *hi = lo + rank;
                    bool inside = true;
                    for (int d = 0; d < rank; ++d) inside = inside && lo[d] <= at[d] && at[d] <= hi[d];
                    in = inside;
                }
                if (in) r.elements.push_back(i);
            }
        }
    }
    if (space >= 0) H5Sclose(space);
    if (dset >= 0) H5Dclose(dset);
    return ok;
}

// The row-major positions, in a dataset of `dims`, of the elements of the
// block between two corners, in row-major order of the block.
inline std::vector<std::uint64_t> block_positions(const std::vector<hsize_t> &dims,
                                                  const hsize_t *corners)
{
    const std::size_t rank = dims.size();
    std::vector<std::uint64_t> out;
    std::vector<hsize_t> at(corners, corners + rank);
    for (;;) {
        std::uint64_t p = 0;
        for (std::size_t d = 0; d < rank; ++d) p = p * dims[d] + at[d];
        out.push_back(p);
        std::size_t d = rank;
        while (d > 0 && at[d - 1] == corners[rank + d - 1]) {
            at[d - 1] = corners[d - 1];
            --d;
        }
        if (d == 0) return out;
        ++at[d - 1];
    }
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
