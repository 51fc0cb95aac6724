/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Region references from a C program: a file is built with plain HDF5
 * calls, three references are made (one block, two blocks, three points),
 * and kovix reads what each one points to.
 */
#include <kovix.h>

#include <stdio.h>
#include <stdlib.h>

/* A 4 x 6 dataset whose element (i, j) holds 10 * i + j. */
static hid_t make_file(const char *name)
{
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {4, 6};
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t dset = H5Dcreate2(file, "/grid", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    int values[4][6];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 6; ++j) values[i][j] = 10 * i + j;
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    H5Dclose(dset);
    H5Sclose(space);
    return file;
}

/* A reference to /grid with the selection already made in `space`. */
static void reference(hid_t file, hid_t space, hdset_reg_ref_t *ref)
{
    H5Rcreate(ref, file, "/grid", H5R_DATASET_REGION, space);
}

static int print_region(hid_t file, const char *what, const hdset_reg_ref_t *ref)
{
    size_t n = 0;
    if (QVABread_region(file, ref, H5T_NATIVE_INT, &n, NULL) < 0) return -1;
    int *values = malloc(n * sizeof *values);
    if (!values || QVABread_region(file, ref, H5T_NATIVE_INT, NULL, values) < 0) {
        free(values);
        return -1;
    }
    printf("%-28s %zu elements:", what, n);
    for (size_t i = 0; i < n; ++i) printf(" %d", values[i]);
    printf("\n");
    free(values);
    return 0;
}

int main(void)
{
    hid_t file = make_file("regions.h5");
    hid_t dset = H5Dopen2(file, "/grid", H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    hdset_reg_ref_t block, two_blocks, points;

    hsize_t start[2] = {1, 2}, count[2] = {2, 3};
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, NULL, count, NULL);
    reference(file, space, &block);

    hsize_t start2[2] = {3, 0}, count2[2] = {1, 2};
    H5Sselect_hyperslab(space, H5S_SELECT_OR, start2, NULL, count2, NULL);
    reference(file, space, &two_blocks);

    hsize_t coords[3][2] = {{0, 0}, {3, 5}, {2, 1}};
    H5Sselect_elements(space, H5S_SELECT_SET, 3, &coords[0][0]);
    reference(file, space, &points);
    H5Sclose(space);
    H5Dclose(dset);

    int status = 0;
    status |= print_region(file, "block rows 1-2, cols 2-4", &block);
    status |= print_region(file, "two blocks", &two_blocks);
    status |= print_region(file, "points (0,0) (3,5) (2,1)", &points);

    H5Fclose(file);
    return status ? EXIT_FAILURE : EXIT_SUCCESS;
}
