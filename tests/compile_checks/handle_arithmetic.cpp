// SPDX-License-Identifier: BSD-3-Clause
// A handle is no number.
#include <kovix.hpp>

hid_t next(const kovix::handle &h)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    return h.get() + 1;
#else
    return h + 1;
#endif
}
