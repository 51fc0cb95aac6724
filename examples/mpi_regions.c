/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Region references in an MPI program over parallel HDF5 (run it with
 * mpirun -n 4 ./example_mpi_regions).
 *
 * The usual pattern:
 *  1. all ranks open the file through MPI-IO; each writes its own rows;
 *  2. references are created collectively: every rank passes the same
 *     paths and corners and gets the same references;
 *  3. every rank reads any region independently, and the regions are
 *     gathered collectively into a new dataset;
 *  4. after the file is closed, one rank opens it without MPI-IO and writes
 *     what MPI-IO cannot: a dataset of references.
 */
#include <kovix.h>

#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>

#define COLS 6

static int value(int i, int j) { return 100 * i + j; }

static hid_t open_parallel(const char *name, int create)
{
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fapl_mpio(fapl, MPI_COMM_WORLD, MPI_INFO_NULL);
    hid_t file = create ? H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, fapl)
                        : H5Fopen(name, H5F_ACC_RDWR, fapl);
    H5Pclose(fapl);
    return file;
}

/* Two rows per rank, each rank writing its own. */
static int write_grid(hid_t file, int rank, int ranks)
{
    hsize_t dims[2] = {2 * (hsize_t)ranks, COLS};
    hsize_t start[2] = {2 * (hsize_t)rank, 0}, count[2] = {2, COLS};
    int rows[2][COLS];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < COLS; ++j) rows[i][j] = value(2 * rank + i, j);
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t dset = H5Dcreate2(file, "/grid", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    hid_t mem = H5Screate_simple(2, count, NULL);
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, NULL, count, NULL);
    herr_t status = H5Dwrite(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, rows);
    H5Sclose(mem);
    H5Dclose(dset);
    H5Sclose(space);
    return status < 0 ? -1 : 0;
}

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank, ranks;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    const char *name = "mpi_regions.h5";
    int failed = 0;

    hid_t file = open_parallel(name, 1);
    failed |= file < 0 || write_grid(file, rank, ranks) < 0;
    MPI_Barrier(MPI_COMM_WORLD); /* every rank's rows are in the file */

    /* One block per rank: its two rows, columns rank % 3 to rank % 3 + 2.
     * The same list on every rank. */
    const char **paths = malloc(ranks * sizeof *paths);
    hsize_t *corners = malloc(4 * (size_t)ranks * sizeof *corners);
    hdset_reg_ref_t *refs = malloc(ranks * sizeof *refs);
    hid_t *files = malloc(ranks * sizeof *files);
    for (int k = 0; k < ranks; ++k) {
        paths[k] = "/grid";
        files[k] = file;
        hsize_t c = (hsize_t)(k % 3);
        hsize_t block[4] = {2 * (hsize_t)k, c, 2 * (hsize_t)k + 1, c + 2};
        for (int d = 0; d < 4; ++d) corners[4 * k + d] = block[d];
    }
    failed |= QVABcreate_region_references(file, ranks, paths, corners, refs) < 0;

    /* Independent: each rank reads its neighbour's region. */
    int other = (rank + 1) % ranks;
    int got[6];
    size_t n = 0;
    failed |= QVABread_region(file, &refs[other], H5T_NATIVE_INT, &n, got) < 0;
    printf("rank %d read rank %d's region: %zu elements, first %d, last %d\n", rank, other, n,
           got[0], got[5]);

    /* Collective: the regions stacked into /gathered. */
    failed |= QVABmake_dataset(file, "/gathered", H5T_NATIVE_INT, ranks, files, refs) < 0;
    H5Fclose(file);

    /* After the parallel phase: references are written by one rank, with the
     * file opened without MPI-IO. */
    if (rank == 0) {
        file = H5Fopen(name, H5F_ACC_RDWR, H5P_DEFAULT);
        failed |= QVABcreate_ref_to_all(file, "/", "/index/datasets", H5_INDEX_NAME, H5_ITER_INC,
                                        H5R_DATASET_REGION) < 0;
        size_t count = 0;
        failed |= QVABread_region(file, &refs[ranks - 1], H5T_NATIVE_INT, &count, NULL) < 0;
        printf("rank 0 wrote /index/datasets; the last rank's region still holds %zu elements\n",
               count);
        H5Fclose(file);
    }

    free(files);
    free(refs);
    free(corners);
    free(paths);
    int any = 0;
    MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    MPI_Finalize();
    return any ? 1 : 0;
}
