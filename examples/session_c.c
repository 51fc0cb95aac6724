/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * A typical session with region references, through the C API: make
 * references from block corners, describe them, read them, gather their
 * regions into one dataset, copy a region into another file with a
 * reference to the copy, and reference every dataset under a group.
 * examples/session.cpp is the same session through kovix.hpp.
 */
#include <kovix.h>

#include <stdio.h>
#include <stdlib.h>

/* Writes a rows x cols dataset whose element (i, j) holds base + 10 * i + j. */
static void write_grid(hid_t file, const char *path, hsize_t rows, hsize_t cols, double base)
{
    double *values = malloc(rows * cols * sizeof *values);
    for (hsize_t i = 0; i < rows; ++i)
        for (hsize_t j = 0; j < cols; ++j) values[i * cols + j] = base + 10.0 * i + j;
    hsize_t dims[2] = {rows, cols};
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t dset = H5Dcreate2(file, path, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    H5Dclose(dset);
    H5Sclose(space);
    free(values);
}

static void print_values(const char *what, const double *values, size_t n)
{
    printf("%s:", what);
    for (size_t i = 0; i < n; ++i) printf(" %g", values[i]);
    printf("\n");
}

/* Reads and prints the region of a reference; -1 on failure. */
static int print_region(hid_t loc, const char *what, const hdset_reg_ref_t *ref)
{
    size_t n = 0;
    if (QVABread_region(loc, ref, H5T_NATIVE_DOUBLE, &n, NULL) < 0) return -1;
    double *values = malloc((n ? n : 1) * sizeof *values);
    if (!values) return -1;
    int status = QVABread_region(loc, ref, H5T_NATIVE_DOUBLE, NULL, values);
    if (status >= 0) print_values(what, values, n);
    free(values);
    return status < 0 ? -1 : 0;
}

/* Describes a reference; -1 on failure. */
static int describe(hid_t file, const hdset_reg_ref_t *ref)
{
    size_t path_len = 0, count = 0;
    int rank = 0;
    H5S_sel_type sel;
    hsize_t corners[4];
    if (QVABget_region_info(file, ref, &path_len, NULL, NULL, NULL, NULL, NULL, NULL) < 0) return -1;
    char *path = malloc(path_len);
    if (!path) return -1;
    int status = QVABget_region_info(file, ref, &path_len, path, &rank, NULL, &sel, &count, corners);
    if (status >= 0)
        printf("%s: rank %d, %zu block(s), first from (%llu, %llu) to (%llu, %llu)\n", path, rank,
               count, (unsigned long long)corners[0], (unsigned long long)corners[1],
               (unsigned long long)corners[2], (unsigned long long)corners[3]);
    free(path);
    return status < 0 ? -1 : 0;
}

int main(void)
{
    int status = -1;
    hid_t file = H5Fcreate("session.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hid_t group = H5Gcreate2(file, "/grid", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    write_grid(file, "/grid/temperature", 6, 8, 0);
    write_grid(file, "/grid/pressure", 4, 4, 1000);
    H5Gclose(group);

    /* References to a 2 x 4 block of each dataset. */
    const char *paths[2] = {"/grid/temperature", "/grid/pressure"};
    hsize_t corners[8] = {1, 2, 2, 5, 2, 0, 3, 3};
    hdset_reg_ref_t refs[2];
    if (QVABcreate_region_references(file, 2, paths, corners, refs) < 0) goto done;

    for (int i = 0; i < 2; ++i)
        if (describe(file, &refs[i]) < 0 || print_region(file, "  values", &refs[i]) < 0) goto done;

    /* Both regions stacked into one 4 x 4 dataset, read back by file name. */
    hid_t files[2] = {file, file};
    if (QVABmake_dataset(file, "/gathered/both", H5T_NATIVE_DOUBLE, 2, files, refs) < 0) goto done;
    hsize_t whole[4] = {0, 0, 3, 3};
    double gathered[16];
    if (QVADread_region("session.h5", "/gathered/both", whole, H5T_NATIVE_DOUBLE, gathered) < 0)
        goto done;
    print_values("gathered", gathered, 16);

    /* The first region into rows 1-2, columns 2-5 of a dataset in another
     * file, and a reference to the copy there. */
    hid_t copy = H5Fcreate("copy.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {3, 8};
    hid_t space = H5Screate_simple(2, dims, NULL);
    H5Dclose(H5Dcreate2(copy, "/target", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Sclose(space);
    H5Fclose(copy);
    hsize_t target[4] = {1, 2, 2, 5};
    hdset_reg_ref_t copied;
    if (QVABcopy_reference(file, &refs[0], "copy.h5", "/target", target, &copied) < 0) goto done;
    copy = H5Fopen("copy.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
    int copied_status = print_region(copy, "copied", &copied);
    H5Fclose(copy);
    if (copied_status < 0) goto done;

    /* A reference to every dataset under /grid, each selecting it whole. */
    if (QVABcreate_ref_to_all(file, "/grid", "/index/grid", H5_INDEX_NAME, H5_ITER_INC,
                              H5R_DATASET_REGION) < 0)
        goto done;
    hid_t index = H5Dopen2(file, "/index/grid", H5P_DEFAULT);
    hid_t index_space = H5Dget_space(index);
    hssize_t count = H5Sget_simple_extent_npoints(index_space);
    hdset_reg_ref_t *all = malloc((size_t)count * sizeof *all);
    if (all) H5Dread(index, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, all);
    H5Sclose(index_space);
    H5Dclose(index);
    if (!all) goto done;
    status = 0;
    for (hssize_t i = 0; i < count && status == 0; ++i) {
        size_t n = 0;
        status = QVABread_region(file, &all[i], H5T_NATIVE_DOUBLE, &n, NULL);
        if (status == 0) printf("indexed: %zu elements\n", n);
    }
    free(all);

done:
    H5Fclose(file);
    if (status < 0) fprintf(stderr, "session_c: failed\n");
    return status < 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}
