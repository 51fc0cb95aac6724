/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Creating, describing and gathering region references: kovix makes three
 * references from block corners (datasets of rank 2, 2 and 1 in one call),
 * tells where each one points, and stacks the two rank-2 regions into new
 * datasets, once along the first dimension and once along the last.
 */
#include <kovix.h>

#include <stdio.h>
#include <stdlib.h>

/* A dataset whose element (i, j) holds base + 10 * i + j (rank 2) or
 * base + i (rank 1). */
static void make_dataset(hid_t file, const char *path, int rank, const hsize_t *dims, int base)
{
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t space = H5Screate_simple(rank, dims, NULL);
    hid_t dset = H5Dcreate2(file, path, H5T_STD_I32LE, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t n = rank == 2 ? dims[0] * dims[1] : dims[0];
    int *values = malloc(n * sizeof *values);
    for (hsize_t k = 0; k < n; ++k)
        values[k] = rank == 2 ? base + 10 * (int)(k / dims[1]) + (int)(k % dims[1]) : base + (int)k;
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    free(values);
    H5Dclose(dset);
    H5Sclose(space);
    H5Pclose(lcpl);
}

static int describe(hid_t file, const hdset_reg_ref_t *ref)
{
    /* First call: the room the path needs; second call: the path. */
    size_t len = 0;
    if (QVABget_region_info(file, ref, &len, NULL, NULL, NULL, NULL, NULL, NULL) < 0) return -1;
    char *path = malloc(len);
    int rank = 0;
    hid_t type = -1;
    H5S_sel_type sel;
    size_t blocks = 0;
    hsize_t corners[2 * H5S_MAX_RANK];
    if (!path || QVABget_region_info(file, ref, &len, path, &rank, &type, &sel, &blocks, corners) < 0) {
        free(path);
        return -1;
    }
    printf("  %-11s rank %d, %zu block%s, %zu-byte elements, corners (", path, rank, blocks,
           blocks == 1 ? "" : "s", H5Tget_size(type));
    for (int d = 0; d < rank; ++d) printf("%s%llu", d ? ", " : "", (unsigned long long)corners[d]);
    printf(") to (");
    for (int d = 0; d < rank; ++d) printf("%s%llu", d ? ", " : "", (unsigned long long)corners[rank + d]);
    printf(")\n");
    H5Tclose(type); /* the datatype identifier is ours to close */
    free(path);
    return 0;
}

static void print_dataset(hid_t file, const char *path)
{
    hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    hsize_t dims[2];
    H5Sget_simple_extent_dims(space, dims, NULL);
    int *values = malloc(dims[0] * dims[1] * sizeof *values);
    H5Dread(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    printf("  %s is %llu x %llu:\n", path, (unsigned long long)dims[0], (unsigned long long)dims[1]);
    for (hsize_t i = 0; i < dims[0]; ++i) {
        printf("   ");
        for (hsize_t j = 0; j < dims[1]; ++j) printf(" %4d", values[i * dims[1] + j]);
        printf("\n");
    }
    free(values);
    H5Sclose(space);
    H5Dclose(dset);
}

int main(void)
{
    hid_t file = H5Fcreate("describe_create_gather.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t grid_dims[2] = {4, 6}, field_dims[2] = {3, 5}, line_dims[1] = {8};
    make_dataset(file, "/grid", 2, grid_dims, 0);
    make_dataset(file, "/cal/field", 2, field_dims, 500);
    make_dataset(file, "/line", 1, line_dims, 900);

    /* One block per dataset: start corner, then the opposite corner. */
    const char *paths[3] = {"/grid", "/cal/field", "/line"};
    hsize_t corners[] = {1, 2, 2, 4,  /* rows 1-2, columns 2-4 of /grid */
                         0, 1, 1, 3,  /* rows 0-1, columns 1-3 of /cal/field */
                         3, 6};       /* elements 3-6 of /line */
    hdset_reg_ref_t refs[3];
    int status = 0;
    if (QVABcreate_region_references(file, 3, paths, corners, refs) < 0) status = 1;
    printf("created 3 references from block corners\n");

    printf("where they point:\n");
    for (int i = 0; i < 3 && !status; ++i)
        if (describe(file, &refs[i]) < 0) status = 1;

    /* The two rank-2 regions, gathered into new datasets (the group /gathered
     * is created on the way). */
    hid_t ids[2] = {file, file};
    if (!status && QVABmake_dataset(file, "/gathered/rows", H5T_NATIVE_INT, 2, ids, refs) < 0)
        status = 1;
    if (!status && QVABmake_dataset_FORTRAN(file, "/gathered/columns", H5T_NATIVE_INT, 2, ids, refs) < 0)
        status = 1;
    if (!status) {
        printf("gathered the two rank-2 regions:\n");
        print_dataset(file, "/gathered/rows");
        print_dataset(file, "/gathered/columns");
    }

    H5Fclose(file);
    return status ? EXIT_FAILURE : EXIT_SUCCESS;
}
