// SPDX-License-Identifier: BSD-3-Clause
// Two handles are not compared through their identifiers by accident.
#include <kovix.hpp>

bool same(const kovix::handle &h, const kovix::handle &f)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    return h.get() == f.get();
#else
    return h == f;
#endif
}
