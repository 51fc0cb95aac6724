// SPDX-License-Identifier: BSD-3-Clause
// The one place where the library's code meets differences between HDF5
// versions (1.10, 1.12/1.14, 2.x). Everything else calls these helpers.
#pragma once

#include <hdf5.h>
#include <kovix/hdf5_compat.h>

#include <cstring>

// Whether kovix's own file driver for the targets of references into other
// files is built (src/ref_driver.*): its class (H5FD_class_t, H5FDdevelop.h)
// has the layout it is written for from 1.14 on, the same in 2.x (whose
// `bool` is 1.14's `hbool_t`); 1.12's differs, and there references into
// other files are reopened as HDF5 does.
#define KOVIX_HAVE_REF_DRIVER H5_VERSION_GE(1, 14, 0)

namespace kovix::compat {

// The caller's automatic-printing setting: shared with kovix.hpp and the
// Fortran binding, so it lives in the installed <kovix/hdf5_compat.h>.
using auto_printing = kovix_auto_printing;
inline auto_printing save_auto_printing() noexcept { return kovix_save_auto_printing(); }
inline void restore_auto_printing(const auto_printing *saved) noexcept { kovix_restore_auto_printing(saved); }

// What the library needs to know of an object: its type and the number of
// the file it lives in (objects reached through an external link live in
// another file than the link).
// `where` tells objects of one file apart: an address before 1.12, a token
// from then on.
struct object_basics {
    H5O_type_t type = H5O_TYPE_UNKNOWN;
    unsigned long fileno = 0;
#if H5_VERSION_GE(1, 12, 0)
    H5O_token_t where{};
#else
    haddr_t where = HADDR_UNDEF;
#endif
};

// Whether two sets of basics describe one object. Tokens of the native file
// format are the object's address and nothing else, so equal bytes are one
// object.
inline bool same_object(const object_basics &a, const object_basics &b) noexcept
{
    return a.fileno == b.fileno && std::memcmp(&a.where, &b.where, sizeof a.where) == 0;
}

// Basic information of the object that `name` leads to from `loc`. Only the
// basic fields are asked for where HDF5 lets the caller choose: this runs
// once per visited link.
inline herr_t object_info_by_name(hid_t loc, const char *name, object_basics &out) noexcept
{
#if H5_VERSION_GE(1, 12, 0)
    H5O_info2_t info;
    if (H5Oget_info_by_name3(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
    out.where = info.token;
#elif H5_VERSION_GE(1, 10, 3)
    H5O_info_t info;
    if (H5Oget_info_by_name2(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return -1;
    out.where = info.addr;
#else
    H5O_info_t info;
    if (H5Oget_info_by_name(loc, name, &info, H5P_DEFAULT) < 0) return -1;
    out.where = info.addr;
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
    out.where = info.token;
#elif H5_VERSION_GE(1, 10, 3)
    H5O_info_t info;
    if (H5Oget_info2(obj, &info, H5O_INFO_BASIC) < 0) return -1;
    out.where = info.addr;
#else
    H5O_info_t info;
    if (H5Oget_info(obj, &info) < 0) return -1;
    out.where = info.addr;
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

// Arranges for `notice` to run once when HDF5 closes (H5close(), MPI_Finalize
// in parallel HDF5, or HDF5's exit handler); false when that cannot be
// arranged. Each close ends the arrangement: it is made again after HDF5
// started afresh.
#if H5_VERSION_GE(1, 14, 0)
inline bool notice_library_close(void (*notice)()) noexcept
{
    return H5atclose([](void *ctx) { reinterpret_cast<void (*)()>(ctx)(); },
                     reinterpret_cast<void *>(notice)) >= 0;
}
#else
// No notice of its own before 1.14, but HDF5 unregisters every file driver
// when it closes and tells the driver so. This driver is registered for
// that alone: it opens no file (every callback refuses).
inline bool notice_library_close(void (*notice)()) noexcept
{
    static void (*armed)() = nullptr;
    armed = notice;
    H5FD_class_t cls{};
    cls.name = "kovix close notice";
    cls.maxaddr = HADDR_MAX;
    cls.terminate = []() -> herr_t {
        armed();
        return 0;
    };
    cls.open = [](const char *, unsigned, hid_t, haddr_t) -> H5FD_t * { return nullptr; };
    cls.close = [](H5FD_t *) -> herr_t { return -1; };
    cls.get_eoa = [](const H5FD_t *, H5FD_mem_t) -> haddr_t { return HADDR_UNDEF; };
    cls.set_eoa = [](H5FD_t *, H5FD_mem_t, haddr_t) -> herr_t { return -1; };
    cls.get_eof = [](const H5FD_t *, H5FD_mem_t) -> haddr_t { return HADDR_UNDEF; };
    cls.read = [](H5FD_t *, H5FD_mem_t, hid_t, haddr_t, size_t, void *) -> herr_t { return -1; };
    cls.write = [](H5FD_t *, H5FD_mem_t, hid_t, haddr_t, size_t, const void *) -> herr_t {
        return -1;
    };
    return H5FDregister(&cls) >= 0;
}
#endif

} // namespace kovix::compat
