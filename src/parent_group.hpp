// SPDX-License-Identifier: BSD-3-Clause
// The parent group of a destination path, made by every function that
// creates a destination dataset. The helper reports what failed; each
// function reports it in its own words.
#ifndef KOVIX_PARENT_GROUP_HPP
#define KOVIX_PARENT_GROUP_HPP

#include "frame.hpp"

namespace kovix {

enum class ParentGroup { ready, alloc_failed, create_failed, close_failed };

// What one function reports for each failure of make_parent_group().
struct ParentGroupMessages {
    const char *alloc_failed;
    const char *create_failed;
    const char *close_failed;
};

// Copies the parent part of `path` into `parent` (the characters before the
// last '/', at least one: "/g1/g2/data" gives "/g1/g2", "/data" gives "/",
// "data" gives "d"), sets `lcpl` to a link-creation list with
// intermediate-group creation on, and creates the parent part as a group,
// with every missing intermediate group, when it is longer than one
// character and H5Lexists() does not report it. A one-character parent part
// is never created. `parent` is freed again on success; `lcpl` stays open
// for the function to close where its own sequence does.
ParentGroup make_parent_group(hid_t loc, const char *path, Buffer<char> &parent, Id &lcpl) noexcept;

// Pushes the record of a failed make_parent_group() and returns -1.
herr_t fail_parent_group(Call &call, ParentGroup what, const ParentGroupMessages &messages,
                         const char *file, unsigned line) noexcept;

}  // namespace kovix

#define KOVIX_FAIL_PARENT_GROUP(call, what, messages) \
    kovix::fail_parent_group((call), (what), (messages), __FILE__, __LINE__)

#endif
