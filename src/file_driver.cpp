// SPDX-License-Identifier: BSD-3-Clause
// Files accessed through MPI-IO (see file_driver.hpp).
#include "file_driver.hpp"

#include "frame.hpp"

#ifdef H5_HAVE_PARALLEL
#include "same_file.hpp"

#include <kovix/bits/mpio.hpp>

#include <cstdlib>
#endif

namespace kovix {

#ifndef H5_HAVE_PARALLEL

bool through_mpio(hid_t) noexcept { return false; }
bool open_through_mpio(const char *) noexcept { return false; }
bool mpio_cannot_write(hid_t) noexcept { return false; }

#else

namespace {

bool holds_variable_string(hid_t type) noexcept
{
    switch (H5Tget_class(type)) {
    case H5T_STRING: return H5Tis_variable_str(type) > 0;
    case H5T_ARRAY: {
        hid_t base = H5Tget_super(type);
        if (base < 0) return false;
        bool found = holds_variable_string(base);
        H5Tclose(base);
        return found;
    }
    case H5T_COMPOUND: {
        int members = H5Tget_nmembers(type);
        bool found = false;
        for (int i = 0; !found && i < members; ++i) {
            hid_t member = H5Tget_member_type(type, static_cast<unsigned>(i));
            if (member < 0) continue;
            found = holds_variable_string(member);
            H5Tclose(member);
        }
        return found;
    }
    default: return false;
    }
}

}  // namespace

bool through_mpio(hid_t loc) noexcept { return detail::through_mpio(loc); }

bool open_through_mpio(const char *file_name) noexcept
{
    if (!file_name) return false;
    ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
    if (count <= 0) return false;
    // The identifiers are HDF5's own list, not new references: not closed.
    std::size_t bytes = 0;
    if (!mul_size(sizeof(hid_t), static_cast<std::size_t>(count), bytes)) return false;
    hid_t *files = static_cast<hid_t *>(allocate(bytes));
    if (!files) return false;
    ssize_t listed = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, static_cast<size_t>(count), files);
    bool found = false;
    for (ssize_t i = 0; !found && i < listed; ++i) {
        if (!detail::file_uses_mpio(files[i])) continue;
        char name[4096];
        ssize_t length = H5Fget_name(files[i], name, sizeof name);
        found = length > 0 && static_cast<size_t>(length) < sizeof name && same_file(name, file_name);
    }
    std::free(files);
    return found;
}

bool mpio_cannot_write(hid_t type) noexcept
{
    return H5Tdetect_class(type, H5T_REFERENCE) > 0 || H5Tdetect_class(type, H5T_VLEN) > 0 ||
           holds_variable_string(type);
}

#endif

}  // namespace kovix
