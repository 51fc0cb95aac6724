/* The calling thread's automatic-printing setting, saved and put back through
 * the interface that set it: a printer installed with H5Eset_auto1 cannot be
 * read with H5Eget_auto2 (which fails, and prints through that printer).
 * C, so that the Fortran binding's stubs build the same code into their
 * library; hidden in both libraries. */
#ifndef KOVIX_AUTO_PRINTING_H
#define KOVIX_AUTO_PRINTING_H

#include <hdf5.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kovix_auto_printing {
    unsigned is_v2;
    H5E_auto2_t func2;
    void *data;
#ifndef H5_NO_DEPRECATED_SYMBOLS
    H5E_auto1_t func1;
#endif
} kovix_auto_printing;

__attribute__((visibility("hidden"))) void kovix_auto_printing_save(kovix_auto_printing *saved);
__attribute__((visibility("hidden"))) void kovix_auto_printing_restore(const kovix_auto_printing *saved);

#ifdef __cplusplus
}
#endif

#endif
