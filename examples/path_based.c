/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Hyperslabs by file name and path: a file is built with plain HDF5 calls,
 * kovix reads a block of it, copies that block into a new file (creating
 * the file, its groups and the dataset) and then into part of an existing
 * dataset, and splits the bytes of a status dataset into bit fields.
 */
#include <kovix.h>

#include <stdio.h>
#include <stdlib.h>

/* A 4 x 6 grid whose element (i, j) holds 10 * i + j, and 6 status bytes. */
static int make_file(const char *name)
{
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) return -1;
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

    /* Each status byte packs a 3-bit mode (bits 0-2), a flag (bit 3) and a
     * 4-bit level (bits 4-7). */
    hsize_t n = 6;
    unsigned char status[6] = {0x00, 0x19, 0x2A, 0x7B, 0xF4, 0x8F};
    space = H5Screate_simple(1, &n, NULL);
    dset = H5Dcreate2(file, "/status", H5T_STD_U8LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, status);
    H5Dclose(dset);
    H5Sclose(space);
    return H5Fclose(file);
}

static void print_ints(const char *what, const int *values, size_t n)
{
    printf("%-34s", what);
    for (size_t i = 0; i < n; ++i) printf(" %d", values[i]);
    printf("\n");
}

int main(void)
{
    if (make_file("source.h5") < 0) return EXIT_FAILURE;
    remove("copy.h5");

    /* Rows 1 to 2, columns 2 to 4: six elements, row by row. */
    hsize_t block[4] = {1, 2, 2, 4};
    int six[6];
    if (QVADread_region("source.h5", "/grid", block, H5T_NATIVE_INT, six) < 0) return EXIT_FAILURE;
    print_ints("read rows 1-2, cols 2-4:", six, 6);

    /* The destination file and /blocks/first do not exist: both are made,
     * with the block's shape; the destination corners are not needed. */
    if (QVADcopy_region("source.h5", "/grid", block, "copy.h5", "/blocks/first", NULL) < 0)
        return EXIT_FAILURE;
    hsize_t copied[4] = {0, 0, 1, 2};
    if (QVADread_region("copy.h5", "/blocks/first", copied, H5T_NATIVE_INT, six) < 0)
        return EXIT_FAILURE;
    print_ints("copy.h5 /blocks/first (2 x 3):", six, 6);

    /* Now the dataset exists: the first row of the grid lands in a 1 x 3
     * block of it, its second row. */
    hsize_t row[4] = {0, 0, 0, 2}, into[4] = {1, 0, 1, 2};
    if (QVADcopy_region("source.h5", "/grid", row, "copy.h5", "/blocks/first", into) < 0)
        return EXIT_FAILURE;
    if (QVADread_region("copy.h5", "/blocks/first", copied, H5T_NATIVE_INT, six) < 0)
        return EXIT_FAILURE;
    print_ints("after writing row 0 into row 1:", six, 6);

    /* Bit fields of every status byte: mode, flag, level. */
    unsigned offsets[3] = {0, 3, 4}, lengths[3] = {3, 1, 4};
    int fields[6 * 3];
    hid_t file = H5Fopen("source.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t dset = H5Dopen2(file, "/status", H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    herr_t status = QVADread_bitfield_value(dset, 3, offsets, lengths, space, fields);
    H5Sclose(space);
    H5Dclose(dset);
    H5Fclose(file);
    if (status < 0) return EXIT_FAILURE;
    for (int i = 0; i < 6; ++i)
        printf("status %d: mode %d flag %d level %2d\n", i, fields[3 * i], fields[3 * i + 1],
               fields[3 * i + 2]);
    return EXIT_SUCCESS;
}
