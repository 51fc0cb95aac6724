/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * Reading region references of one shared file from every rank of an MPI
 * program:
 *
 *   mpirun -n R kovix_mpi_bench [K] [REPEATS]
 *
 * Rank 0 makes a file with K references per rank (each a 4 x 8 block of a
 * 2-D int dataset); then every rank reads its own K references, one by one
 * with QVABread_region and in one batch with kovix_read_regions (its count
 * call, then its fill call), first with the file opened by all ranks
 * through MPI-IO (independent I/O, the default transfer), then with each
 * rank opening the file on its own without MPI-IO. One timing is the slowest rank's, from a
 * barrier to the last read; the median of REPEATS timings is reported, as
 * references per second over all ranks and per rank.
 */
#include <kovix.h>

#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BLOCK_ROWS 4
#define BLOCK_COLS 8
#define COLS 64

static const char *name = "mpi_bench.h5";

static void make_file(int ranks, int k)
{
    size_t total = (size_t)ranks * (size_t)k;
    hsize_t blocks_per_row = COLS / BLOCK_COLS;
    hsize_t rows = ((total + blocks_per_row - 1) / blocks_per_row) * BLOCK_ROWS;
    hsize_t dims[2] = {rows, COLS};
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hid_t space = H5Screate_simple(2, dims, NULL);
    hid_t dset = H5Dcreate2(file, "/grid", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    int *values = malloc(rows * COLS * sizeof *values);
    for (size_t i = 0; i < rows * COLS; ++i) values[i] = (int)i;
    H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    free(values);

    hdset_reg_ref_t *refs = malloc(total * sizeof *refs);
    for (size_t r = 0; r < total; ++r) {
        hsize_t start[2] = {(r / blocks_per_row) * BLOCK_ROWS, (r % blocks_per_row) * BLOCK_COLS};
        hsize_t count[2] = {BLOCK_ROWS, BLOCK_COLS};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, NULL, count, NULL);
        H5Rcreate(&refs[r], file, "/grid", H5R_DATASET_REGION, space);
    }
    hsize_t n = total;
    hid_t refs_space = H5Screate_simple(1, &n, NULL);
    hid_t refs_dset = H5Dcreate2(file, "/refs", H5T_STD_REF_DSETREG, refs_space, H5P_DEFAULT,
                                 H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(refs_dset, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs);
    free(refs);
    H5Dclose(refs_dset);
    H5Sclose(refs_space);
    H5Dclose(dset);
    H5Sclose(space);
    H5Fclose(file);
}

/* This rank's K references: the k-th run of K in /refs. */
static void read_own_refs(hid_t file, int rank, int k, hdset_reg_ref_t *refs)
{
    hid_t dset = H5Dopen2(file, "/refs", H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    hsize_t start = (hsize_t)rank * (hsize_t)k, count = (hsize_t)k;
    H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, NULL, &count, NULL);
    hid_t mem = H5Screate_simple(1, &count, NULL);
    H5Dread(dset, H5T_STD_REF_DSETREG, mem, space, H5P_DEFAULT, refs);
    H5Sclose(mem);
    H5Sclose(space);
    H5Dclose(dset);
}

static int compare(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* One timing: the slowest rank's seconds for its K reads, one by one or in
 * one batch (`values` has room for all of them); -1 on a failure. */
static double time_reads(hid_t file, const hdset_reg_ref_t *refs, int k, int batch, int *values,
                         size_t *counts)
{
    size_t room = (size_t)k * BLOCK_ROWS * BLOCK_COLS;
    int failed = 0;
    MPI_Barrier(MPI_COMM_WORLD);
    double t0 = MPI_Wtime();
    if (batch)
        failed = kovix_read_regions(file, (size_t)k, refs, H5T_NATIVE_INT, counts, 0, NULL) < 0 ||
                 kovix_read_regions(file, (size_t)k, refs, H5T_NATIVE_INT, NULL, room, values) < 0;
    else
        for (int i = 0; i < k; ++i)
            failed |= QVABread_region(file, &refs[i], H5T_NATIVE_INT, NULL, values) < 0;
    double mine = MPI_Wtime() - t0, slowest = 0;
    int any = 0;
    MPI_Allreduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return any ? -1 : slowest;
}

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank, ranks;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    int k = argc > 1 ? atoi(argv[1]) : 2000;
    int repeats = argc > 2 ? atoi(argv[2]) : 5;
    if (k < 1 || repeats < 1 || repeats > 99) {
        if (rank == 0) fprintf(stderr, "usage: %s [K] [REPEATS (1-99)]\n", argv[0]);
        MPI_Finalize();
        return 2;
    }
    if (rank == 0) make_file(ranks, k);
    MPI_Barrier(MPI_COMM_WORLD);

    hdset_reg_ref_t *refs = malloc((size_t)k * sizeof *refs);
    int *values = malloc((size_t)k * BLOCK_ROWS * BLOCK_COLS * sizeof *values);
    size_t *counts = malloc((size_t)k * sizeof *counts);
    const char *modes[2] = {"MPI-IO, independent", "own open, no MPI-IO"};
    const char *ways[2] = {"one by one", "batch"};
    int status = 0;
    if (rank == 0) printf("%-6s %-22s %-11s %12s %14s %14s\n", "ranks", "access", "read", "median s",
                          "refs/s all", "refs/s rank");
    for (int run = 0; run < 4; ++run) {
        int mode = run / 2, batch = run % 2;
        hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
        if (mode == 0) H5Pset_fapl_mpio(fapl, MPI_COMM_WORLD, MPI_INFO_NULL);
        hid_t file = H5Fopen(name, H5F_ACC_RDONLY, fapl);
        H5Pclose(fapl);
        read_own_refs(file, rank, k, refs);
        double times[99];
        time_reads(file, refs, k, batch, values, counts); /* warm-up: metadata cache, page cache */
        for (int r = 0; r < repeats; ++r) times[r] = time_reads(file, refs, k, batch, values, counts);
        H5Fclose(file);
        qsort(times, repeats, sizeof times[0], compare);
        double median = times[repeats / 2];
        if (times[0] < 0) status = 1;
        if (rank == 0)
            printf("%-6d %-22s %-11s %12.4f %14.0f %14.0f\n", ranks, modes[mode], ways[batch], median,
                   (double)ranks * k / median, k / median);
    }
    free(counts);
    free(values);
    free(refs);
    MPI_Finalize();
    return status;
}
