// SPDX-License-Identifier: BSD-3-Clause
#include "parent_group.hpp"

#include <cstring>

namespace kovix {

namespace {

bool copy_parent_part(const char *path, Buffer<char> &parent) noexcept
{
    if (!path) path = "";
    const char *slash = std::strrchr(path, '/');
    // For "/g1/data" the last slash is at index 3, which gives "/g1"; a slash at index 0, or none,
    // gives length 1.
    std::size_t length = slash && slash != path ? static_cast<std::size_t>(slash - path) : 1;
    if (!parent.allocate(length + 1)) return false;
    std::size_t available = std::strlen(path);
    // An empty or null path has length 1 here but no characters, so nothing is copied and parent
    // becomes an empty string, for which no group is made.
    std::size_t copied = length < available ? length : available;
    std::memcpy(parent.data(), path, copied);
    parent[copied] = '\0';
    return true;
}

}  // namespace

ParentGroup make_parent_group(hid_t loc, const char *path, Buffer<char> &parent, Id &lcpl) noexcept
{
    if (!copy_parent_part(path, parent)) return ParentGroup::alloc_failed;
    // The list is made whether or not a group is needed; whether turning
    // intermediate-group creation on worked shows when the group is created.
    lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    // H5Lexists() returns 0 when only the last link is missing but fails when an earlier one is;
    // testing for anything but 1 sends both cases to creation.
    if (std::strlen(parent.data()) > 1 && H5Lexists(loc, parent.data(), H5P_DEFAULT) != 1) {
        hid_t group = H5Gcreate2(loc, parent.data(), lcpl, H5P_DEFAULT, H5P_DEFAULT);
        if (group < 0) return ParentGroup::create_failed;
        // The group has already been created when this close fails.
        if (H5Gclose(group) < 0) return ParentGroup::close_failed;
    }
    parent.free();
    return ParentGroup::ready;
}

herr_t fail_parent_group(Call &call, ParentGroup what, const ParentGroupMessages &messages,
                         const char *file, unsigned line) noexcept
{
    switch (what) {
    case ParentGroup::alloc_failed:
        return call.fail(file, line, H5E_CANTALLOC, messages.alloc_failed);
    case ParentGroup::create_failed:
        return call.fail(file, line, H5E_CANTOPENOBJ, messages.create_failed);
    // ready would be reported as a close failure too, so call this only after a failure.
    case ParentGroup::close_failed:
    default:
        return call.fail(file, line, H5E_CLOSEERROR, messages.close_failed);
    }
}

}  // namespace kovix
