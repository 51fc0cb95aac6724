// SPDX-License-Identifier: BSD-3-Clause
// kovix/references_io.hpp: storing region references in a dataset and
// loading them again.
#ifndef KOVIX_REFERENCES_IO_HPP
#define KOVIX_REFERENCES_IO_HPP

#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kovix {
namespace detail {

// The dataset of references at `path` and its element count, refused
// unless its type is `file_type` (`holds` says what that type holds).
inline handle open_references(const site &at, hid_t loc, const std::string &path, hid_t file_type,
                              const char *holds, std::size_t &count)
{
    handle dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (!dset) hdf5_failed(at, "H5Dopen2");
    handle type(H5Dget_type(dset)), space(H5Dget_space(dset));
    if (!type || H5Tequal(type, file_type) <= 0) invalid(at.operation, path + " does not hold " + holds);
    hssize_t n = space ? H5Sget_simple_extent_npoints(space) : -1;
    if (n < 0) hdf5_failed(at, "H5Sget_simple_extent_npoints");
    count = static_cast<std::size_t>(n);
    return dset;
}

// The dataset into which `n` references of `file_type` are written: the
// existing one at `path`, of that type and size, or a new one-dimensional
// one (with its missing parent groups).
inline handle references_destination(const site &at, hid_t loc, const std::string &path, hid_t file_type,
                                     const char *holds, std::size_t n)
{
    if (H5Lexists(loc, path.c_str(), H5P_DEFAULT) > 0) {
        std::size_t held = 0;
        handle dset = open_references(at, loc, path, file_type, holds, held);
        if (held != n)
            invalid(at.operation, path + " holds " + std::to_string(held) + " references, " + std::to_string(n) +
                                      " were given");
        return dset;
    }
    hsize_t extent = n;
    handle space(H5Screate_simple(1, &extent, nullptr));
    if (!space) hdf5_failed(at, "H5Screate_simple");
    handle lcpl(H5Pcreate(H5P_LINK_CREATE));
    if (!lcpl) hdf5_failed(at, "H5Pcreate");
    if (H5Pset_create_intermediate_group(lcpl, 1) < 0) hdf5_failed(at, "H5Pset_create_intermediate_group");
    handle dset(H5Dcreate2(loc, path.c_str(), file_type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT));
    if (!dset) hdf5_failed(at, "H5Dcreate2");
    return dset;
}

}  // namespace detail

/// Stores @p refs in the one-dimensional dataset at @p path: creates it (of
/// H5T_STD_REF_DSETREG, with its missing parent groups) when absent, or
/// writes into an existing dataset of that type and of refs.size()
/// elements.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @param refs  the references.
/// @throws kovix::invalid_argument for an existing dataset of another type
///         or size; kovix::error (naming the HDF5 call) when HDF5 fails.
inline void write_references(hid_t loc, std::string_view path, const std::vector<region_ref> &refs)
{
    std::string p(path);
    detail::site at{"kovix::write_references", p};
    detail::silence quiet;
    handle dset = detail::references_destination(at, loc, p, H5T_STD_REF_DSETREG, "region references",
                                                 refs.size());
    if (!refs.empty() &&
        H5Dwrite(dset, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, detail::ref_array(refs.data())) < 0)
        detail::hdf5_failed(at, "H5Dwrite");
}

/// The region references stored in the dataset at @p path (of
/// H5T_STD_REF_DSETREG, as create_ref_to_all() with H5R_DATASET_REGION and
/// h5py write them), in
/// row-major order of the dataset.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @return the references.
/// @throws kovix::invalid_argument for a dataset of another type;
///         kovix::error (naming the HDF5 call) when HDF5 fails.
[[nodiscard]] inline std::vector<region_ref> read_references(hid_t loc, std::string_view path)
{
    std::string p(path);
    detail::site at{"kovix::read_references", p};
    detail::silence quiet;
    std::size_t n = 0;
    handle dset = detail::open_references(at, loc, p, H5T_STD_REF_DSETREG, "region references", n);
    std::vector<region_ref> refs(n);
    if (n > 0 && H5Dread(dset, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
        detail::hdf5_failed(at, "H5Dread");
    return refs;
}

}  // namespace kovix

#endif  // KOVIX_REFERENCES_IO_HPP
