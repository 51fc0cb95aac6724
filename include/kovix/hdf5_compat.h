/* SPDX-License-Identifier: BSD-3-Clause */
/* What differs between HDF5 builds for the code that kovix.hpp, the library
 * and the Fortran binding's C stubs share; in C, so that the stubs can
 * include it, and installed with kovix.hpp, which cannot include the
 * library's src/hdf5_compat.hpp. No part of the API. */
#ifndef KOVIX_HDF5_COMPAT_H
#define KOVIX_HDF5_COMPAT_H

#include <hdf5.h>

/* The calling thread's automatic-printing setting, saved and put back
 * through the interface that set it: H5Eget_auto2 fails (and prints through
 * the v1 printer) when the caller set its printer with H5Eset_auto1. An HDF5
 * built without its deprecated symbols has the v2 interface only. */
typedef struct {
    unsigned is_v2;
    H5E_auto2_t func2;
#ifndef H5_NO_DEPRECATED_SYMBOLS
    H5E_auto1_t func1;
#endif
    void *data;
} kovix_auto_printing;

static inline kovix_auto_printing kovix_save_auto_printing(void)
{
    kovix_auto_printing saved;
    saved.is_v2 = 1;
    saved.func2 = NULL;
    saved.data = NULL;
#ifndef H5_NO_DEPRECATED_SYMBOLS
    saved.func1 = NULL;
    if (H5Eauto_is_v2(H5E_DEFAULT, &saved.is_v2) >= 0 && !saved.is_v2) {
        H5Eget_auto1(&saved.func1, &saved.data);
        return saved;
    }
    saved.is_v2 = 1;
#endif
    H5Eget_auto2(H5E_DEFAULT, &saved.func2, &saved.data);
    return saved;
}

static inline void kovix_restore_auto_printing(const kovix_auto_printing *saved)
{
#ifndef H5_NO_DEPRECATED_SYMBOLS
    if (!saved->is_v2) {
        H5Eset_auto1(saved->func1, saved->data);
        return;
    }
#endif
    H5Eset_auto2(H5E_DEFAULT, saved->func2, saved->data);
}

#endif
