// The parent group of a destination path, shared by every function that
// creates a destination dataset. The helpers report what failed; the
// exported function pushes its own message.
#ifndef KOVIX_PARENT_GROUP_HPP
#define KOVIX_PARENT_GROUP_HPP

#include "frame.hpp"

namespace kovix {

// Copies the parent part of `path` into `parent`: the characters before the
// last '/', at least one ("/g1/g2/data" gives "/g1/g2", "/data" gives "/",
// "data" gives "d"). False when the buffer cannot be allocated.
bool copy_parent_part(const char *path, Buffer<char> &parent) noexcept;

enum class ParentGroup { ready, create_failed, close_failed };

// Creates `parent` as a group, with every missing intermediate group (through
// `lcpl`, a link-creation list with intermediate-group creation on), when it
// is longer than one character and H5Lexists() does not report it. A
// one-character parent part is never created.
ParentGroup create_parent_group(hid_t loc, const char *parent, hid_t lcpl) noexcept;

// A link-creation property list with intermediate-group creation on; the
// result of turning it on is not examined.
hid_t intermediate_group_lcpl() noexcept;

}  // namespace kovix

#endif
