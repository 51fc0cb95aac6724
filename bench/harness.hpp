// SPDX-License-Identifier: BSD-3-Clause
// Timing harness of kovix_bench: interleaved repetitions, medians, peak
// memory, and the raw-HDF5 helpers that the workloads' set-ups share.
#ifndef KOVIX_BENCH_HARNESS_HPP
#define KOVIX_BENCH_HARNESS_HPP

#include <hdf5.h>
#include <kovix.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kb {

struct Config {
    double scale = 0.1;   // 1.0 is the size that the workload titles name
    int reps = 5;
    std::string dir;      // scratch directory for the HDF5 files
};

// One way of doing a workload's job: the kovix call, a raw-HDF5 baseline, a
// plain loop... `before` and `after` run untimed around every timed `body`.
struct Variant {
    Variant(std::string n, std::function<void()> b, std::function<void()> pre = {},
            std::function<void()> post = {}, std::function<std::uint64_t()> d = {})
        : name(std::move(n)), body(std::move(b)), before(std::move(pre)), after(std::move(post)),
          digest(std::move(d))
    {
    }
    std::string name;
    std::function<void()> body;
    std::function<void()> before;
    std::function<void()> after;
    // Returns a digest of what the body produced; variants with a digest must
    // agree, so a baseline that does less work than kovix is caught.
    std::function<std::uint64_t()> digest;
    std::vector<double> seconds;  // CPU time of the process: the machine is shared
    std::vector<double> wall;
    std::uint64_t digested = 0;
    bool has_digest = false;
    long peak_kib = 0;  // growth of resident memory during one body (measure_memory)
};

// A ratio the report checks: median(num) / median(den) against a limit.
struct Target {
    std::string num, den;
    double limit;  // <= 0: reported, no limit
    std::string label;
};

struct Workload {
    Workload() = default;
    Workload(std::string i, std::string t, double n, std::string u)
        : id(std::move(i)), title(std::move(t)), units(n), unit(std::move(u))
    {
    }
    std::string id;
    std::string title;
    double units = 1;          // references, links, calls or bytes per body
    std::string unit;          // "ref", "link", "call", "byte", "copy"
    std::size_t data_bytes = 0;  // the caller's data buffer, for the memory report
    std::vector<Variant> variants;
    std::vector<Target> targets;
};

// The frame's targets, on every workload of exported calls: kovix within
// 1.02x of "floor + frame calls" (the frame's own C++ is all that differs),
// and kovix against the "floor" without the frame, reported beside it.
void frame_targets(Workload &w);

// Runs every variant `reps` times, interleaved (the order rotates each
// repetition), and checks the digests after the first repetition.
void measure(Workload &w, int reps);

// Runs every variant once more, each in a child process, for its peak memory.
// Last, after the timing: a child's writes to the files are not known to the
// parent's HDF5.
void measure_memory(Workload &w);

double median(std::vector<double> v);
const Variant *find(const Workload &w, const std::string &name);

// Prints the workload's table and writes its machine-readable records.
void report(const Workload &w, std::FILE *records);

// Resident memory of this process in KiB (VmRSS), and the peak since the
// last reset_peak() (VmHWM).
long rss_kib();
long peak_kib();
void reset_peak();

[[noreturn]] void die(const char *what);
inline void check(bool ok, const char *what)
{
    if (!ok) die(what);
}
inline void check(herr_t status, const char *what)
{
    if (status < 0) die(what);
}

// Raw-HDF5 helpers for the set-ups (never timed).
hid_t create_file(const std::string &name);
hid_t open_file(const std::string &name, unsigned flags);
// A 2-D NATIVE_INT dataset filled with row * cols + col.
void write_grid(hid_t loc, const char *path, hsize_t rows, hsize_t cols);
// A new file holding one such grid at /data, closed again.
void make_grid_file(const std::string &name, hsize_t rows, hsize_t cols);

// hdset_reg_ref_t is an array type, which containers cannot hold.
struct RegRef {
    hdset_reg_ref_t bytes;
};
static_assert(sizeof(RegRef) == sizeof(hdset_reg_ref_t), "RegRef must be a bare reference");
inline const hdset_reg_ref_t *refs_of(const std::vector<RegRef> &v)
{
    return reinterpret_cast<const hdset_reg_ref_t *>(v.data());
}
inline hdset_reg_ref_t *refs_of(std::vector<RegRef> &v)
{
    return reinterpret_cast<hdset_reg_ref_t *>(v.data());
}

// The blocks of workloads 1 to 3 and m1 to m3: 8x8 blocks of 1024x1024
// grids, block i at row (37 i) mod 1016, column (101 i) mod 1016 (h5py_bench.py
// uses the same positions), as a corner list.
constexpr hsize_t block_grid = 1024;
constexpr hsize_t block_side = 8;
void block_corners(std::size_t i, hsize_t out[4]);
// A file with a grid at each of `paths` and n references: reference i to
// block i of the grid paths[i mod paths.size()].
std::vector<RegRef> make_block_file(const std::string &name, const std::vector<const char *> &paths,
                                    std::size_t n);

// The state of the workloads that read block references (1, m1): the file of
// make_block_file, open read-only, its references and room for every block.
struct BlockReads {
    BlockReads(const std::string &name, const std::vector<const char *> &paths, std::size_t n);
    ~BlockReads();
    BlockReads(const BlockReads &) = delete;
    BlockReads &operator=(const BlockReads &) = delete;
    hid_t file = -1;
    std::vector<RegRef> refs;
    std::vector<int> out;
};

// The blocks of the workloads that create block references (2, m2, n2): a
// file of grids at `paths` (string literals) open read-write, and the n
// blocks of make_block_file as the creating calls take them.
struct BlockList {
    BlockList(const std::string &name, const std::vector<const char *> &paths, std::size_t n);
    ~BlockList();
    BlockList(const BlockList &) = delete;
    BlockList &operator=(const BlockList &) = delete;
    hid_t file = -1;
    std::vector<const char *> paths;
    std::vector<hsize_t> corners;
};
// Those blocks with room for their references as QVABcreate_region_references
// makes them (2, m2).
struct BlockCreates : BlockList {
    BlockCreates(const std::string &name, const std::vector<const char *> &paths, std::size_t n);
    std::vector<RegRef> refs;
};
// For those workloads: sets the references' size for the memory report and
// gives the `after` of each variant and the digest of the references made.
struct CreatedRefs {
    std::function<void()> flush;
    std::function<std::uint64_t()> digest;
};
CreatedRefs created_refs(Workload &w, const std::shared_ptr<BlockCreates> &s);
// Their kovix variant: QVABcreate_region_references over all of the blocks.
void create_block_refs(BlockCreates &s);

// The files of the workloads that gather references into a dataset (3a, 3b,
// m3, n3): the source, open read-only, with its identifier for each of its
// references, and a destination file that every run makes afresh.
struct GatherFiles {
    explicit GatherFiles(std::string destination);
    ~GatherFiles();
    GatherFiles(const GatherFiles &) = delete;
    GatherFiles &operator=(const GatherFiles &) = delete;
    // Takes `file` as the source of n references.
    void take_source(hid_t file, std::size_t n);
    hid_t src = -1;
    hid_t dst = -1;
    std::string dst_name;
    std::vector<hid_t> file_ids;
};
// Those files with the source of make_block_file and its references (3a, 3b,
// m3).
struct BlockGathers : GatherFiles {
    BlockGathers(const std::string &name, const std::vector<const char *> &paths, std::size_t n,
                 std::string destination);
    std::vector<RegRef> refs;
};
// For every gathering workload: sets the gathered blocks' size (an 8x8 block
// per reference) for the memory report and gives the `before` and `after` of
// each variant (the destination file made and closed untimed) and the digest
// of the dataset written at `path`.
struct FreshDestination {
    std::function<void()> before;
    std::function<void()> after;
    std::function<std::uint64_t()> digest;
};
FreshDestination fresh_destination(Workload &w, const std::shared_ptr<GatherFiles> &s,
                                   const char *path);

// The HDF5 calls of QVABread_region without the frame: a count call (no
// buffer) returns N; a fill call also reads the N elements into dst. A
// careful user who made the references does without the extent check.
hssize_t raw_read_region(hid_t file, const hdset_reg_ref_t *ref, hid_t type, void *dst,
                         bool check_extent = true);

// QVABmake_dataset's three passes into `path` of `s.dst`, and the steps of
// its inner QVABread_region, without the frames or (`frames`) with the frame
// calls of the inner call. Reference j names dataset j % datasets (the
// program knows which); the blocks are stacked along the last dimension if
// `last`.
void gather_floor(const BlockGathers &s, std::size_t datasets, bool last, const char *path,
                  bool frames = false);

// The parent part of a destination path as the creating functions take it:
// everything before the last '/', at least one character. Freed with free().
char *parent_part(const char *path, std::size_t &len);

// A digest of bytes, for comparing the results of the variants.
std::uint64_t digest_bytes(const void *data, std::size_t n, std::uint64_t seed = 0);

// For a workload whose variants read ints into `s->out`: sets the buffer's
// size for the memory report and gives the `before` of each variant (every
// repetition starts from zeros) and the digest of what was read.
struct IntOutput {
    std::function<void()> clear;
    std::function<std::uint64_t()> digest;
};
template <class S>
IntOutput int_output(Workload &w, const std::shared_ptr<S> &s)
{
    w.data_bytes = s->out.size() * sizeof(int);
    return {[s] { std::memset(s->out.data(), 0, s->out.size() * sizeof(int)); },
            [s] { return digest_bytes(s->out.data(), s->out.size() * sizeof(int)); }};
}
// Digest of every element of a dataset read as NATIVE_INT, with its shape.
std::uint64_t digest_dataset(hid_t loc, const char *path);
// Digest of one reference (object or region) by its object's address and, for
// a region, its selection; and of an array of region references.
std::uint64_t digest_ref(hid_t file, H5R_type_t kind, const void *ref, std::uint64_t h);
std::uint64_t digest_region_refs(hid_t file, const hdset_reg_ref_t *refs, std::size_t n);

// The HDF5 calls that the frame of every exported function makes at its entry
// and exit (the prescribed nine and the one it adds), made by hand around
// `work`: a baseline with them differs from kovix only by the frame's own C++. (The frame takes
// the records off the stack before its closes; the calls are the same.)
class FrameCalls {
public:
    FrameCalls()
    {
        // Beyond the prescribed nine: the frame asks which interface set the
        // caller's printer (a v1 printer cannot be read with the v2 call).
        // Whether its error class and major message are still its own it
        // asks only after HDF5 closed, which HDF5 tells it.
        unsigned is_v2 = 1;
        H5Eauto_is_v2(H5E_DEFAULT, &is_v2);
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        H5Eclear2(H5E_DEFAULT);
        // The family's interface initialisation.
        H5E_auto2_t f;
        void *d;
        H5Eget_auto2(H5E_DEFAULT, &f, &d);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        H5Eset_auto2(H5E_DEFAULT, f, d);
    }
    ~FrameCalls()
    {
        H5Eset_current_stack(H5Eget_current_stack());
        H5Eset_auto2(H5E_DEFAULT, func_, data_);
    }
    FrameCalls(const FrameCalls &) = delete;
    FrameCalls &operator=(const FrameCalls &) = delete;

private:
    H5E_auto2_t func_ = nullptr;
    void *data_ = nullptr;
};

template <class Work>
auto with_frame_calls(Work &&work) -> decltype(work())
{
    FrameCalls frame;
    return work();
}

// Keeps a result alive so the compiler cannot drop the work that made it.
inline void keep(const void *p) { asm volatile("" : : "g"(p) : "memory"); }

std::size_t scaled(double nominal, double scale, std::size_t at_least = 1);

}  // namespace kb

#endif
