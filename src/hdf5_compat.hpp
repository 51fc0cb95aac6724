// The one place where the library's code meets differences between HDF5
// versions (1.10, 1.12/1.14, 2.x). Everything else calls these helpers.
#pragma once

#include <hdf5.h>
#include <kovix/hdf5_compat.h>

namespace kovix::compat {

// The caller's automatic-printing setting: shared with kovix.hpp and the
// Fortran binding, so it lives in the installed <kovix/hdf5_compat.h>.
using auto_printing = kovix_auto_printing;
inline auto_printing save_auto_printing() noexcept { return kovix_save_auto_printing(); }
inline void restore_auto_printing(const auto_printing *saved) noexcept { kovix_restore_auto_printing(saved); }

// What the library needs to know of an object: its type and the number of
// the file it lives in (objects reached through an external link live in
// another file than the link).
struct object_basics {
    H5O_type_t type = H5O_TYPE_UNKNOWN;
    unsigned long fileno = 0;
};

// Basic information of the object that `name` leads to from `loc`. Only the
// basic fields are asked for where HDF5 lets the caller choose: this runs
// once per visited link.
inline herr_t object_info_by_name(hid_t loc, const char *name, object_basics &out) noexcept
{
#if H5_VERSION_GE(1, 12, 0)
    H5O_info2_t info;
    if (H5Oget_info_by_name3(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
#elif H5_VERSION_GE(1, 10, 3)
    H5O_info_t info;
    if (H5Oget_info_by_name2(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
#else
    H5O_info_t info;
    if (H5Oget_info_by_name(loc, name, &info, H5P_DEFAULT) < 0) return -1;
#endif
    out.type = info.type;
    out.fileno = info.fileno;
    return 0;
}

// The same for an open object.
inline herr_t object_info(hid_t obj, object_basics &out) noexcept
{
#if H5_VERSION_GE(1, 12, 0)
    H5O_info2_t info;
    if (H5Oget_info3(obj, &info, H5O_INFO_BASIC) < 0) return -1;
#elif H5_VERSION_GE(1, 10, 3)
    H5O_info_t info;
    if (H5Oget_info2(obj, &info, H5O_INFO_BASIC) < 0) return -1;
#else
    H5O_info_t info;
    if (H5Oget_info(obj, &info) < 0) return -1;
#endif
    out.type = info.type;
    out.fileno = info.fileno;
    return 0;
}

// Frees what a read of variable-length data allocated inside `buf`.
inline herr_t reclaim(hid_t type, hid_t space, void *buf) noexcept
{
#if H5_VERSION_GE(1, 12, 0)
    return H5Treclaim(type, space, H5P_DEFAULT, buf);
#else
    return H5Dvlen_reclaim(type, space, H5P_DEFAULT, buf);
#endif
}

} // namespace kovix::compat
