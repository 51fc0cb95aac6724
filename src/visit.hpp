// What both link visits that store references need: the caller's
// enumeration values as integers, and whether the visited group lies in the
// location's own file.
#ifndef KOVIX_VISIT_HPP
#define KOVIX_VISIT_HPP

#include "hdf5_compat.hpp"

#include <hdf5.h>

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

}  // namespace kovix

#endif
