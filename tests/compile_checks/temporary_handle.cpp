// SPDX-License-Identifier: BSD-3-Clause
// A temporary handle closes its identifier at the end of the statement: no
// conversion to hid_t from it.
#include <kovix.hpp>

hid_t open_it(const char *name)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    kovix::handle file(H5Fopen(name, H5F_ACC_RDONLY, H5P_DEFAULT));
    hid_t raw = file;  // an lvalue converts
    return H5Iis_valid(raw) > 0 ? file.release() : H5I_INVALID_HID;
#else
    hid_t raw = kovix::handle(H5Fopen(name, H5F_ACC_RDONLY, H5P_DEFAULT));
    return raw;
#endif
}
