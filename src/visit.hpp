// SPDX-License-Identifier: BSD-3-Clause
// What the link visits that store references need, for either kind of
// reference: the caller's enumeration values as integers, whether the
// visited group lies in the location's own file, and the visit's callback.
#ifndef KOVIX_VISIT_HPP
#define KOVIX_VISIT_HPP

#include "hdf5_compat.hpp"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kovix {

// The value that a caller passed for an enumeration, as an integer: a C
// caller may pass any int, and loading one that no enumerator covers as the
// C++ enumeration is undefined.
template <class Enum>
inline int enum_value(const Enum &value) noexcept
{
    static_assert(sizeof(Enum) == sizeof(int), "enumerations of int size expected");
    int out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Whether `group_path` leads to a group of `loc`'s own file, whose number
// it stores. Values of the index type and order that no enumerator covers
// count as a visit that cannot be made, which is what HDF5 says of them.
inline bool visit_in_own_file(hid_t loc, const char *group_path, int idx_type, int order,
                       unsigned long &fileno) noexcept
{
    if (idx_type < H5_INDEX_UNKNOWN || idx_type > H5_INDEX_N || order < H5_ITER_UNKNOWN ||
        order > H5_ITER_N)
        return false;
    kovix::compat::object_basics own, group;
    if (kovix::compat::object_info(loc, own) < 0) return false;
    fileno = own.fileno;
    // A group that cannot be reached is left to the visit to report.
    return kovix::compat::object_info_by_name(loc, group_path, group) < 0 ||
           group.fileno == own.fileno;
}

// How a kind of reference is made by a visit: the caller's values of its
// region and object kinds, the bytes of each, and their makers (a region
// reference selecting the whole dataset, an object reference).
struct RefMaker {
    int region_kind;
    int object_kind;
    std::size_t region_size;
    std::size_t object_size;
    bool (*region)(hid_t group, const char *name, void *slot) noexcept;
    bool (*object)(hid_t group, const char *name, void *slot) noexcept;
};

// What one call shares with its link-visit callback, which gets it as the
// visit's data: the maker, the kind asked for (as the caller's integer),
// the number of the file whose objects the references may name, the number
// of matching links that the counting visit found, the reference buffer
// (null during the counting visit) and the next free slot of the filling
// visit.
struct RefToAllVisit {
    const RefMaker *maker = nullptr;
    int kind = H5R_BADTYPE;
    unsigned long fileno = 0;
    std::uint64_t found = 0;
    unsigned char *refs = nullptr;
    std::uint64_t next = 0;
};

// The dataset `name` of `group` with its whole extent selected, for `make`
// to make a region reference from; both closed again.
template <class Make>
bool whole_dataset(hid_t group, const char *name, Make make) noexcept
{
    hid_t dset = H5Dopen2(group, name, H5P_DEFAULT);
    if (dset < 0) return false;
    hid_t space = H5Dget_space(dset);
    bool made = space >= 0 && H5Sselect_all(space) >= 0 && make(space);
    bool closed = H5Dclose(dset) >= 0;
    if (space >= 0) closed = H5Sclose(space) >= 0 && closed;
    return made && closed;
}

// The link-visit operator of both visits. A link to an object of another
// file (an external link) is left out of both: a reference can only name an
// object of its own file. Only the basic fields of the object's information
// are read where HDF5 lets the caller choose: this runs once per visited
// link.
template <class LinkInfo>
herr_t ref_to_all_cb(hid_t group, const char *name, const LinkInfo *, void *op_data) noexcept
{
    RefToAllVisit &visit = *static_cast<RefToAllVisit *>(op_data);
    const RefMaker &maker = *visit.maker;
    kovix::compat::object_basics info;
    if (kovix::compat::object_info_by_name(group, name, info) < 0) return -1;
    if (info.fileno != visit.fileno) return 0;
    const bool region = visit.kind == maker.region_kind;
    if (region ? info.type != H5O_TYPE_DATASET : visit.kind != maker.object_kind) return 0;
    if (!visit.refs) {
        ++visit.found;
        return 0;
    }

    // The buffer holds the counting visit's number of slots, never more.
    if (visit.next >= visit.found) return -2;
    void *slot = visit.refs + (region ? maker.region_size : maker.object_size) * visit.next;
    if (!(region ? maker.region(group, name, slot) : maker.object(group, name, slot))) return -2;
    ++visit.next;
    return 0;
}

}  // namespace kovix

#endif
