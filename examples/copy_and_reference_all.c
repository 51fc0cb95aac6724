/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Copying referenced data and referencing everything under a group: a
 * measurement file is built with plain HDF5 calls; kovix copies a block of
 * it into a new dataset of an archive file, copies another block into an
 * existing dataset there and returns a reference to the copy, and finally
 * stores a reference to every dataset of the archive's /runs group.
 */
#include <kovix.h>

#include <stdio.h>
#include <stdlib.h>

/* A 5 x 8 dataset /temperature whose element (i, j) holds 100 * i + j. */
static hid_t make_measurements(const char *name)
{
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {5, 8};
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t dset = H5Dcreate2(file, "/temperature", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    int values[5][8];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 8; ++j) values[i][j] = 100 * i + j;
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    H5Dclose(dset);
    H5Sclose(space);
    return file;
}

/* An archive with one existing dataset, /runs/summary: 12 zeros. */
static void make_archive(const char *name)
{
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hid_t group = H5Gcreate2(file, "/runs", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t n = 12;
    hid_t space = H5Screate_simple(1, &n, NULL);
    hid_t dset = H5Dcreate2(group, "summary", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    int zeros[12] = {0};
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, zeros);
    H5Dclose(dset);
    H5Sclose(space);
    H5Gclose(group);
    H5Fclose(file);
}

/* A reference to rows r0..r1, columns c0..c1 of /temperature. */
static void block_reference(hid_t file, hsize_t r0, hsize_t c0, hsize_t r1, hsize_t c1,
                            hdset_reg_ref_t *ref)
{
    hid_t dset = H5Dopen2(file, "/temperature", H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    hsize_t start[2] = {r0, c0}, count[2] = {r1 - r0 + 1, c1 - c0 + 1};
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, NULL, count, NULL);
    H5Rcreate(ref, file, "/temperature", H5R_DATASET_REGION, space);
    H5Sclose(space);
    H5Dclose(dset);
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
    printf("%-34s %2zu elements:", what, n);
    for (size_t i = 0; i < n; ++i) printf(" %d", values[i]);
    printf("\n");
    free(values);
    return 0;
}

int main(void)
{
    hid_t measurements = make_measurements("measurements.h5");
    make_archive("archive.h5");

    /* 1. Rows 1-2, columns 2-5 into a dataset that does not exist yet: it is
     *    created as /runs/first/block with the block's 2 x 4 shape (and the
     *    group /runs/first with it); no corners are needed. */
    hdset_reg_ref_t first;
    block_reference(measurements, 1, 2, 2, 5, &first);
    if (QVABcopy_region(measurements, &first, "archive.h5", "/runs/first/block", NULL) < 0)
        return EXIT_FAILURE;

    /* 2. Rows 3-4, columns 0-5 (12 elements) into all of /runs/summary, and a
     *    reference, in the archive, to the block just written. */
    hdset_reg_ref_t second, copy;
    block_reference(measurements, 3, 0, 4, 5, &second);
    hsize_t whole_summary[2] = {0, 11};
    if (QVABcopy_reference(measurements, &second, "archive.h5", "/runs/summary", whole_summary,
                           &copy) < 0)
        return EXIT_FAILURE;
    H5Fclose(measurements);

    /* 3. A region reference to every dataset below /runs, whole, in name
     *    order, stored in /index/datasets (the group /index is created). */
    hid_t archive = H5Fopen("archive.h5", H5F_ACC_RDWR, H5P_DEFAULT);
    if (QVABcreate_ref_to_all(archive, "/runs", "/index/datasets", H5_INDEX_NAME, H5_ITER_INC,
                              H5R_DATASET_REGION) < 0)
        return EXIT_FAILURE;

    int status = print_region(archive, "copied reference", &copy);
    hid_t index = H5Dopen2(archive, "/index/datasets", H5P_DEFAULT);
    hdset_reg_ref_t all[2];
    H5Dread(index, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, all);
    H5Dclose(index);
    for (int i = 0; i < 2; ++i) {
        char name[64] = "";
        hid_t dset = H5Rdereference2(archive, H5P_DEFAULT, H5R_DATASET_REGION, &all[i]);
        H5Iget_name(dset, name, sizeof name);
        H5Dclose(dset);
        status |= print_region(archive, name, &all[i]);
    }
    H5Fclose(archive);
    return status ? EXIT_FAILURE : EXIT_SUCCESS;
}
