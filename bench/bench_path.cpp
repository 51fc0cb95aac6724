// SPDX-License-Identifier: BSD-3-Clause
// Workloads 5 to 7: bit fields, path-based block reads and path-based copies.
#include "kovix.h"
#include "workloads.hpp"

#include "../src/bitfield.hpp"

#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace kb {

namespace {

// ---------------------------------------------------------------- workload 5

constexpr int num_fields = 4;
// The four fields cover the eight bits without gap or overlap: 3 + 2 + 2 + 1. The byte 200, in
// bits 1 10 01 000, yields 0, 1, 2, 1, lowest field first.
const unsigned field_offsets[num_fields] = {0, 3, 5, 7};
const unsigned field_lengths[num_fields] = {3, 2, 2, 1};

// The state that all variants of workload 5 share. The file, dataset and selection are opened
// once, outside the timed runs, and closed when the last closure lets go. The output holds
// num_fields ints per byte, and each call overwrites all of it.
struct Bitfield {
    hid_t file = -1, dset = -1, space = -1;
    std::size_t bytes = 0;
    std::size_t calls = 1;  // calls per timed run
    std::vector<int> values;
    ~Bitfield()
    {
        H5Sclose(space);
        H5Dclose(dset);
        H5Fclose(file);
    }
};

// The HDF5 steps of QVADread_bitfield_value up to the read, into a buffer of
// M bytes that the caller frees.
unsigned char *read_bytes(const Bitfield &s, std::size_t &m)
{
    H5S_sel_type kind = H5Sget_select_type(s.space);
    // Refuses an empty-type selection and an error value; the three accepted kinds are the ones
    // that can select elements.
    check(kind == H5S_SEL_ALL || kind == H5S_SEL_HYPERSLABS || kind == H5S_SEL_POINTS,
          "H5Sget_select_type");
    hssize_t n = H5Sget_select_npoints(s.space);
    hsize_t extent = static_cast<hsize_t>(n);
    // A one-dimensional memory space of n elements packs the selected bytes one after the other,
    // whatever the shape of the selection in the file.
    hid_t mem = H5Screate_simple(1, &extent, nullptr);
    check(mem >= 0, "H5Screate_simple");
    // The element count serves as the byte count, which holds only for one-byte elements; the
    // check of the type size just below ensures it before anything is read.
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(extent));
    check(buf != nullptr, "malloc");
    hid_t type = H5Dget_type(s.dset);
    check(type >= 0 && H5Tget_size(type) == 1, "H5Dget_type");
    // The selection's dataspace of the dataset's current extent, and the
    // selection inside it.
    hid_t dspace = H5Dget_space(s.dset);
    // Sized for the largest rank HDF5 allows, so the extent queries can't run past the arrays
    // whatever the dataset's rank is.
    hsize_t a[H5S_MAX_RANK], b[H5S_MAX_RANK], start[H5S_MAX_RANK], end[H5S_MAX_RANK];
    int rank = H5Sget_simple_extent_dims(s.space, a, nullptr);
    // The rank must agree before the loop compares the dimensions one by one, because b has only
    // as many valid entries as the dataset has dimensions.
    check(dspace >= 0 && rank >= 0 && H5Sget_simple_extent_dims(dspace, b, nullptr) == rank,
          "H5Sget_simple_extent_dims");
    for (int d = 0; d < rank; ++d) check(a[d] == b[d], "the dataset's extent");
    // An empty selection has no bounding box and H5Sget_select_bounds fails on it, so the test is
    // made only when something is selected.
    if (n > 0) {
        check(H5Sget_simple_extent_dims(s.space, a, nullptr) == rank &&
                  H5Sget_select_bounds(s.space, start, end) >= 0,
              "H5Sget_select_bounds");
        // The upper bound is inclusive: with an extent of 100, an end of 99 is the last one
        // accepted.
        for (int d = 0; d < rank; ++d) check(end[d] < a[d], "the selection's bounds");
    }
    // Memory type and file type are the same identifier, so the bytes arrive without conversion.
    check(H5Dread(s.dset, type, mem, s.space, H5P_DEFAULT, buf), "H5Dread");
    H5Sclose(dspace);
    H5Tclose(type);
    H5Sclose(mem);
    m = static_cast<std::size_t>(extent);
    return buf;
}

// Every variant makes the run's calls one after the other, each with its own
// read into a fresh buffer, as the function does.
template <class Work>
void each_call(Bitfield &s, Work &&work)
{
    // The buffer is valid only while work runs and is freed right after it, so the callable must
    // not hold on to the pointer. Allocation, read and release are part of each call's time.
    for (std::size_t c = 0; c < s.calls; ++c) {
        std::size_t m;
        unsigned char *buf = read_bytes(s, m);
        work(buf, m);
        std::free(buf);
    }
    // Done once after all the calls and not per call, since each call writes the same output
    // again.
    keep(s.values.data());
}

// The read, then one pass that writes an output of the same size: with
// memset, the C library's writer, whose large sizes go through the cache
// here...
void read_memset(Bitfield &s)
{
    // The bytes just read are ignored; only the size of the output matters. memset sets each byte,
    // so every int becomes 0x5a5a5a5a, while stream_fill stores 0x5a per int. Neither is a field
    // value, so these variants are registered without a digest.
    each_call(s, [&](const unsigned char *, std::size_t) {
        std::memset(s.values.data(), 0x5a, s.values.size() * sizeof(int));
    });
}

// ... and with aligned streaming stores, the fastest write of an output that
// does not fit in the cache.
void stream_fill(std::vector<int> &values)
{
    int *out = values.data();
    std::size_t n = values.size(), i = 0;
    // The streaming store needs an address that is a multiple of 16. Ordinary stores fill the ints
    // before the first such address, at most three of them: from an address ending in hex 4 it
    // takes three to reach the next multiple.
    for (; i < n && reinterpret_cast<std::uintptr_t>(out + i) % 16; ++i) out[i] = 0x5a;
    const __m128i v = _mm_set1_epi32(0x5a);
    // Writes four ints at a time past the cache. The bound i + 4 <= n keeps the last store inside
    // the vector and leaves up to three ints for the loop below.
    for (; i + 4 <= n; i += 4) _mm_stream_si128(reinterpret_cast<__m128i *>(out + i), v);
    for (; i < n; ++i) out[i] = 0x5a;
    // Streaming stores are weakly ordered. The fence completes them before any later store, so the
    // pass is finished when the function returns.
    _mm_sfence();
}

void read_stream_fill(Bitfield &s)
{
    each_call(s, [&](const unsigned char *, std::size_t) { stream_fill(s.values); });
}

// The floor plus what the extraction cannot avoid beyond it: reading the
// bytes back from the buffer that the read has just filled.
void read_read_back_stream_fill(Bitfield &s)
{
    // Adds up all the bytes in 16 lanes that wrap at 256. The sum itself means nothing: it makes
    // every byte of the buffer be loaded, and handing it to keep gives the loads a use.
    each_call(s, [&](const unsigned char *buf, std::size_t m) {
        __m128i sum = _mm_setzero_si128();
        std::size_t i = 0;
        // Unaligned loads are used, so the buffer needs no particular alignment. The bytes after
        // the last full group of 16 are added one at a time below.
        for (; i + 16 <= m; i += 16)
            sum = _mm_add_epi8(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i)));
        for (; i < m; ++i) sum = _mm_add_epi8(sum, _mm_cvtsi32_si128(buf[i]));
        keep(&sum);
        stream_fill(s.values);
    });
}

// The function's steps with the library's kernel (src/bitfield.cpp), without
// the frame or (`frames`) with its calls.
void read_kernel(Bitfield &s, bool frames)
{
    each_call(s, [&](const unsigned char *buf, std::size_t m) {
        // The frame object is built after the read and destroyed when the lambda returns, so it
        // spans the extraction alone, once per call. Without frames the optional stays empty and
        // nothing is constructed.
        std::optional<FrameCalls> frame;
        if (frames) frame.emplace();
        kovix::extract_bitfields(buf, m, num_fields, field_offsets, field_lengths,
                                 s.values.data());
    });
}

// The extraction exactly as written out: per element, per field, mask made
// each time.
void read_text_loop(Bitfield &s)
{
    each_call(s, [&](const unsigned char *buf, std::size_t m) {
        int *values = s.values.data();
        // Runs through the output without a break: field j of byte i lands at 4 * i + j, the order
        // that the table and the kernel variants must match for equal digests.
        std::size_t k = 0;
        for (std::size_t i = 0; i < m; ++i) {
            unsigned b = buf[i];
            for (int j = 0; j < num_fields; ++j) {
                // The remainder keeps the shift count below 32, as shifting a 32-bit value by 32
                // or more is undefined in C++. The same holds for the width used in the mask.
                unsigned shift = field_offsets[j] % 32;
                unsigned width = field_lengths[j] % 32;
                // A width of 3 gives (1 << 3) - 1 = 7, three set bits.
                unsigned mask = (1u << width) - 1u;
                // For the byte 200 and the second field, 200 >> 3 is 25, and 25 & 3 leaves 1.
                values[k++] = static_cast<int>((b >> shift) & mask);
            }
        }
    });
}

// A careful user's loop: the fields of all 256 byte values computed once, one
// 16-byte copy per element.
void read_table(Bitfield &s)
{
    each_call(s, [&](const unsigned char *buf, std::size_t m) {
        // The table takes 256 * 4 ints, 4 KiB on the stack, and is rebuilt in each call. That cost
        // is spread over 64 MiB in the large case but over only 64 KiB in the small one.
        int table[256][num_fields];
        for (unsigned b = 0; b < 256; ++b)
            for (int j = 0; j < num_fields; ++j)
                table[b][j] = static_cast<int>((b >> (field_offsets[j] % 32)) &
                                               ((1u << (field_lengths[j] % 32)) - 1u));
        int *values = s.values.data();
        // An unsigned char can't exceed 255, so the index needs no check.
        for (std::size_t i = 0; i < m; ++i)
            std::memcpy(values + num_fields * i, table[buf[i]], sizeof table[0]);
    });
}

// The read alone: what is left of the work when no field is extracted.
void read_only(Bitfield &s)
{
    // The buffer goes to keep because nothing else uses what was read.
    each_call(s, [](const unsigned char *buf, std::size_t) { keep(buf); });
}

// ---------------------------------------------------------------- workload 6

constexpr hsize_t grid = 1024;
// Side of the square blocks of workload 6. make_path_reads keeps each block inside the grid, and
// the output holds read_side * read_side ints per block.
constexpr hsize_t read_side = 32;

// Each block has four consecutive entries in corners: first row, first column, last row, last
// column, with the last ones included. No identifier is kept here, as each variant opens the file
// by its name.
struct PathReads {
    std::string name;
    std::vector<hsize_t> corners;
    std::vector<int> out;
};

// QVADread_region's steps for each call, without the frame or (`frames`)
// with its calls.
void path_reads_floor(PathReads &s, bool frames = false)
{
    std::size_t n = s.corners.size() / 4;
    int *dst = s.out.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Declared in the loop body, so a frame begins before the open and ends after the last
        // close of the same iteration: one frame for each call that is imitated.
        std::optional<FrameCalls> frame;
        if (frames) frame.emplace();
        const hsize_t *c = &s.corners[4 * i];
        hid_t file = H5Fopen(s.name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        check(file >= 0, "H5Fopen");
        hid_t dset = H5Dopen2(file, "/data", H5P_DEFAULT);
        check(dset >= 0, "H5Dopen2");
        hid_t fspace = H5Dget_space(dset);
        check(fspace >= 0, "H5Dget_space");
        // The rank is asked of the file although it is known to be 2 here, because the imitated
        // call can't know it. The corners must then hold 2 * r values per block, first corner
        // before last.
        int r = H5Sget_simple_extent_ndims(fspace);
        check(r >= 0, "H5Sget_simple_extent_ndims");
        hsize_t *count = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
        check(count != nullptr, "malloc");
        std::size_t elements = 1;
        for (int d = 0; d < r; ++d) {
            // Both corners belong to the block, hence the 1: rows 118 to 149 are 32 rows.
            count[d] = c[r + d] - c[d] + 1;
            elements *= count[d];
        }
        // The memory space has the shape of the block and is wholly selected, so its element count
        // equals that of the selection in the file, as H5Dread requires.
        hid_t mem = H5Screate_simple(r, count, nullptr);
        check(mem >= 0, "H5Screate_simple");
        // The corner array is passed directly as the start, since its first r values are the first
        // corner. The null stride and block mean steps and blocks of one element.
        check(H5Sselect_hyperslab(fspace, H5S_SELECT_SET, c, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        check(H5Dread(dset, H5T_NATIVE_INT, mem, fspace, H5P_DEFAULT, dst), "H5Dread");
        check(H5Dclose(dset), "H5Dclose");
        check(H5Sclose(fspace), "H5Sclose");
        check(H5Sclose(mem), "H5Sclose");
        check(H5Fclose(file), "H5Fclose");
        std::free(count);
        // Advances by the product of the counts, so the blocks lie one after the other as in the
        // other variants.
        dst += elements;
    }
}

// The file and the dataset opened once for all blocks.
void path_reads_best(PathReads &s)
{
    std::size_t n = s.corners.size() / 4;
    hid_t file = H5Fopen(s.name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    check(file >= 0, "H5Fopen");
    hid_t dset = H5Dopen2(file, "/data", H5P_DEFAULT);
    hid_t fspace = H5Dget_space(dset);
    // All blocks have the same shape, so one count array and one memory space serve the whole
    // loop.
    hsize_t count[2] = {read_side, read_side};
    hid_t mem = H5Screate_simple(2, count, nullptr);
    int *dst = s.out.data();
    for (std::size_t i = 0; i < n; ++i) {
        // H5S_SELECT_SET replaces the previous selection, so the same file space can be used for
        // each block without a reset.
        check(H5Sselect_hyperslab(fspace, H5S_SELECT_SET, &s.corners[4 * i], nullptr, count,
                                  nullptr),
              "H5Sselect_hyperslab");
        check(H5Dread(dset, H5T_NATIVE_INT, mem, fspace, H5P_DEFAULT, dst), "H5Dread");
        dst += read_side * read_side;
    }
    H5Sclose(mem);
    H5Sclose(fspace);
    H5Dclose(dset);
    H5Fclose(file);
}

// ---------------------------------------------------------------- workload 7

struct PathCopy {
    std::string src, dst;
    // First row, first column, last row, last column, all included in the block.
    hsize_t corners[4];
    // Removes the destination that the last run left behind, once the workload's closures are
    // gone. The source file stays.
    ~PathCopy() { unlink(dst.c_str()); }
};

// QVADcopy_region's steps into a new destination file, without the frame.
void path_copy_floor(PathCopy &s, const char *dest_path)
{
    // The order is that of the function: read the block into a staging buffer, close everything of
    // the source, then open or create the destination, look for the dataset, create it and write.
    // The destination dataset gets the shape of the block, not that of the source.
    hid_t sfile = H5Fopen(s.src.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    check(sfile >= 0, "H5Fopen");
    hid_t sdset = H5Dopen2(sfile, "/data", H5P_DEFAULT);
    check(sdset >= 0, "H5Dopen2");
    hid_t sspace = H5Dget_space(sdset);
    int r = H5Sget_simple_extent_ndims(sspace);
    check(r >= 0, "H5Sget_simple_extent_ndims");
    hsize_t *count = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
    std::size_t n = 1;
    for (int d = 0; d < r; ++d) {
        count[d] = s.corners[r + d] - s.corners[d] + 1;
        n *= count[d];
    }
    // HDF5 accepts a hyperslab that reaches past the extent when it is selected, so the corners
    // are compared with the dimensions first. The last corner is inclusive and must be strictly
    // smaller.
    hsize_t dims[H5S_MAX_RANK];
    check(H5Sget_simple_extent_dims(sspace, dims, nullptr) == r, "H5Sget_simple_extent_dims");
    for (int d = 0; d < r; ++d) check(s.corners[r + d] < dims[d], "extent");
    // Two types are needed: the stored type creates the destination dataset, so it is stored like
    // the source, and the native one describes the elements in memory for the read and the write.
    hid_t stype = H5Dget_type(sdset);
    hid_t mtype = H5Tget_native_type(stype, H5T_DIR_DEFAULT);
    check(stype >= 0 && mtype >= 0, "H5Dget_type/H5Tget_native_type");
    // Whether the staging buffer must be zeroed: not for this dataset, which
    // has a fill value.
    hid_t dcpl = H5Dget_create_plist(sdset);
    H5D_fill_time_t fill_time;
    H5D_fill_value_t fill_value;
    // The check stops the run if the source could have elements with undefined content, because
    // the zeroing that such a dataset calls for isn't among the steps below.
    check(H5Pget_fill_time(dcpl, &fill_time) >= 0 && H5Pfill_value_defined(dcpl, &fill_value) >= 0 &&
              fill_time != H5D_FILL_TIME_NEVER && fill_value != H5D_FILL_VALUE_UNDEFINED,
          "fill value");
    check(H5Pclose(dcpl), "H5Pclose");
    // Sized by the memory type, not the stored one: the two can differ in size, and the read
    // delivers elements in native form.
    void *buf = std::malloc(n * H5Tget_size(mtype));
    check(buf != nullptr, "malloc");
    // Used twice: as the memory layout of the read and later as the dataspace of the new dataset.
    // It therefore stays open after the source has been closed.
    hid_t mem = H5Screate_simple(r, count, nullptr);
    check(H5Sselect_hyperslab(sspace, H5S_SELECT_SET, s.corners, nullptr, count, nullptr),
          "H5Sselect_hyperslab");
    check(H5Dread(sdset, mtype, mem, sspace, H5P_DEFAULT, buf), "H5Dread");
    check(H5Dclose(sdset), "H5Dclose");
    check(H5Sclose(sspace), "H5Sclose");
    check(H5Fclose(sfile), "H5Fclose");
    std::free(count);

    // H5F_ACC_EXCL creates the file only if none exists, so an existing destination is never
    // truncated. If creation fails, the file is opened for writing instead. The workload unlinks
    // the destination before each run, so here the first attempt is the one that succeeds.
    hid_t dfile = H5Fcreate(s.dst.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT);
    if (dfile < 0) dfile = H5Fopen(s.dst.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    check(dfile >= 0, "H5Fcreate/H5Fopen");
    hid_t ddset = H5Dopen2(dfile, dest_path, H5P_DEFAULT);
    // The open is expected to fail: a negative result shows that there is no dataset at this path
    // yet, the only case these steps cover.
    check(ddset < 0, "a new destination");
    // The returned text is released with free further down, after its last use in the group calls.
    std::size_t plen;
    char *parent = parent_part(dest_path, plen);
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Lets H5Gcreate2 make any missing groups above the parent in the same call.
    H5Pset_create_intermediate_group(lcpl, 1);
    // A parent of one character is the root group, which always exists and needs neither lookup
    // nor creation. For a longer path the group is created unless the link is already there.
    if (plen > 1 && H5Lexists(dfile, parent, H5P_DEFAULT) != 1) {
        hid_t g = H5Gcreate2(dfile, parent, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        check(g >= 0, "H5Gcreate2");
        H5Gclose(g);
    }
    std::free(parent);
    ddset = H5Dcreate2(dfile, dest_path, stype, mem, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(ddset >= 0, "H5Dcreate2");
    // The block fills the whole new dataset, so both selections can be H5S_ALL.
    check(H5Dwrite(ddset, mtype, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf), "H5Dwrite");
    check(H5Sclose(mem), "H5Sclose");
    check(H5Pclose(lcpl), "H5Pclose");
    check(H5Dclose(ddset), "H5Dclose");
    check(H5Tclose(mtype), "H5Tclose");
    check(H5Tclose(stype), "H5Tclose");
    check(H5Fclose(dfile), "H5Fclose");
    std::free(buf);
}

// What a user writes who knows the destination is new: no probing.
void path_copy_best(PathCopy &s, const char *dest_path)
{
    hid_t sfile = H5Fopen(s.src.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    check(sfile >= 0, "H5Fopen");
    hid_t sdset = H5Dopen2(sfile, "/data", H5P_DEFAULT);
    hid_t sspace = H5Dget_space(sdset);
    // Rank and element type are fixed in this variant: it assumes a two-dimensional dataset of
    // ints, which spares the queries that the general steps need.
    hsize_t count[2] = {s.corners[2] - s.corners[0] + 1, s.corners[3] - s.corners[1] + 1};
    check(H5Sselect_hyperslab(sspace, H5S_SELECT_SET, s.corners, nullptr, count, nullptr),
          "H5Sselect_hyperslab");
    hid_t mem = H5Screate_simple(2, count, nullptr);
    hid_t stype = H5Dget_type(sdset);
    int *buf = static_cast<int *>(std::malloc(count[0] * count[1] * sizeof(int)));
    check(buf != nullptr, "malloc");
    check(H5Dread(sdset, H5T_NATIVE_INT, mem, sspace, H5P_DEFAULT, buf), "H5Dread");
    H5Sclose(sspace);
    H5Dclose(sdset);
    H5Fclose(sfile);
    // Truncation replaces whatever is at the path, so neither the file nor the dataset has to be
    // looked for.
    hid_t dfile = H5Fcreate(s.dst.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    check(dfile >= 0, "H5Fcreate");
    hid_t ddset = H5Dcreate2(dfile, dest_path, stype, mem, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(ddset >= 0, "H5Dcreate2");
    check(H5Dwrite(ddset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf), "H5Dwrite");
    H5Dclose(ddset);
    H5Tclose(stype);
    H5Sclose(mem);
    check(H5Fclose(dfile), "H5Fclose");
    std::free(buf);
}

}  // namespace

// Builds workload 5 in one of two sizes with the same variants. The large one makes a single call
// per run, the small one many calls on the same data; the two differ in their targets because
// different costs dominate.
Workload make_bitfield(const Config &cfg, bool large)
{
    auto s = std::make_shared<Bitfield>();
    // 64 MiB of bytes (1 GiB of output), far past the last-level cache; or
    // 64 KiB (1 MiB of output) whose output stays in it, called repeatedly.
    s->bytes = large ? scaled(64.0 * 1024 * 1024, cfg.scale, 4096) : 64 * 1024;
    s->calls = large ? 1 : scaled(2000, cfg.scale, 20);
    std::string name = cfg.dir + "/bitfield.h5";
    {
        std::vector<unsigned char> bytes(s->bytes);
        // A fixed seed gives the same bytes in each run of the program. The unsigned arithmetic
        // wraps at 2^32 by definition.
        std::uint32_t x = 12345;
        for (unsigned char &b : bytes) {
            x = x * 1664525u + 1013904223u;
            // Takes the top eight bits, since in a generator of this kind the low bits repeat
            // after short periods; the lowest one merely alternates.
            b = static_cast<unsigned char>(x >> 24);
        }
        hid_t file = create_file(name);
        hsize_t dims[1] = {s->bytes};
        hid_t space = H5Screate_simple(1, dims, nullptr);
        hid_t dset = H5Dcreate2(file, "/bytes", H5T_STD_U8LE, space, H5P_DEFAULT, H5P_DEFAULT,
                                H5P_DEFAULT);
        check(H5Dwrite(dset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()),
              "H5Dwrite");
        H5Dclose(dset);
        H5Sclose(space);
        H5Fclose(file);
    }
    // The file was closed after writing and is reopened read-only; these identifiers stay open for
    // all the runs, so no variant's time includes an open.
    s->file = open_file(name, H5F_ACC_RDONLY);
    s->dset = H5Dopen2(s->file, "/bytes", H5P_DEFAULT);
    // The dataspace of a dataset comes with all elements selected, so each call reads the whole
    // dataset.
    s->space = H5Dget_space(s->dset);
    // The caller's output, touched once here so that no run pays its page faults.
    s->values.assign(s->bytes * num_fields, 0);

    // The shift rounds down and the unit changes at 1 MiB: 65536 bytes print as 64 KiB and 1048576
    // as 1 MiB.
    auto size = [](std::size_t b) {
        return b >= (1 << 20) ? std::to_string(b >> 20) + " MiB" : std::to_string(b >> 10) + " KiB";
    };
    Workload w(large ? "5" : "5s",
               "bit fields of " + size(s->bytes) + " of one-byte elements, " +
                   std::to_string(num_fields) + " fields (" +
                   size(s->values.size() * sizeof(int)) + " of output)" +
                   (s->calls > 1 ? ", " + std::to_string(s->calls) + " calls" : ""),
               static_cast<double>(s->bytes * s->calls), "byte");
    // The output of a single call, not multiplied by the number of calls, as each call writes the
    // same buffer again.
    w.data_bytes = s->values.size() * sizeof(int);
    auto digest = [s] { return digest_bytes(s->values.data(), s->values.size() * sizeof(int)); };
    w.variants.push_back({"kovix",
                          [s] {
                              for (std::size_t c = 0; c < s->calls; ++c)
                                  check(QVADread_bitfield_value(s->dset, num_fields,
                                                                field_offsets, field_lengths,
                                                                s->space, s->values.data()),
                                        "QVADread_bitfield_value");
                          },
                          {}, {}, digest});
    // Only variants that produce the real field values carry the digest. The fills and the bare
    // read leave something else in the buffer, so theirs stays empty.
    w.variants.push_back({"floor", [s] { read_kernel(*s, false); }, {}, {}, digest});
    w.variants.push_back({"floor + frame calls", [s] { read_kernel(*s, true); }, {}, {}, digest});
    w.variants.push_back({"read + memset", [s] { read_memset(*s); }});
    w.variants.push_back({"read + streaming fill", [s] { read_stream_fill(*s); }});
    w.variants.push_back({"read + text loop", [s] { read_text_loop(*s); }, {}, {}, digest});
    w.variants.push_back({"best raw (table)", [s] { read_table(*s); }, {}, {}, digest});
    w.variants.push_back({"read only", [s] { read_only(*s); }});
    w.variants.push_back({"read + read back + streaming fill",
                          [s] { read_read_back_stream_fill(*s); }});
    frame_targets(w);
    // The read + write floor: the same read and the fastest single pass that
    // writes the output (streaming stores for 1 GiB, memset for 1 MiB). At
    // 64 KiB the extraction, not the writing, sets the time, so the floor
    // there is reported without a limit.
    if (large) {
        w.targets.push_back({"kovix", "read + streaming fill", 1.10, "read + write floor"});
        w.targets.push_back({"kovix", "read + memset", 0, "read + memset"});
        w.targets.push_back({"kovix", "read + read back + streaming fill", 0,
                             "the floor and reading the bytes back"});
    } else {
        w.targets.push_back({"kovix", "read + memset", 0, "read + write floor"});
        w.targets.push_back({"kovix", "read + streaming fill", 0, "read + streaming fill"});
    }
    w.targets.push_back({"kovix", "read + text loop", 1.0, "faster than the per-field loop"});
    w.targets.push_back({"kovix", "best raw (table)", 0, "read + 256-entry table"});
    return w;
}

Workload make_path_reads(const Config &cfg)
{
    auto s = std::make_shared<PathReads>();
    std::size_t n = scaled(2000, cfg.scale);
    s->name = cfg.dir + "/path_reads.h5";
    make_grid_file(s->name, grid, grid);
    s->corners.resize(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        hsize_t *c = &s->corners[4 * i];
        // Starts are taken modulo 1024 - 32 = 992, so the last row or column is at most 991 + 31 =
        // 1022, inside the grid. Block 30 starts at row 1110 mod 992 = 118 and column 3030 mod 992
        // = 54, and ends at (149, 85). The different factors scatter the blocks over the grid.
        c[0] = (37 * i) % (grid - read_side);
        c[1] = (101 * i) % (grid - read_side);
        c[2] = c[0] + read_side - 1;
        c[3] = c[1] + read_side - 1;
    }
    s->out.assign(n * read_side * read_side, 0);

    Workload w("6", std::to_string(n) + " path-based 32x32 block reads of one file",
               static_cast<double>(n), "call");
    auto [clear, digest] = int_output(w, s);
    w.variants.push_back({"kovix",
                          [s] {
                              std::size_t n = s->corners.size() / 4;
                              int *dst = s->out.data();
                              for (std::size_t i = 0; i < n; ++i) {
                                  check(QVADread_region(s->name.c_str(), "/data",
                                                        &s->corners[4 * i], H5T_NATIVE_INT, dst),
                                        "QVADread_region");
                                  dst += read_side * read_side;
                              }
                          },
                          clear, {}, digest});
    w.variants.push_back({"floor", [s] { path_reads_floor(*s); }, clear, {}, digest});
    w.variants.push_back({"best raw", [s] { path_reads_best(*s); }, clear, {}, digest});
    w.variants.push_back({"floor + frame calls", [s] { path_reads_floor(*s, true); }, clear, {},
                          digest});
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "a file open per call vs one open"});
    return w;
}

Workload make_path_copy(const Config &cfg)
{
    auto s = std::make_shared<PathCopy>();
    // The square root makes the number of elements, not the side, follow the scale: a scale of
    // 0.25 gives a side of 1000 and a quarter of the data.
    hsize_t side = static_cast<hsize_t>(std::llround(2000 * std::sqrt(cfg.scale)));
    if (side < 8) side = 8;
    s->src = cfg.dir + "/copy_src.h5";
    s->dst = cfg.dir + "/copy_dst.h5";
    // The grid is 16 larger than the block, which starts at 8, so a border of 8 elements surrounds
    // it. For a side of 2000 the block covers 8 to 2007 of an extent of 2016, and the copy is a
    // true partial selection.
    make_grid_file(s->src, side + 16, side + 16);
    s->corners[0] = s->corners[1] = 8;
    s->corners[2] = s->corners[3] = 8 + side - 1;

    Workload w("7",
               "copying a " + std::to_string(side) + "x" + std::to_string(side) +
                   " block between files by path (new destination file)",
               1, "copy");
    w.data_bytes = side * side * sizeof(int);
    // Each run must start without the destination, because the imitated steps stop if the dataset
    // is already there. The result of unlink is ignored, as before the first run there may be no
    // file to remove.
    auto before = [s] { unlink(s->dst.c_str()); };
    // Reads the copied dataset back from the file, so it checks what was stored and not a buffer
    // in memory. It opens and closes the file itself, since the variants leave it closed.
    auto digest = [s] {
        hid_t f = open_file(s->dst, H5F_ACC_RDONLY);
        std::uint64_t d = digest_dataset(f, "/copy");
        H5Fclose(f);
        return d;
    };
    w.variants.push_back({"kovix",
                          [s] {
                              // The null in the last place gives no destination corners: the block
                              // becomes a new dataset of its own shape, as in the steps of
                              // path_copy_floor.
                              check(QVADcopy_region(s->src.c_str(), "/data", s->corners,
                                                    s->dst.c_str(), "/copy", nullptr),
                                    "QVADcopy_region");
                          },
                          before, {}, digest});
    w.variants.push_back({"floor", [s] { path_copy_floor(*s, "/copy"); }, before, {}, digest});
    w.variants.push_back({"best raw", [s] { path_copy_best(*s, "/copy"); }, before, {}, digest});
    w.variants.push_back({"floor + frame calls",
                          [s] { with_frame_calls([&] { path_copy_floor(*s, "/copy"); }); }, before,
                          {}, digest});
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "native-type query and destination probing"});
    return w;
}

}  // namespace kb
