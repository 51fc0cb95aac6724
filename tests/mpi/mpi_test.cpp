// SPDX-License-Identifier: BSD-3-Clause
// The library in MPI programs over parallel HDF5, one case per run:
//
//   kovix_mpi_tests reads|collective|refused|cxx_copies   (under mpirun)
//   kovix_mpi_tests reads2|refused2   (HDF5 1.12 and later, under mpirun)
//   kovix_mpi_tests exit DIR finalize|h5close     (under mpirun)
//
// Every rank checks its own results against values computed here; the run
// fails when any rank found a fault. `exit` sends each rank's standard error
// to DIR/stderr.<rank> and leaves the judging to silent_exit.cmake.
#include "kovix.h"
#include "kovix.hpp"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

int rank = 0;
int ranks = 1;

// A reference as a value that a std::vector can hold; a vector of them is an
// array of references to HDF5.
struct Ref {
    hdset_reg_ref_t value;
};
hdset_reg_ref_t *raw(std::vector<Ref> &refs) { return reinterpret_cast<hdset_reg_ref_t *>(refs.data()); }
int faults = 0;

#define CHECK(cond)                                                                     \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::printf("rank %d: %s:%d: CHECK failed: %s\n", rank, __FILE__, __LINE__, \
                        #cond);                                                         \
            ++faults;                                                                   \
        }                                                                               \
    } while (0)

// The fixture: /grid holds 3 rows per rank and 5 columns, element (i, j) =
// 1000 i + j; /bytes one byte per element; /refs one region reference per
// rank (its 3 rows, columns 1 to 3); /meta a reference to the whole of /refs
// (a region of reference-typed data); /names variable-length strings; with
// HDF5 1.12 or later, /refs2 the references of /refs of the newer kind.
constexpr hsize_t cols = 5;
hsize_t rows() { return 3 * static_cast<hsize_t>(ranks); }
int grid_value(hsize_t i, hsize_t j) { return static_cast<int>(1000 * i + j); }
unsigned char byte_value(hsize_t i) { return static_cast<unsigned char>((i * 37 + 11) & 0xff); }

// The block of rank k in /refs: {row0, col0, row1, col1}.
std::vector<hsize_t> rank_block(int k)
{
    hsize_t r = 3 * static_cast<hsize_t>(k);
    return {r, 1, r + 2, 3};
}

// The block's elements in row-major order.
std::vector<int> block_values(const std::vector<hsize_t> &b)
{
    std::vector<int> v;
    for (hsize_t i = b[0]; i <= b[2]; ++i)
        for (hsize_t j = b[1]; j <= b[3]; ++j) v.push_back(grid_value(i, j));
    return v;
}

hid_t mpio_access()
{
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fapl_mpio(fapl, MPI_COMM_WORLD, MPI_INFO_NULL);
    return fapl;
}

hid_t open_mpio(const char *name, unsigned flags)
{
    hid_t fapl = mpio_access();
    hid_t file = H5Fopen(name, flags, fapl);
    H5Pclose(fapl);
    return file;
}

void write_dataset(hid_t file, const char *path, hid_t type, std::vector<hsize_t> dims,
                   const void *data)
{
    hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    hid_t dset = H5Dcreate2(file, path, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (data) H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(dset);
    H5Sclose(space);
}

hid_t vl_string()
{
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    return type;
}

// Made by rank 0 with plain HDF5 calls, without MPI-IO, before the other
// ranks open the file.
void make_fixture(const char *name)
{
    if (rank == 0) {
        hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<int> grid;
        for (hsize_t i = 0; i < rows(); ++i)
            for (hsize_t j = 0; j < cols; ++j) grid.push_back(grid_value(i, j));
        write_dataset(file, "/grid", H5T_NATIVE_INT, {rows(), cols}, grid.data());
        std::vector<unsigned char> bytes;
        for (hsize_t i = 0; i < rows(); ++i) bytes.push_back(byte_value(i));
        write_dataset(file, "/bytes", H5T_NATIVE_UCHAR, {rows()}, bytes.data());

        hsize_t dims[2] = {rows(), cols};
        hid_t space = H5Screate_simple(2, dims, nullptr);
        std::vector<Ref> refs(static_cast<std::size_t>(ranks));
        for (int k = 0; k < ranks; ++k) {
            std::vector<hsize_t> b = rank_block(k);
            hsize_t start[2] = {b[0], b[1]}, count[2] = {b[2] - b[0] + 1, b[3] - b[1] + 1};
            H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
            H5Rcreate(&refs[k].value, file, "/grid", H5R_DATASET_REGION, space);
        }
        H5Sclose(space);
        write_dataset(file, "/refs", H5T_STD_REF_DSETREG, {refs.size()}, raw(refs));

        hsize_t n = refs.size(), start = 0;
        hid_t refs_space = H5Screate_simple(1, &n, nullptr);
        H5Sselect_hyperslab(refs_space, H5S_SELECT_SET, &start, nullptr, &n, nullptr);
        Ref meta[2];
        H5Rcreate(&meta[0].value, file, "/refs", H5R_DATASET_REGION, refs_space);
        std::vector<const char *> names(refs.size(), "name");
        hid_t str = vl_string();
        write_dataset(file, "/names", str, {refs.size()}, names.data());
        H5Rcreate(&meta[1].value, file, "/names", H5R_DATASET_REGION, refs_space);
        H5Tclose(str);
        H5Sclose(refs_space);
        write_dataset(file, "/meta", H5T_STD_REF_DSETREG, {2}, meta);
#if H5_VERSION_GE(1, 12, 0)
        // /refs2: the references of /refs, of the newer kind.
        std::vector<H5R_ref_t> refs2(refs.size());
        space = H5Screate_simple(2, dims, nullptr);
        for (int k = 0; k < ranks; ++k) {
            std::vector<hsize_t> b = rank_block(k);
            hsize_t start[2] = {b[0], b[1]}, one[2] = {1, 1}, block[2] = {b[2] - b[0] + 1, b[3] - b[1] + 1};
            H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, block);
            H5Rcreate_region(file, "/grid", space, H5P_DEFAULT, &refs2[k]);
        }
        H5Sclose(space);
        write_dataset(file, "/refs2", H5T_STD_REF, {refs2.size()}, refs2.data());
        for (H5R_ref_t &r : refs2) H5Rdestroy(&r);
#endif
        H5Fclose(file);
    }
    MPI_Barrier(MPI_COMM_WORLD);
}

std::vector<Ref> read_refs(hid_t file, const char *path)
{
    hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    std::vector<Ref> refs(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    H5Dread(dset, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw(refs));
    H5Sclose(space);
    H5Dclose(dset);
    return refs;
}

// The whole of an int dataset and its extent.
std::vector<int> read_ints(hid_t file, const char *path, std::vector<hsize_t> *dims = nullptr)
{
    hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
    if (dset < 0) return {};
    hid_t space = H5Dget_space(dset);
    std::vector<int> v(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (dims) {
        dims->assign(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)), 0);
        H5Sget_simple_extent_dims(space, dims->data(), nullptr);
    }
    H5Dread(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Sclose(space);
    H5Dclose(dset);
    return v;
}

// Every link path in the file, in name order: what "the file is unchanged"
// compares.
std::string links(hid_t file)
{
    std::string all;
    H5Lvisit(
        file, H5_INDEX_NAME, H5_ITER_INC,
        [](hid_t, const char *name, const H5L_info_t *, void *data) -> herr_t {
            *static_cast<std::string *>(data) += std::string(name) + "\n";
            return 0;
        },
        &all);
    return all;
}

std::string own_file(const char *stem) { return std::string(stem) + "." + std::to_string(rank) + ".h5"; }

// ---------------------------------------------------------------------------

// The functions of one kind of reference that reads() and reads2() call
// alike.
struct OldKind {
    using ref = hdset_reg_ref_t;
    static constexpr auto read_region = QVABread_region;
    static constexpr auto get_region_info = QVABget_region_info;
    static constexpr auto make_dataset = QVABmake_dataset;
    static constexpr auto copy_region = QVABcopy_region;
    static constexpr auto copy_reference = QVABcopy_reference;
    static void release(ref &) {}
};

// `ref`, read from `file`, reads as block `b` of /grid and is described as
// that one block.
template <class Kind>
void check_region(hid_t file, const typename Kind::ref *ref, const std::vector<hsize_t> &b)
{
    std::vector<int> want = block_values(b);
    size_t n = 0;
    std::vector<int> got(want.size() + 1, -1);
    CHECK(Kind::read_region(file, ref, H5T_NATIVE_INT, &n, got.data()) == 0);
    CHECK(n == want.size());
    got.resize(want.size());
    CHECK(got == want);

    char path[16];
    size_t path_len = sizeof path;
    int r = 0;
    H5S_sel_type type = H5S_SEL_ERROR;
    size_t blocks = 0;
    hsize_t corners[4] = {0, 0, 0, 0};
    CHECK(Kind::get_region_info(file, ref, &path_len, path, &r, nullptr, &type, &blocks, corners) == 0);
    CHECK(std::string(path) == "/grid");
    CHECK(r == 2 && type == H5S_SEL_HYPERSLABS && blocks == 1);
    CHECK(std::vector<hsize_t>(corners, corners + 4) == b);
}

// Every rank's block of /grid, one after another.
std::vector<int> all_blocks()
{
    std::vector<int> all;
    for (int k = 0; k < ranks; ++k) {
        std::vector<int> v = block_values(rank_block(k));
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

// Writing into a file of this rank's own, the file `stem`.<rank>.h5 opened
// without MPI-IO, from `refs` (one per rank) of the MPI-IO file `file`: all
// regions gathered, this rank's copied, the next rank's copied into a block
// with a reference to it.
template <class Kind>
void write_own(hid_t file, const typename Kind::ref *refs, const char *stem)
{
    std::string own = own_file(stem);
    hid_t out = H5Fcreate(own.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<hid_t> ids(static_cast<std::size_t>(ranks), file);
    CHECK(Kind::make_dataset(out, "/g/gathered", H5T_NATIVE_INT, ids.size(), ids.data(), refs) == 0);
    write_dataset(out, "/target", H5T_NATIVE_INT, {3, 3}, nullptr);
    H5Fclose(out);
    int mine = rank, next = (rank + 1) % ranks;
    CHECK(Kind::copy_region(file, &refs[mine], own.c_str(), "/copy", nullptr) == 0);
    hsize_t target[4] = {0, 0, 2, 2};
    typename Kind::ref copy_ref{};
    CHECK(Kind::copy_reference(file, &refs[next], own.c_str(), "/target", target, &copy_ref) == 0);

    out = H5Fopen(own.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    std::vector<hsize_t> dims;
    CHECK(read_ints(out, "/g/gathered", &dims) == all_blocks());
    CHECK((dims == std::vector<hsize_t>{rows(), 3}));
    CHECK(read_ints(out, "/copy") == block_values(rank_block(mine)));
    CHECK(read_ints(out, "/target") == block_values(rank_block(next)));
    std::vector<int> got(9, -1);
    CHECK(Kind::read_region(out, &copy_ref, H5T_NATIVE_INT, nullptr, got.data()) == 0);
    CHECK(got == block_values(rank_block(next)));
    Kind::release(copy_ref);
    H5Fclose(out);
}

// Reading functions, called independently: every rank reads every rank's
// region, in an order of its own, from a file opened through MPI-IO (read-only
// and read-write). Functions that write into a file of the rank's own, opened
// without MPI-IO, take their source from the MPI-IO file.
void reads()
{
    const char *name = "reads.h5";
    make_fixture(name);
    for (unsigned flags : {H5F_ACC_RDONLY, H5F_ACC_RDWR}) {
        hid_t file = open_mpio(name, flags);
        CHECK(file >= 0);
        std::vector<Ref> refs = read_refs(file, "/refs");
        CHECK(refs.size() == static_cast<std::size_t>(ranks));

        for (int step = 0; step < ranks; ++step) {
            int k = (rank + step) % ranks;
            check_region<OldKind>(file, &refs[k].value, rank_block(k));
        }

        // A region of reference-typed data reads through MPI-IO.
        std::vector<Ref> meta = read_refs(file, "/meta");
        std::vector<Ref> back(refs.size());
        size_t n = 0;
        CHECK(QVABread_region(file, &meta[0].value, H5T_STD_REF_DSETREG, &n, raw(back)) == 0);
        CHECK(n == refs.size() && std::memcmp(raw(back), raw(refs), n * sizeof(Ref)) == 0);

        // The same file by name, opened again for the call without MPI-IO.
        std::vector<hsize_t> b = rank_block((rank + 1) % ranks);
        std::vector<int> got(9, -1);
        CHECK(QVADread_region(name, "/grid", b.data(), H5T_NATIVE_INT, got.data()) == 0);
        CHECK(got == block_values(b));

        // Bit fields of this rank's three bytes: low and high nibble.
        hid_t bytes = H5Dopen2(file, "/bytes", H5P_DEFAULT);
        hid_t space = H5Dget_space(bytes);
        hsize_t start = 3 * static_cast<hsize_t>(rank), count = 3;
        H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
        unsigned offsets[2] = {0, 4}, lengths[2] = {4, 4};
        int fields[6] = {-1, -1, -1, -1, -1, -1};
        CHECK(QVADread_bitfield_value(bytes, 2, offsets, lengths, space, fields) == 0);
        for (hsize_t i = 0; i < 3; ++i) {
            unsigned char v = byte_value(start + i);
            CHECK(fields[2 * i] == (v & 15) && fields[2 * i + 1] == (v >> 4));
        }
        H5Sclose(space);
        H5Dclose(bytes);

        write_own<OldKind>(file, raw(refs), "own");

        CHECK(H5Fclose(file) >= 0);
    }
}

// Functions that create groups, datasets or references, called by every rank
// with identical arguments on a file made through MPI-IO; afterwards the
// file is opened by rank 0 alone, without MPI-IO, for the references dataset.
void collective()
{
    const char *name = "collective.h5";
    hid_t fapl = mpio_access();
    hid_t file = H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    CHECK(file >= 0);
    write_dataset(file, "/grid", H5T_NATIVE_INT, {rows(), cols}, nullptr);
    {
        // Each rank writes its own rows.
        hid_t dset = H5Dopen2(file, "/grid", H5P_DEFAULT);
        hid_t space = H5Dget_space(dset);
        hsize_t start[2] = {3 * static_cast<hsize_t>(rank), 0}, count[2] = {3, cols};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
        hid_t mem = H5Screate_simple(2, count, nullptr);
        std::vector<int> mine;
        for (hsize_t i = start[0]; i < start[0] + 3; ++i)
            for (hsize_t j = 0; j < cols; ++j) mine.push_back(grid_value(i, j));
        CHECK(H5Dwrite(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, mine.data()) >= 0);
        H5Sclose(mem);
        H5Sclose(space);
        H5Dclose(dset);
    }
    MPI_Barrier(MPI_COMM_WORLD);  // every rank's rows are written

    // Block k: rows 3k..3k+2, columns k%3..k%3+2: the same list on every rank.
    std::vector<const char *> paths(static_cast<std::size_t>(ranks), "/grid");
    std::vector<hsize_t> corners;
    std::vector<int> want;
    for (int k = 0; k < ranks; ++k) {
        hsize_t r = 3 * static_cast<hsize_t>(k), c = static_cast<hsize_t>(k % 3);
        std::vector<hsize_t> b = {r, c, r + 2, c + 2};
        corners.insert(corners.end(), b.begin(), b.end());
        std::vector<int> v = block_values(b);
        want.insert(want.end(), v.begin(), v.end());
    }
    std::vector<Ref> refs(paths.size());
    CHECK(QVABcreate_region_references(file, paths.size(), paths.data(), corners.data(),
                                       raw(refs)) == 0);
    // Identical calls give identical references on every rank.
    std::vector<Ref> first(refs);
    MPI_Bcast(raw(first), static_cast<int>(first.size() * sizeof(Ref)), MPI_BYTE, 0,
              MPI_COMM_WORLD);
    CHECK(std::memcmp(raw(first), raw(refs), refs.size() * sizeof(Ref)) == 0);
    for (int k = 0; k < ranks; ++k) {
        std::vector<int> got(9, -1);
        CHECK(QVABread_region(file, &refs[k].value, H5T_NATIVE_INT, nullptr, got.data()) == 0);
        CHECK(std::equal(got.begin(), got.end(), want.begin() + 9 * k));
    }

    std::vector<hid_t> ids(refs.size(), file);
    CHECK(QVABmake_dataset(file, "/out/gathered", H5T_NATIVE_INT, refs.size(), ids.data(),
                           raw(refs)) == 0);
    CHECK(QVABmake_dataset_FORTRAN(file, "/out/fortran", H5T_NATIVE_INT, refs.size(), ids.data(),
                                   raw(refs)) == 0);
    std::vector<hsize_t> dims;
    CHECK(read_ints(file, "/out/gathered", &dims) == want);
    CHECK((dims == std::vector<hsize_t>{rows(), 3}));
    // Stacked along the last dimension: row a of every block, side by side.
    std::vector<int> fortran_want;
    for (hsize_t a = 0; a < 3; ++a)
        for (int k = 0; k < ranks; ++k)
            for (hsize_t c = 0; c < 3; ++c) fortran_want.push_back(want[9 * k + 3 * a + c]);
    CHECK(read_ints(file, "/out/fortran", &dims) == fortran_want);
    CHECK((dims == std::vector<hsize_t>{3, 3 * static_cast<hsize_t>(ranks)}));
    CHECK(H5Fclose(file) >= 0);

    // After the parallel phase: one rank, the file opened without MPI-IO.
    if (rank == 0) {
        file = H5Fopen(name, H5F_ACC_RDWR, H5P_DEFAULT);
        CHECK(read_ints(file, "/out/gathered") == want);
        for (int k = 0; k < ranks; ++k) {
            std::vector<int> got(9, -1);
            CHECK(QVABread_region(file, &refs[k].value, H5T_NATIVE_INT, nullptr, got.data()) == 0);
            CHECK(std::equal(got.begin(), got.end(), want.begin() + 9 * k));
        }
        CHECK(QVABcreate_ref_to_all(file, "/out", "/index/refs", H5_INDEX_NAME, H5_ITER_INC,
                                    H5R_DATASET_REGION) == 0);
        std::vector<Ref> index = read_refs(file, "/index/refs");
        CHECK(index.size() == 2);
        H5Fclose(file);
    }
}

// Captures what `call` prints on standard error.
std::string stderr_of(const std::function<herr_t()> &call, herr_t &status)
{
    std::fflush(stderr);
    std::FILE *sink = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(sink), 2);
    status = call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

// Number of error records in a printed stack.
int records(const std::string &text)
{
    int n = 0;
    for (std::size_t at = 0; (at = text.find("\n  #", at)) != std::string::npos; ++at) ++n;
    return n;
}

// The records of the refusals.
const std::string refs_msg = "QVAB: Parallel HDF5 cannot write references through MPI-IO";
const std::string type_msg = "QVAB: Parallel HDF5 cannot write references or variable-length data through MPI-IO";
const std::string dest_qvab = "QVAB: Destination file is open through MPI-IO";
const std::string dest_qvad = "QVAD: Destination file is open through MPI-IO";

// A call that an MPI-IO file refuses, and the text of its one record.
struct Refusal {
    const char *what;
    std::string message;
    std::function<herr_t()> call;
};

// Each call fails with one record that says so and leaves the file's links
// as they were: on every rank together, then on the last rank alone while
// the others wait (a refusal that waited for the other ranks would never
// return).
template <std::size_t N>
void expect_refused(const Refusal (&cases)[N], hid_t file, const std::string &before)
{
    for (bool alone : {false, true}) {
        if (!alone || rank == ranks - 1) {
            for (const Refusal &c : cases) {
                herr_t status = 0;
                std::string printed = stderr_of(c.call, status);
                bool right = status < 0 && records(printed) == 1 &&
                             printed.find(c.message) != std::string::npos &&
                             printed.find("HDF5-DIAG") == std::string::npos;
                if (!right)
                    std::printf("rank %d%s: %s: status %d, printed:\n%s\n", rank, alone ? " alone" : "", c.what,
                                status, printed.c_str());
                CHECK(right);
                CHECK(links(file) == before);
            }
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// What parallel HDF5 cannot do on an MPI-IO file: each call is refused
// (expect_refused).
void refused()
{
    const char *name = "refused.h5";
    make_fixture(name);
    hid_t file = open_mpio(name, H5F_ACC_RDWR);
    CHECK(file >= 0);
    std::string before = links(file);
    std::vector<Ref> refs = read_refs(file, "/refs");
    std::vector<Ref> meta = read_refs(file, "/meta");  // /refs, /names
    hid_t ids[1] = {file};

    hid_t str = vl_string();
    hid_t vlen = H5Tvlen_create(H5T_NATIVE_INT);
    hid_t with_string = H5Tcreate(H5T_COMPOUND, sizeof(int) + sizeof(char *));
    H5Tinsert(with_string, "id", 0, H5T_NATIVE_INT);
    H5Tinsert(with_string, "name", sizeof(int), str);
    hsize_t two = 2;
    hid_t ref_array = H5Tarray_create2(H5T_STD_REF_DSETREG, 1, &two);

    std::string same_by_other_name = std::string("./") + name;
    hsize_t corners[4] = {0, 0, 2, 2};
    hdset_reg_ref_t out;
    const Refusal cases[] = {
        {"references to every dataset", refs_msg,
         [&] {
             return QVABcreate_ref_to_all(file, "/", "/index/regions", H5_INDEX_NAME, H5_ITER_INC,
                                          H5R_DATASET_REGION);
         }},
        {"references to every object", refs_msg,
         [&] {
             return QVABcreate_ref_to_all(file, "/", "/index/objects", H5_INDEX_NAME, H5_ITER_INC,
                                          H5R_OBJECT);
         }},
        {"gathering references", type_msg,
         [&] { return QVABmake_dataset(file, "/g/refs", H5T_STD_REF_DSETREG, 1, ids, &meta[0].value); }},
        {"gathering references, Fortran order", type_msg,
         [&] {
             return QVABmake_dataset_FORTRAN(file, "/g/refs", H5T_STD_REF_DSETREG, 1, ids, &meta[0].value);
         }},
        {"gathering variable-length strings", type_msg,
         [&] { return QVABmake_dataset(file, "/g/names", str, 1, ids, &meta[1].value); }},
        {"gathering variable-length sequences", type_msg,
         [&] { return QVABmake_dataset(file, "/g/vlen", vlen, 1, ids, &refs[0].value); }},
        {"gathering a compound with a string member", type_msg,
         [&] { return QVABmake_dataset(file, "/g/compound", with_string, 1, ids, &meta[1].value); }},
        {"gathering arrays of references", type_msg,
         [&] { return QVABmake_dataset(file, "/g/array", ref_array, 1, ids, &meta[0].value); }},
        {"copying a region into the MPI-IO file", dest_qvab,
         [&] { return QVABcopy_region(file, &refs[0].value, name, "/copied", nullptr); }},
        {"copying a region into it by another name", dest_qvab,
         [&] { return QVABcopy_region(file, &refs[0].value, same_by_other_name.c_str(), "/copied", nullptr); }},
        {"copying a reference into the MPI-IO file", dest_qvab,
         [&] { return QVABcopy_reference(file, &refs[0].value, name, "/grid", corners, &out); }},
        {"copying a block into the MPI-IO file", dest_qvad,
         [&] { return QVADcopy_region(name, "/grid", corners, name, "/copied", nullptr); }},
    };
    expect_refused(cases, file, before);
    H5Tclose(ref_array);
    H5Tclose(with_string);
    H5Tclose(vlen);
    H5Tclose(str);
    CHECK(H5Fclose(file) >= 0);

    // Unchanged on disk too; the same calls succeed on the file opened
    // without MPI-IO, so the refusals belong to MPI-IO alone.
    if (rank == 0) {
        file = H5Fopen(name, H5F_ACC_RDWR, H5P_DEFAULT);
        CHECK(links(file) == before);
        std::vector<int> grid = read_ints(file, "/grid");
        CHECK(grid.size() == rows() * cols && grid.back() == grid_value(rows() - 1, cols - 1));
        hid_t serial_ids[1] = {file};
        CHECK(QVABcreate_ref_to_all(file, "/", "/index/regions", H5_INDEX_NAME, H5_ITER_INC,
                                    H5R_DATASET_REGION) == 0);
        CHECK(QVABmake_dataset(file, "/g/refs", H5T_STD_REF_DSETREG, 1, serial_ids, &meta[0].value) == 0);
        CHECK(read_refs(file, "/g/refs").size() == refs.size());
        CHECK(QVABcopy_region(file, &refs[0].value, name, "/copied", nullptr) == 0);
        CHECK(read_ints(file, "/copied") == block_values(rank_block(0)));
        H5Fclose(file);
    }
}

// The C++ copies into a file held open through MPI-IO: refused like the C
// functions, and without a second view of the file opened for writing on
// the way. Such a view, closed again, cuts the file to the end that its
// superblock gave at its open, so data written through MPI-IO since then
// (here /fresh, whose metadata is still in the cache) is lost.
void cxx_copies()
{
    const char *name = "cxx_copies.h5";
    make_fixture(name);
    hid_t file = open_mpio(name, H5F_ACC_RDWR);
    CHECK(file >= 0);
    std::vector<Ref> refs = read_refs(file, "/refs");
    std::vector<int> fresh(4096);
    for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<int>(7 * i + 1);
    write_dataset(file, "/fresh", H5T_NATIVE_INT, {fresh.size()}, fresh.data());
    MPI_Barrier(MPI_COMM_WORLD);
    std::string before = links(file);

    kovix::region_ref ref(refs[0].value);
    kovix::block dest{{0, 0}, {2, 2}};
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"copy_region", [&] { kovix::copy_region(file, ref, name, "/copied"); }},
        {"copy_region into a block", [&] { kovix::copy_region(file, ref, name, "/grid", dest); }},
        {"copy_reference", [&] { (void)kovix::copy_reference(file, ref, name, "/grid", dest); }},
    };
    for (const auto &[what, call] : calls) {
        std::string message;
        try {
            call();
        } catch (const kovix::error &e) {
            message = e.message();
        }
        if (message != dest_qvab)
            std::printf("rank %d: %s: \"%s\"\n", rank, what, message.c_str());
        CHECK(message == dest_qvab);
        CHECK(links(file) == before);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    CHECK(H5Fclose(file) >= 0);

    if (rank == 0) {
        file = H5Fopen(name, H5F_ACC_RDONLY, H5P_DEFAULT);
        CHECK(links(file) == before);
        CHECK(read_ints(file, "/fresh") == fresh);
        H5Fclose(file);
    }
}

#if H5_VERSION_GE(1, 12, 0)

// References of the newer kind, destroyed with the object (each holds its
// file open until then).
struct Refs2 {
    std::vector<H5R_ref_t> r;
    explicit Refs2(std::size_t n = 0) : r(n, H5R_ref_t{}) {}
    Refs2(const Refs2 &) = delete;
    Refs2 &operator=(const Refs2 &) = delete;
    ~Refs2() { destroy(); }
    void destroy()
    {
        for (H5R_ref_t &one : r) H5Rdestroy(&one);
        r.clear();
    }
};

// The same functions for the newer kind.
struct NewKind {
    using ref = H5R_ref_t;
    static constexpr auto read_region = kovix_read_region2;
    static constexpr auto get_region_info = kovix_get_region_info2;
    static constexpr auto make_dataset = kovix_make_dataset2;
    static constexpr auto copy_region = kovix_copy_region2;
    static constexpr auto copy_reference = kovix_copy_reference2;
    static void release(ref &r) { H5Rdestroy(&r); }
};

// The references of a dataset read as H5T_STD_REF, of either kind (HDF5
// converts the older one).
void read_refs2(hid_t file, const char *path, Refs2 &out)
{
    hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
    hid_t space = H5Dget_space(dset);
    out.r.assign(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)), H5R_ref_t{});
    CHECK(H5Dread(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.r.data()) >= 0);
    H5Sclose(space);
    H5Dclose(dset);
}

// Whether every reference of /refs2 in `file` still selects its rank's block.
bool refs2_intact(hid_t file)
{
    Refs2 refs;
    read_refs2(file, "/refs2", refs);
    bool intact = refs.r.size() == static_cast<std::size_t>(ranks);
    for (int k = 0; intact && k < ranks; ++k) {
        std::vector<int> got(9, -1);
        intact = kovix_read_region2(file, &refs.r[k], H5T_NATIVE_INT, nullptr, got.data()) == 0 &&
                 got == block_values(rank_block(k));
    }
    return intact;
}

// Reading references of the newer kind, called independently: every rank
// reads every rank's region, in an order of its own, from a file opened
// through MPI-IO (read-only and read-write), through the C functions and the
// C++ interface; references of the older kind read as the newer one too.
// The functions that write into a file of the rank's own take their source
// from the MPI-IO file.
void reads2()
{
    const char *name = "reads2.h5";
    make_fixture(name);
    for (unsigned flags : {H5F_ACC_RDONLY, H5F_ACC_RDWR}) {
        hid_t file = open_mpio(name, flags);
        CHECK(file >= 0);
        Refs2 refs, converted;
        read_refs2(file, "/refs2", refs);
        read_refs2(file, "/refs", converted);
        CHECK(refs.r.size() == static_cast<std::size_t>(ranks) && converted.r.size() == refs.r.size());
        std::vector<kovix::reference> cxx = kovix::read_references<kovix::reference>(file, "/refs2");
        CHECK(cxx.size() == refs.r.size());

        for (int step = 0; step < ranks; ++step) {
            int k = (rank + step) % ranks;
            check_region<NewKind>(file, &refs.r[k], rank_block(k));
            check_region<NewKind>(file, &converted.r[k], rank_block(k));
            CHECK(kovix::read_region<int>(cxx[static_cast<std::size_t>(k)]) == block_values(rank_block(k)));
        }
        // Made by each rank alone, of its own block: the newer kind writes
        // nothing to the file.
        {
            std::vector<hsize_t> b = rank_block(rank);
            const char *grid = "/grid";
            Refs2 made(1);
            std::vector<int> got(9, -1);
            CHECK(kovix_create_region_references2(file, 1, &grid, b.data(), made.r.data()) == 0);
            CHECK(kovix_read_region2(file, made.r.data(), H5T_NATIVE_INT, nullptr, got.data()) == 0);
            CHECK(got == block_values(b));
        }
        std::vector<int> all = all_blocks();
        std::vector<size_t> counts(refs.r.size(), 0);
        std::vector<int> batch(all.size(), -1);
        CHECK(kovix_read_regions2(file, refs.r.size(), refs.r.data(), H5T_NATIVE_INT, counts.data(),
                                  batch.size(), batch.data()) == 0);
        CHECK(batch == all && std::all_of(counts.begin(), counts.end(), [](size_t c) { return c == 9; }));

        write_own<NewKind>(file, refs.r.data(), "own2");

        cxx.clear();
        refs.destroy();
        converted.destroy();
        CHECK(H5Fclose(file) >= 0);
    }
}

// The writes of references of the newer kind on an MPI-IO file, where HDF5
// would keep one rank's reference in every element: each call fails with
// one record that says so, and the file keeps exactly its links and data;
// on every rank together and on one rank alone (a refusal that waited for
// the other ranks would never return). Writes of plain data stay
// collective; the same calls succeed on the file opened without MPI-IO.
void refused2()
{
    const char *name = "refused2.h5";
    make_fixture(name);
    hid_t file = open_mpio(name, H5F_ACC_RDWR);
    CHECK(file >= 0);
    std::string before = links(file);
    Refs2 refs, meta(1);
    read_refs2(file, "/refs2", refs);
    {
        // A region of reference-typed data: the whole of /refs2, one block.
        hid_t dset = H5Dopen2(file, "/refs2", H5P_DEFAULT);
        hid_t space = H5Dget_space(dset);
        hsize_t start = 0, count = 1, block = refs.r.size();
        H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, &block);
        CHECK(H5Rcreate_region(file, "/refs2", space, H5P_DEFAULT, &meta.r[0]) >= 0);
        H5Sclose(space);
        H5Dclose(dset);
    }
    hid_t ids[1] = {file};
    hsize_t two = 2;
    hid_t ref_array = H5Tarray_create2(H5T_STD_REF, 1, &two);

    hsize_t corners[4] = {0, 0, 2, 2};
    const Refusal cases[] = {
        {"references to every dataset", refs_msg,
         [&] {
             return kovix_create_ref_to_all2(file, "/", "/index/regions", H5_INDEX_NAME, H5_ITER_INC,
                                             H5R_DATASET_REGION2);
         }},
        {"references to every object", refs_msg,
         [&] {
             return kovix_create_ref_to_all2(file, "/", "/index/objects", H5_INDEX_NAME, H5_ITER_INC,
                                             H5R_OBJECT2);
         }},
        {"gathering references", type_msg,
         [&] { return kovix_make_dataset2(file, "/g/refs", H5T_STD_REF, 1, ids, meta.r.data()); }},
        {"gathering arrays of references", type_msg,
         [&] { return kovix_make_dataset2(file, "/g/array", ref_array, 1, ids, meta.r.data()); }},
        {"converting to the older kind", refs_msg,
         [&] { return kovix_convert_references(file, "/refs2", "/old/refs", H5T_STD_REF_DSETREG); }},
        {"converting to the newer kind", refs_msg,
         [&] { return kovix_convert_references(file, "/refs", "/new/refs", H5T_STD_REF); }},
        {"copying a region into the MPI-IO file", dest_qvab,
         [&] { return kovix_copy_region2(file, &refs.r[0], name, "/copied", nullptr); }},
        {"copying references into the MPI-IO file", dest_qvab,
         [&] { return kovix_copy_region2(file, meta.r.data(), name, "/copied", nullptr); }},
        {"copying a reference into the MPI-IO file", dest_qvab,
         [&] {
             Refs2 out(1);
             return kovix_copy_reference2(file, &refs.r[0], name, "/grid", corners, out.r.data());
         }},
    };
    std::vector<kovix::reference> cxx = kovix::read_references<kovix::reference>(file, "/refs2");
    const std::string cxx_msg = "references of HDF5 1.12 and later cannot be written through MPI-IO";
    kovix::block dest{{0, 0}, {2, 2}};
    const std::tuple<const char *, std::string, std::function<void()>> cxx_calls[] = {
        {"write_references", cxx_msg, [&] { kovix::write_references(file, "/cxx/refs", cxx); }},
        {"write_references into /refs2", cxx_msg, [&] { kovix::write_references(file, "/refs2", cxx); }},
        {"copy_region", dest_qvab, [&] { kovix::copy_region(cxx[0], name, "/copied"); }},
        {"copy_reference", dest_qvab, [&] { (void)kovix::copy_reference(cxx[0], name, "/grid", dest); }},
    };
    expect_refused(cases, file, before);
    // The C++ interface's own refusals, in the same two rounds.
    for (bool alone : {false, true}) {
        if (!alone || rank == ranks - 1) {
            for (const auto &[what, message, call] : cxx_calls) {
                std::string text;
                try {
                    call();
                } catch (const std::exception &e) {
                    text = e.what();
                }
                if (text.find(message) == std::string::npos)
                    std::printf("rank %d%s: %s: \"%s\"\n", rank, alone ? " alone" : "", what, text.c_str());
                CHECK(text.find(message) != std::string::npos);
                CHECK(links(file) == before);
            }
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
    CHECK(refs2_intact(file));

    // Plain data gathered from references of the newer kind: collective.
    std::vector<hid_t> all_ids(refs.r.size(), file);
    CHECK(kovix_make_dataset2(file, "/g/ints", H5T_NATIVE_INT, refs.r.size(), all_ids.data(), refs.r.data()) == 0);
    CHECK(read_ints(file, "/g/ints") == all_blocks());
    std::string after = links(file);
    H5Tclose(ref_array);
    cxx.clear();
    refs.destroy();
    meta.destroy();
    CHECK(H5Fclose(file) >= 0);

    // Unchanged on disk too; the same calls succeed on the file opened
    // without MPI-IO, so the refusals belong to MPI-IO alone.
    if (rank == 0) {
        file = H5Fopen(name, H5F_ACC_RDWR, H5P_DEFAULT);
        CHECK(links(file) == after);
        CHECK(refs2_intact(file));
        CHECK(kovix_create_ref_to_all2(file, "/", "/index/regions", H5_INDEX_NAME, H5_ITER_INC,
                                       H5R_DATASET_REGION2) == 0);
        CHECK(kovix_convert_references(file, "/refs2", "/old/refs", H5T_STD_REF_DSETREG) == 0);
        std::vector<Ref> old = read_refs(file, "/old/refs");
        CHECK(old.size() == static_cast<std::size_t>(ranks));
        for (int k = 0; k < ranks; ++k) {
            std::vector<int> got(9, -1);
            CHECK(QVABread_region(file, &old[k].value, H5T_NATIVE_INT, nullptr, got.data()) == 0);
            CHECK(got == block_values(rank_block(k)));
        }
        std::vector<kovix::reference> serial = kovix::read_references<kovix::reference>(file, "/refs2");
        kovix::write_references(file, "/cxx/refs", serial);
        Refs2 stored;
        read_refs2(file, "/cxx/refs", stored);
        CHECK(stored.r.size() == serial.size());
        serial.clear();
        stored.destroy();
        H5Fclose(file);
    }
}

#endif

// Successful calls on an MPI-IO file, then MPI_Finalize (which closes HDF5),
// with or without H5close() first, and the exit: nothing on standard error.
int silent_exit(const char *dir, bool h5close_first)
{
    std::string err = std::string(dir) + "/stderr." + std::to_string(rank);
    if (!std::freopen(err.c_str(), "w", stderr)) return 2;
    std::string name = std::string(dir) + "/exit.h5";
    make_fixture(name.c_str());
    hid_t file = open_mpio(name.c_str(), H5F_ACC_RDONLY);
    std::vector<Ref> refs = read_refs(file, "/refs");
    size_t n = 0;
    herr_t status = QVABread_region(file, &refs[rank].value, H5T_NATIVE_INT, &n, nullptr);
    H5Fclose(file);
    if (h5close_first) H5close();
    MPI_Finalize();
    return status == 0 && n == 9 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    std::string which = argc > 1 ? argv[1] : "";
    if (which == "exit" && argc > 3) return silent_exit(argv[2], std::string(argv[3]) == "h5close");

    if (which == "reads")
        reads();
    else if (which == "collective")
        collective();
    else if (which == "refused")
        refused();
    else if (which == "cxx_copies")
        cxx_copies();
#if H5_VERSION_GE(1, 12, 0)
    else if (which == "reads2")
        reads2();
    else if (which == "refused2")
        refused2();
#endif
    else {
        std::printf("usage: %s reads|collective|refused|cxx_copies|reads2|refused2 | exit DIR finalize|h5close\n",
                    argv[0]);
        ++faults;
    }
    int total = 0;
    MPI_Allreduce(&faults, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (rank == 0) std::printf("%s on %d ranks: %d failed checks\n", which.c_str(), ranks, total);
    MPI_Finalize();
    return total == 0 ? 0 : 1;
}
