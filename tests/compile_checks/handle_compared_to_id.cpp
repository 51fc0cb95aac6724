// SPDX-License-Identifier: BSD-3-Clause
// Nor a handle with a raw identifier.
#include <kovix.hpp>

bool same(const kovix::handle &h, hid_t f)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    return h.get() == f;
#else
    return h == f;
#endif
}
