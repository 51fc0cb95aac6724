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
    handle dset;
    if (H5Lexists(loc, p.c_str(), H5P_DEFAULT) > 0) {
        dset.reset(H5Dopen2(loc, p.c_str(), H5P_DEFAULT));
        if (!dset) detail::hdf5_failed(at, "H5Dopen2");
        handle type(H5Dget_type(dset)), space(H5Dget_space(dset));
        if (!type || H5Tequal(type, H5T_STD_REF_DSETREG) <= 0)
            detail::invalid(at.operation, p + " exists and does not hold region references");
        hssize_t n = space ? H5Sget_simple_extent_npoints(space) : -1;
        if (n < 0 || static_cast<std::size_t>(n) != refs.size())
            detail::invalid(at.operation, p + " holds " + std::to_string(n) + " references, " +
                                              std::to_string(refs.size()) + " were given");
    } else {
        hsize_t n = refs.size();
        handle space(H5Screate_simple(1, &n, nullptr));
        if (!space) detail::hdf5_failed(at, "H5Screate_simple");
        handle lcpl(H5Pcreate(H5P_LINK_CREATE));
        if (!lcpl) detail::hdf5_failed(at, "H5Pcreate");
        if (H5Pset_create_intermediate_group(lcpl, 1) < 0)
            detail::hdf5_failed(at, "H5Pset_create_intermediate_group");
        dset.reset(H5Dcreate2(loc, p.c_str(), H5T_STD_REF_DSETREG, space, lcpl, H5P_DEFAULT, H5P_DEFAULT));
        if (!dset) detail::hdf5_failed(at, "H5Dcreate2");
    }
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
    handle dset(H5Dopen2(loc, p.c_str(), H5P_DEFAULT));
    if (!dset) detail::hdf5_failed(at, "H5Dopen2");
    handle type(H5Dget_type(dset)), space(H5Dget_space(dset));
    if (!type || H5Tequal(type, H5T_STD_REF_DSETREG) <= 0)
        detail::invalid(at.operation, p + " does not hold region references");
    hssize_t n = space ? H5Sget_simple_extent_npoints(space) : -1;
    if (n < 0) detail::hdf5_failed(at, "H5Sget_simple_extent_npoints");
    std::vector<region_ref> refs(static_cast<std::size_t>(n));
    if (n > 0 && H5Dread(dset, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
        detail::hdf5_failed(at, "H5Dread");
    return refs;
}

}  // namespace kovix

#endif  // KOVIX_REFERENCES_IO_HPP
