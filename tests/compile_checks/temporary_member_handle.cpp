// SPDX-License-Identifier: BSD-3-Clause
// The identifier of a handle inside a temporary result would be closed
// before use: no conversion to hid_t from it.
#include <kovix.hpp>

hid_t type_of(hid_t file, const kovix::region_ref &ref)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    return kovix::describe(file, ref).type.get();  // explicit: the caller asked for it
#else
    return kovix::describe(file, ref).type;
#endif
}
