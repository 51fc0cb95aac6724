/* SPDX-License-Identifier: BSD-3-Clause */
/* Reads a region through the installed library; exits 0 when the values are right. */
#include <kovix.h>

#include <stdio.h>
#include <string.h>

/* Two steps are needed because # does not expand its argument: KOVIX_STR expands the version macro
   first, and KOVIX_STR2 then quotes the resulting number instead of the macro's name. */
#define KOVIX_STR2(x) #x
#define KOVIX_STR(x) KOVIX_STR2(x)

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "consumer.h5";
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[1] = {10}, start[1] = {3}, count[1] = {4};
    hid_t space = H5Screate_simple(1, dims, NULL);
    hid_t dset = H5Dcreate2(file, "/d", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    int values[10], got[4] = {0};
    for (int i = 0; i < 10; ++i) values[i] = i * i;
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    /* Selects elements 3 to 6. This comes after the dataset is created and written; the write uses
       H5S_ALL, so the selection matters only to the reference made next. */
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, NULL, count, NULL);
    hdset_reg_ref_t ref;
    H5Rcreate(&ref, file, "/d", H5R_DATASET_REGION, space);
    size_t n = 0;
    herr_t status = QVABread_region(file, &ref, H5T_NATIVE_INT, &n, got);
    H5Dclose(dset);
    H5Sclose(space);
    H5Fclose(file);
    /* Each element is the square of its index, so the four values are 9, 16, 25 and 36; the first
       and the last are checked. */
    if (status < 0 || n != 4 || got[0] != 9 || got[3] != 36) {
        fprintf(stderr, "consumer: wrong result\n");
        return 1;
    }
    /* The version macros agree with each other and, built with CMake, with
     * the version of the package that find_package(kovix) found. */
    const char *parts = KOVIX_STR(KOVIX_VERSION_MAJOR) "." KOVIX_STR(KOVIX_VERSION_MINOR) "." KOVIX_STR(
        KOVIX_VERSION_PATCH);
#ifdef KOVIX_PACKAGE_VERSION
    const char *package = KOVIX_PACKAGE_VERSION;
#else
    /* Without a package version from the build, this comparison holds trivially and only the
       joined parts are tested. */
    const char *package = KOVIX_VERSION_STRING;
#endif
    if (strcmp(parts, KOVIX_VERSION_STRING) != 0 || strcmp(package, KOVIX_VERSION_STRING) != 0) {
        fprintf(stderr, "consumer: version %s, macros %s, package %s\n", KOVIX_VERSION_STRING, parts, package);
        return 1;
    }
    printf("consumer: read %zu elements with kovix %s\n", n, KOVIX_VERSION_STRING);
    return 0;
}
