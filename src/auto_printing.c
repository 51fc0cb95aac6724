/* Saving and restoring the automatic-printing setting (auto_printing.h). */
#include "auto_printing.h"

/* Save records in is_v2 which interface holds the printer, and restore picks the matching setter
   by it. */
void kovix_auto_printing_save(kovix_auto_printing *saved)
{
    saved->is_v2 = 1;
    /* If the getter fails without storing anything, restore installs this null, which turns
       printing off. */
    saved->func2 = NULL;
    saved->data = NULL;
#ifndef H5_NO_DEPRECATED_SYMBOLS
    saved->func1 = NULL;
    if (H5Eauto_is_v2(H5E_DEFAULT, &saved->is_v2) >= 0 && !saved->is_v2) {
        H5Eget_auto1(&saved->func1, &saved->data);
        return;
    }
    /* Even if the query failed after writing 0, restore must take the path matching func2. */
    saved->is_v2 = 1;
#endif
    H5Eget_auto2(H5E_DEFAULT, &saved->func2, &saved->data);
}

void kovix_auto_printing_restore(const kovix_auto_printing *saved)
{
#ifndef H5_NO_DEPRECATED_SYMBOLS
    if (!saved->is_v2) {
        H5Eset_auto1(saved->func1, saved->data);
        return;
    }
#endif
    H5Eset_auto2(H5E_DEFAULT, saved->func2, saved->data);
}
