// SPDX-License-Identifier: BSD-3-Clause
#include "fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kt {

// Makes scratch folders, HDF5 files, datasets and region references for tests, and reports a
// failed creation, opening or write as std::runtime_error. Identifiers are held in H5Id, so an
// exception part way through still gives them back. The four reference builders share one path:
// each hands make_ref a function that sets a selection on the dataset's dataspace, and make_ref
// stores that selection in the reference.
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kovix-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and `pattern` names the
    // real folder only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code a failed removal is not thrown; an exception leaving a destructor would
    // end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

H5Id &H5Id::operator=(H5Id &&other) noexcept
{
    // Without this check a self-move would release the identifier and leave -1 behind.
    if (this != &other) {
        reset();
        id_ = other.id_;
        other.id_ = -1;
    }
    return *this;
}

void H5Id::reset()
{
    // The identifier may already have been closed through its raw value, so its validity is asked
    // first. Storing -1 afterwards makes a second reset do nothing.
    if (id_ >= 0 && H5Iis_valid(id_) > 0) H5Idec_ref(id_);
    id_ = -1;
}

H5Id create_file(const std::string &name)
{
    H5Id file(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (file < 0) throw std::runtime_error("cannot create " + name);
    return file;
}

H5Id open_file(const std::string &name, unsigned flags)
{
    H5Id file(H5Fopen(name.c_str(), flags, H5P_DEFAULT));
    if (file < 0) throw std::runtime_error("cannot open " + name);
    return file;
}

void write_dataset(hid_t loc, const std::string &path, const std::vector<hsize_t> &dims,
                   hid_t file_type, hid_t mem_type, const void *data)
{
    H5Id lcpl(H5Pcreate(H5P_LINK_CREATE));
    // Without this property H5Dcreate2 fails when a parent group in `path` is missing.
    H5Pset_create_intermediate_group(lcpl, 1);
    H5Id space(dims.empty() ? H5Screate(H5S_SCALAR)
                            : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
    H5Id dset(H5Dcreate2(loc, path.c_str(), file_type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT));
    if (dset < 0) throw std::runtime_error("cannot create dataset " + path);
    // Null `data` leaves the dataset created but unwritten.
    if (data && H5Dwrite(dset, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
        throw std::runtime_error("cannot write dataset " + path);
}

std::vector<int> iota_values(const std::vector<hsize_t> &dims, int first)
{
    // Starting from 1 gives empty `dims` one value, as a scalar needs; {2, 3} with `first` 10
    // gives 10 to 15.
    hsize_t n = 1;
    for (hsize_t d : dims) n *= d;
    std::vector<int> values(n);
    for (hsize_t i = 0; i < n; ++i) values[i] = first + static_cast<int>(i);
    return values;
}

std::vector<hsize_t> dataset_dims(hid_t loc, const std::string &path)
{
    H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (dset < 0) throw std::runtime_error("no dataset " + path);
    H5Id space(H5Dget_space(dset));
    int rank = H5Sget_simple_extent_ndims(space);
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank > 0 ? rank : 0));
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    return dims;
}

namespace {

// A region reference to `path` with the selection that `select` makes.
template <class Select>
RegionRef make_ref(hid_t file, const std::string &path, Select select)
{
    H5Id dset(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
    if (dset < 0) throw std::runtime_error("no dataset " + path);
    H5Id space(H5Dget_space(dset));
    if (select(space.get()) < 0) throw std::runtime_error("cannot select in " + path);
    RegionRef ref;
    if (H5Rcreate(ref.out(), file, path.c_str(), H5R_DATASET_REGION, space) < 0)
        throw std::runtime_error("cannot reference " + path);
    return ref;
}

}  // namespace

RegionRef block_ref(hid_t file, const std::string &path, const std::vector<Block> &blocks)
{
    return make_ref(file, path, [&](hid_t space) -> herr_t {
        bool first = true;
        for (const Block &b : blocks) {
            std::vector<hsize_t> count(b.start.size());
            // Both corners belong to the block, hence the 1: start 2 and end 4 give a count of 3.
            for (std::size_t d = 0; d < count.size(); ++d) count[d] = b.end[d] - b.start[d] + 1;
            // A new dataspace selects everything, so the first block must replace that selection
            // and later ones join it. An empty `blocks` therefore leaves the whole dataset
            // selected.
            if (H5Sselect_hyperslab(space, first ? H5S_SELECT_SET : H5S_SELECT_OR, b.start.data(),
                                    nullptr, count.data(), nullptr) < 0)
                return -1;
            first = false;
        }
        return 0;
    });
}

RegionRef points_ref(hid_t file, const std::string &path,
                           const std::vector<std::vector<hsize_t>> &points)
{
    return make_ref(file, path, [&](hid_t space) -> herr_t {
        std::vector<hsize_t> coords;
        // HDF5 takes the coordinates as one flat list but the number of points, not of
        // coordinates: {1,2} and {3,4} become 1,2,3,4 with a count of 2.
        for (const auto &p : points) coords.insert(coords.end(), p.begin(), p.end());
        return H5Sselect_elements(space, H5S_SELECT_SET, points.size(), coords.data());
    });
}

RegionRef all_ref(hid_t file, const std::string &path)
{
    return make_ref(file, path, [](hid_t space) { return H5Sselect_all(space); });
}

RegionRef none_ref(hid_t file, const std::string &path)
{
    return make_ref(file, path, [](hid_t space) { return H5Sselect_none(space); });
}

bool exists(hid_t loc, const std::string &path)
{
    // H5Lexists fails when an intermediate group is missing: walk the path.
    std::string prefix;
    std::size_t pos = 0;
    // For "/a/b" the prefixes are "", "/a" and "/a/b", the empty one being skipped. The path "/"
    // needs no lookup and gives true.
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        prefix = path.substr(0, next);
        pos = next + 1;
        if (prefix.empty() || prefix == "/") continue;
        H5E_auto2_t func;
        void *data;
        H5Eget_auto2(H5E_DEFAULT, &func, &data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        htri_t found = H5Lexists(loc, prefix.c_str(), H5P_DEFAULT);
        // The caller's error printer is put back before the result is looked at, so the early
        // return cannot leave printing switched off.
        H5Eset_auto2(H5E_DEFAULT, func, data);
        if (found <= 0) return false;
    }
    return true;
}

}  // namespace kt
