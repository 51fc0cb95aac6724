// SPDX-License-Identifier: BSD-3-Clause
// kovix/stored_references.hpp: datasets of references of HDF5 1.12 and
// later (H5T_STD_REF), written and read as kovix::reference.
#ifndef KOVIX_STORED_REFERENCES_HPP
#define KOVIX_STORED_REFERENCES_HPP

#include <kovix/bits/mpio.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/reference.hpp>
#include <kovix/references_io.hpp>
#include <kovix/values.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kovix {

#if KOVIX_HAS_NEW_REFERENCES

namespace detail {

// Through MPI-IO HDF5 accepts writes of H5T_STD_REF and, when the ranks
// write different references, silently keeps one rank's in every element:
// such writes are refused before anything is created, by whichever ranks
// make the call.
inline void refuse_parallel_write(const site &at, hid_t loc)
{
    if (through_mpio(loc))
        invalid(at.operation, "references of HDF5 1.12 and later cannot be written through MPI-IO: HDF5 keeps "
                              "one rank's reference in every element");
}

// The kinds of stored reference that HDF5 converts soundly into H5R_ref_t.
inline bool converts_to_new(hid_t type) noexcept
{
    return H5Tequal(type, H5T_STD_REF) > 0 || H5Tequal(type, H5T_STD_REF_DSETREG) > 0 ||
           H5Tequal(type, H5T_STD_REF_OBJ) > 0;
}

inline std::vector<reference> read_new_references(const site &at, hid_t loc, const std::string &path)
{
    handle dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (!dset) hdf5_failed(at, "H5Dopen2");
    handle type(H5Dget_type(dset)), space(H5Dget_space(dset));
    if (!type || !converts_to_new(type))
        invalid(at.operation, path + " does not hold references (H5T_STD_REF, H5T_STD_REF_DSETREG or "
                                     "H5T_STD_REF_OBJ)");
    hssize_t n = space ? H5Sget_simple_extent_npoints(space) : -1;
    if (n < 0) hdf5_failed(at, "H5Sget_simple_extent_npoints");
    // Zeroed first: HDF5 leaves the last bytes of each reference unset, and
    // after a failed read every slot that holds one is destroyed.
    std::vector<H5R_ref_t> raw(static_cast<std::size_t>(n));
    if (!raw.empty()) std::memset(raw.data(), 0, raw.size() * sizeof(H5R_ref_t));
    std::vector<reference> refs;
    refs.reserve(raw.size());
    if (!raw.empty() && H5Dread(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()) < 0) {
        std::vector<record> records = take_default_stack();
        for (const H5R_ref_t &r : raw) reference gone = reference::adopt(r);
        throw error(at.operation, "H5Dread", std::move(records), at.where);
    }
    for (const H5R_ref_t &r : raw) refs.push_back(reference::adopt(r, dset));
    return refs;
}

}  // namespace detail

/// Stores @p refs in the one-dimensional dataset at @p path, of
/// H5T_STD_REF: creates it (with its missing parent groups) when absent, or
/// writes into an existing dataset of that type and of refs.size()
/// elements. Empty references are stored as null references.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @param refs  the references, which stay unchanged.
/// @throws kovix::invalid_argument, before anything is written, for an
///         existing dataset of another type (an old kind's, into which
///         HDF5 would store unusable data) or size, and for a file opened
///         through MPI-IO; kovix::error (naming the HDF5 call) when HDF5
///         fails.
///
/// A template only so that `write_references(loc, path, {})` stays the
/// region_ref form.
template <class Ref, std::enable_if_t<std::is_same_v<Ref, reference>, int> = 0>
void write_references(hid_t loc, std::string_view path, const std::vector<Ref> &refs)
{
    std::string p(path);
    detail::site at{"kovix::write_references", p};
    detail::silence quiet;
    detail::refuse_parallel_write(at, loc);
    handle dset = detail::references_destination(at, loc, p, H5T_STD_REF, "references of HDF5 1.12 and later",
                                                 refs.size());
    std::vector<H5R_ref_t> raw = detail::borrowed(refs);
    if (!refs.empty() && H5Dwrite(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()) < 0)
        detail::hdf5_failed(at, "H5Dwrite");
}

#endif  // KOVIX_HAS_NEW_REFERENCES

/// The references stored in the dataset at @p path, in row-major order of
/// the dataset, as @p Ref: kovix::region_ref for a dataset of
/// H5T_STD_REF_DSETREG (as read_references(loc, path)), kovix::reference
/// (HDF5 1.12 and later) for one of H5T_STD_REF or of either old kind,
/// which HDF5 converts. Each kovix::reference remembers the dataset's file;
/// null references come back empty.
/// @tparam Ref  kovix::region_ref or kovix::reference.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @return the references.
/// @throws kovix::invalid_argument for a dataset of another type (for
///         kovix::region_ref, one of H5T_STD_REF too, whose references HDF5
///         would hand over as raw bytes); kovix::error when HDF5 fails.
template <class Ref>
[[nodiscard]] std::vector<Ref> read_references(hid_t loc, std::string_view path)
{
    static_assert(detail::reference_kind_v<Ref>,
                  "kovix::read_references reads kovix::region_ref or kovix::reference");
    if constexpr (std::is_same_v<Ref, region_ref>) {
        return read_references(loc, path);
    } else {
#if KOVIX_HAS_NEW_REFERENCES
        std::string p(path);
        detail::site at{"kovix::read_references", p};
        detail::silence quiet;
        return detail::read_new_references(at, loc, p);
#else
        detail::require_new_references<Ref>();
        return {};
#endif
    }
}

}  // namespace kovix

#endif  // KOVIX_STORED_REFERENCES_HPP
