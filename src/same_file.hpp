// SPDX-License-Identifier: BSD-3-Clause
// Whether two file names lead to one file.
#ifndef KOVIX_SAME_FILE_HPP
#define KOVIX_SAME_FILE_HPP

#include "frame.hpp"

#include <hdf5.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kovix {

// Compared as the file system sees them (device and inode), since names may
// be relative or links. A name that does not exist (a destination still to
// be created) names another file than any.
inline bool same_file(const char *a, const char *b) noexcept
{
    if (!a || !b) return false;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Whether a file that this process holds open, among those that `pick`
// takes (given each one's identifier), is the file named `name`. Nothing is
// found where HDF5 cannot list them.
template <class Pick>
bool held_open_as(const char *name, Pick pick) noexcept
{
    if (!name) return false;
    ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
    if (count <= 0) return false;
    // The identifiers are HDF5's own list, not new references: not closed.
    std::size_t bytes = 0;
    if (!mul_size(sizeof(hid_t), static_cast<std::size_t>(count), bytes)) return false;
    auto *files = static_cast<hid_t *>(allocate(bytes));
    if (!files) return false;
    ssize_t listed = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, static_cast<size_t>(count), files);
    bool found = false;
    for (ssize_t i = 0; !found && i < listed; ++i) {
        if (!pick(files[i])) continue;
        char held[4096];
        ssize_t length = H5Fget_name(files[i], held, sizeof held);
        found = length > 0 && static_cast<std::size_t>(length) < sizeof held && same_file(held, name);
    }
    std::free(files);
    return found;
}

}  // namespace kovix

#endif
