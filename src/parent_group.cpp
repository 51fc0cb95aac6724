#include "parent_group.hpp"

#include <cstring>

namespace kovix {

bool copy_parent_part(const char *path, Buffer<char> &parent) noexcept
{
    if (!path) path = "";
    const char *slash = std::strrchr(path, '/');
    std::size_t length = slash && slash != path ? static_cast<std::size_t>(slash - path) : 1;
    if (!parent.allocate(length + 1)) return false;
    std::size_t available = std::strlen(path);
    std::memcpy(parent.data(), path, length < available ? length : available);
    parent[length < available ? length : available] = '\0';
    return true;
}

ParentGroup create_parent_group(hid_t loc, const char *parent, hid_t lcpl) noexcept
{
    if (std::strlen(parent) <= 1 || H5Lexists(loc, parent, H5P_DEFAULT) == 1)
        return ParentGroup::ready;
    hid_t group = H5Gcreate2(loc, parent, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    if (group < 0) return ParentGroup::create_failed;
    if (H5Gclose(group) < 0) return ParentGroup::close_failed;
    return ParentGroup::ready;
}

hid_t intermediate_group_lcpl() noexcept
{
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    return lcpl;
}

}  // namespace kovix
