// SPDX-License-Identifier: BSD-3-Clause
#include "harness.hpp"

// The extent check that QVABread_region makes before its read.
#include "../src/selection.hpp"

#include "../tests/support/hdf5_compat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kb {

namespace {

// Times the variants of a workload, measures their memory, checks that they computed the same
// thing and prints the comparison, with helpers that build the HDF5 fixtures. For each run,
// measure calls before, the timed body, the digest in the first repetition, and after; fixtures
// rely on that order, since after may delete what the digest reads. measure_memory runs each body
// in a forked child so that its growth is seen alone. report needs the timings measure collected
// and takes the first variant as its reference. The fixture classes own their file handles, and
// gather_floor is a hand-written gather against which others can be compared.
double now(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Returns the number after the given key in the process's status file, or -1 if the file or the
// key is not found. The key includes its colon, so that it cannot match a longer field name.
long status_field(const char *key)
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    std::size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, len) == 0) {
            // strtol skips the padding and stops at the unit: "VmRSS:  5120 kB" gives 5120.
            value = std::strtol(line + len, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// The three formats are equally wide, the seconds one through a trailing blank, so the table's
// columns line up. 0.0025 comes out as 2.500 ms.
std::string format_time(double s)
{
    char buf[32];
    if (s >= 1)
        std::snprintf(buf, sizeof buf, "%8.3f s ", s);
    else if (s >= 1e-3)
        std::snprintf(buf, sizeof buf, "%8.3f ms", s * 1e3);
    else
        std::snprintf(buf, sizeof buf, "%8.3f us", s * 1e6);
    return buf;
}

}  // namespace

// Exit status 2 stands for a failed call; measure uses 3 when variants disagree, so a script can
// tell them apart.
[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "kovix_bench: %s failed\n", what);
    std::exit(2);
}

long rss_kib() { return status_field("VmRSS:"); }
long peak_kib() { return status_field("VmHWM:"); }

// The high-water mark never falls by itself, so without a reset it would still show the largest
// earlier use of memory.
void reset_peak()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident size.
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Takes a copy because sorting would destroy the order of the runs, which report needs to pair
// repetitions. An even count averages the middle two: {3, 1, 2, 10} gives 2.5. An empty list gives
// 0.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The pointer leads into w.variants and is good only until that vector changes; null means there
// is no such variant.
const Variant *find(const Workload &w, const std::string &name)
{
    for (const Variant &v : w.variants)
        if (v.name == name) return &v;
    return nullptr;
}

// A limit above 0 is judged as met or missed in the report; with 0 the ratio is only printed.
void frame_targets(Workload &w)
{
    w.targets.push_back({"kovix", "floor + frame calls", 1.02,
                         "the frame's C++ beyond its prescribed HDF5 calls"});
    w.targets.push_back({"kovix", "floor", 0, "the frame with its prescribed calls"});
}

void measure(Workload &w, int reps)
{
    std::size_t n = w.variants.size();
    for (int rep = 0; rep < reps; ++rep) {
        for (std::size_t k = 0; k < n; ++k) {
            // Rotates the starting variant, so that none always runs first or always after the
            // same pause: with four variants, repetition 1 runs them in the order 1, 2, 3, 0.
            Variant &v = w.variants[(k + rep) % n];
            if (v.before) v.before();
            // The wall clock is read outside the CPU clock, so the CPU interval holds nothing but
            // the body and the clock calls themselves. Process CPU time includes the work of other
            // threads.
            double w0 = now(CLOCK_MONOTONIC);
            double t0 = now(CLOCK_PROCESS_CPUTIME_ID);
            v.body();
            double t1 = now(CLOCK_PROCESS_CPUTIME_ID);
            double w1 = now(CLOCK_MONOTONIC);
            v.seconds.push_back(t1 - t0);
            v.wall.push_back(w1 - w0);
            // One check per variant is enough and keeps the costly digest out of later
            // repetitions. It comes before after(), which may close and delete the output.
            if (rep == 0 && v.digest) {
                v.digested = v.digest();
                v.has_digest = true;
                // Every variant with a digest must agree with the first one.
                for (const Variant &other : w.variants) {
                    // Finds the first other variant that already has a digest. One comparison
                    // suffices, as variants digested earlier have been checked the same way.
                    if (&other == &v || !other.has_digest) continue;
                    if (other.digested != v.digested) {
                        std::fprintf(stderr, "workload %s: %s and %s disagree\n", w.id.c_str(),
                                     v.name.c_str(), other.name.c_str());
                        std::exit(3);
                    }
                    break;
                }
            }
            if (v.after) v.after();
        }
    }
}

namespace {

// Runs the body once in a child of this process and returns how far its
// resident memory grew. In the child, freed memory goes back to the system
// and every buffer of 128 KiB or more gets its own mapping, so the growth is
// this body's own memory and not what earlier runs left in the heap.
long peak_growth_in_child(Variant &v)
{
    // Carries one long, the growth in KiB, from the child to the parent.
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    // Text still buffered at the fork would be copied into the child and printed twice if the
    // child left through std::exit, as die() does.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        close(fds[0]);
        // Setting the thresholds explicitly also turns off glibc's habit of raising the mmap
        // threshold as large blocks are freed, which would put later buffers back on the heap.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        // Free heap inherited from the parent is given back first; the body could otherwise reuse
        // those resident pages and its need would not show as growth. Only then are the peak reset
        // and the base read.
        malloc_trim(0);
        reset_peak();
        long base = rss_kib();
        v.body();
        // A base of 50000 KiB and a peak of 58192 KiB give a growth of 8192 KiB, even if the body
        // has freed the memory again.
        long grown = peak_kib() - base;
        if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        // No exit handlers: the parent owns the open files.
        _exit(0);
    }
    // The parent's copy of the write end has to go, or the read below would wait forever when a
    // child ends without writing.
    close(fds[1]);
    long grown = -1;
    // A child that failed sends nothing, the read comes up short, and the result is -1.
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie; the read has already told
    // whether it delivered a figure.
    waitpid(pid, &status, 0);
    return grown;
}

}  // namespace

// Runs before and after in the parent and only the body in the child, so values the body sets in
// memory are not there when after runs. One run per variant is enough, as no timing is taken.
void measure_memory(Workload &w)
{
    for (Variant &v : w.variants) {
        if (v.before) v.before();
        v.peak_kib = peak_growth_in_child(v);
        if (v.after) v.after();
    }
}

// Expects at least one variant and at least one timing for each: the front element and the minima
// are used without a test for empty lists. The records stream may be null; otherwise it gets
// tab-separated lines, R per variant and T per target.
void report(const Workload &w, std::FILE *records)
{
    const Variant *ref = &w.variants.front();
    double ref_med = median(ref->seconds);
    std::printf("\nWorkload %s: %s\n", w.id.c_str(), w.title.c_str());
    std::printf("  %-22s %12s %12s %12s %14s %9s %10s\n", "variant", "median cpu", "min cpu",
                "median wall", ("per " + w.unit).c_str(), "x kovix", "peak KiB");
    for (const Variant &v : w.variants) {
        double med = median(v.seconds);
        double lo = *std::min_element(v.seconds.begin(), v.seconds.end());
        char per[32];
        // Bytes are shown as throughput, other units as time per unit: 4e9 bytes in 0.5 s print
        // 8.00 GB/s, 10000 links in 0.02 s print 2.000 us.
        if (w.unit == "byte")
            std::snprintf(per, sizeof per, "%8.2f GB/s", w.units / med / 1e9);
        else
            std::snprintf(per, sizeof per, "%9.3f us", med / w.units * 1e6);
        double wall = median(v.wall);
        std::printf("  %-22s %12s %12s %12s %14s %9.3f %10ld\n", v.name.c_str(),
                    format_time(med).c_str(), format_time(lo).c_str(), format_time(wall).c_str(),
                    per, med / ref_med, v.peak_kib);
        // Times go out in plain seconds and unscaled units, so a reader of the records need not
        // parse the table's formatted values.
        if (records)
            std::fprintf(records, "R\t%s\t%s\t%.9g\t%.9g\t%s\t%ld\t%zu\t%zu\t%s\t%.9g\t%.9g\n",
                         w.id.c_str(), v.name.c_str(), med, w.units, w.unit.c_str(), v.peak_kib,
                         w.data_bytes, v.seconds.size(), w.title.c_str(), wall, lo);
    }
    if (w.data_bytes)
        std::printf("  caller's data buffer: %zu KiB\n", w.data_bytes / 1024);
    // What the variants agreed on, so that runs of two trees can be compared.
    for (const Variant &v : w.variants)
        if (v.has_digest) {
            // The first digest found speaks for the others, because measure ends the program when
            // two differ.
            std::printf("  results' digest: %016llx\n",
                        static_cast<unsigned long long>(v.digested));
            break;
        }
    for (const Target &t : w.targets) {
        const Variant *a = find(w, t.num);
        const Variant *b = find(w, t.den);
        // A target is skipped when the workload lacks one of its two variants.
        if (!a || !b) continue;
        // Runs of one repetition are next to each other in time, so the ratio
        // within each repetition is shielded from the machine's slow swings.
        std::vector<double> paired;
        // With seconds {1.0, 2.0, 1.1} against {1.0, 2.0, 1.0} the paired ratios are 1, 1 and 1.1,
        // median 1.0, while the ratio of the medians would be 1.1.
        for (std::size_t r = 0; r < a->seconds.size() && r < b->seconds.size(); ++r)
            paired.push_back(a->seconds[r] / b->seconds[r]);
        double ratio = median(paired);
        double of_mins = *std::min_element(a->seconds.begin(), a->seconds.end()) /
                         *std::min_element(b->seconds.begin(), b->seconds.end());
        double of_medians = median(a->seconds) / median(b->seconds);
        // Only the paired ratio decides between met and missed; the other two are printed to show
        // how far the estimates spread.
        if (t.limit > 0)
            std::printf("  %s / %s = %.3f, of medians %.3f, of minima %.3f  (%s <= %.2f: %s)\n",
                        t.num.c_str(), t.den.c_str(), ratio, of_medians, of_mins, t.label.c_str(),
                        t.limit, ratio <= t.limit ? "met" : "MISSED");
        else
            std::printf("  %s / %s = %.3f, of medians %.3f, of minima %.3f  (%s)\n", t.num.c_str(),
                        t.den.c_str(), ratio, of_medians, of_mins, t.label.c_str());
        if (records)
            std::fprintf(records, "T\t%s\t%s\t%s\t%.6g\t%.6g\t%s\n", w.id.c_str(), t.num.c_str(),
                         t.den.c_str(), ratio, t.limit, t.label.c_str());
    }
    // Flushed per workload, so finished results are visible before whatever runs next.
    std::fflush(stdout);
    if (records) std::fflush(records);
}

// An existing file of that name is truncated. The caller owns the returned handle and has to close
// it.
hid_t create_file(const std::string &name)
{
    hid_t f = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    check(f >= 0, "H5Fcreate");
    return f;
}

hid_t open_file(const std::string &name, unsigned flags)
{
    hid_t f = H5Fopen(name.c_str(), flags, H5P_DEFAULT);
    check(f >= 0, "H5Fopen");
    return f;
}

// Follows a region reference to its dataset and reads the selected elements, packed in selection
// order, into dst. Returns their number; a null dst skips the read, which lets a caller ask for
// the count first. dst needs room for that many elements of the given type.
hssize_t raw_read_region(hid_t file, const hdset_reg_ref_t *ref, hid_t type, void *dst,
                         bool check_extent)
{
    hid_t dset = H5Rdereference2(file, H5P_DEFAULT, H5R_DATASET_REGION, ref);
    check(dset >= 0, "H5Rdereference2");
    hid_t region = H5Rget_region(dset, H5R_DATASET_REGION, ref);
    check(region >= 0, "H5Rget_region");
    hssize_t n = H5Sget_select_npoints(region);
    check(n >= 0, "H5Sget_select_npoints");
    if (dst) {
        hsize_t extent = static_cast<hsize_t>(n);
        // A flat memory space of n elements matches a selection of any rank, since HDF5 only
        // requires equal element counts on both sides.
        hid_t mem = H5Screate_simple(1, &extent, nullptr);
        check(mem >= 0, "H5Screate_simple");
        // Placed before the read, and evaluated only when the caller asks for it, so its cost can
        // be left out of a measurement.
        check(!check_extent || kovix::selection_inside_extent(region, n), "extent");
        check(H5Dread(dset, type, mem, region, H5P_DEFAULT, dst), "H5Dread");
        H5Sclose(mem);
    }
    H5Sclose(region);
    H5Dclose(dset);
    return n;
}

// Spreads blocks over the grid in a fixed pattern and writes first row, first column, last row,
// last column, the last two inclusive. A start is at most block_grid - block_side - 1, so the last
// index is at most block_grid - 2 and stays inside. Needs block_grid larger than block_side.
void block_corners(std::size_t i, hsize_t out[4])
{
    out[0] = (37 * i) % (block_grid - block_side);
    out[1] = (101 * i) % (block_grid - block_side);
    out[2] = out[0] + block_side - 1;
    out[3] = out[1] + block_side - 1;
}

// Creates a grid per path and n region references that cycle through them: with two paths,
// references 0, 2, 4 point into the first. The file must be writable here because HDF5 stores the
// selections in it; it is closed on return, and the references serve whoever reopens it. With n at
// 0 only the grids are made, otherwise paths must not be empty.
std::vector<RegRef> make_block_file(const std::string &name, const std::vector<const char *> &paths,
                                    std::size_t n)
{
    hid_t file = create_file(name);
    std::vector<hid_t> spaces;
    for (const char *p : paths) {
        write_grid(file, p, block_grid, block_grid);
        hid_t dset = H5Dopen2(file, p, H5P_DEFAULT);
        // The dataspace is a handle of its own and outlives the dataset closed on the next line;
        // it is reused for all references into that grid.
        spaces.push_back(H5Dget_space(dset));
        H5Dclose(dset);
    }
    std::vector<RegRef> refs(n);
    for (std::size_t i = 0; i < n; ++i) {
        hid_t space = spaces[i % paths.size()];
        hsize_t c[4], count[2] = {block_side, block_side};
        block_corners(i, c);
        // The grid has rank 2, so HDF5 reads just the first two values of c, the starting corner.
        // H5S_SELECT_SET replaces the selection left by the previous reference.
        check(H5Sselect_hyperslab(space, H5S_SELECT_SET, c, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        check(H5Rcreate(&refs[i].bytes, file, paths[i % paths.size()], H5R_DATASET_REGION, space),
              "H5Rcreate");
    }
    for (hid_t space : spaces) H5Sclose(space);
    H5Fclose(file);
    return refs;
}

// The initializer of refs writes and closes the file, so it is complete when the body opens it
// read-only. out has one element for each element of the n blocks.
BlockReads::BlockReads(const std::string &name, const std::vector<const char *> &paths,
                       std::size_t n)
    : refs(make_block_file(name, paths, n)), out(n * block_side * block_side, 0)
{
    file = open_file(name, H5F_ACC_RDONLY);
}

BlockReads::~BlockReads() { H5Fclose(file); }

BlockList::BlockList(const std::string &name, const std::vector<const char *> &grids,
                     std::size_t n)
    : corners(4 * n)
{
    // Asks for no references: this fixture describes blocks by path and corners and leaves making
    // references to the variants.
    make_block_file(name, grids, 0);
    // Opened for writing because creating a region reference stores its selection in the file.
    file = open_file(name, H5F_ACC_RDWR);
    for (std::size_t i = 0; i < n; ++i) {
        // The same cycling and the same corners as in make_block_file, so block i means the same
        // region in both. Its four corner values start at corners[4 * i].
        paths.push_back(grids[i % grids.size()]);
        block_corners(i, &corners[4 * i]);
    }
}

BlockList::~BlockList() { H5Fclose(file); }

// refs only gets its n slots here; a run fills them and the next one overwrites them.
BlockCreates::BlockCreates(const std::string &name, const std::vector<const char *> &grids,
                           std::size_t n)
    : BlockList(name, grids, n), refs(n)
{
}

// Supplies what the creating variants have in common: the size of the reference buffer and the
// pair of flush and digest. Both lambdas share ownership of the fixture, so its file stays open
// while they exist.
CreatedRefs created_refs(Workload &w, const std::shared_ptr<BlockCreates> &s)
{
    w.data_bytes = s->refs.size() * sizeof(hdset_reg_ref_t);
    // Every run leaves its references' heap objects dirty in the metadata
    // cache; flushed untimed, so that no run pays for the one before it.
    return {[s] { check(H5Fflush(s->file, H5F_SCOPE_LOCAL), "H5Fflush"); },
            [s] { return digest_region_refs(s->file, refs_of(s->refs), s->refs.size()); }};
}

// Makes all references in one call. Entry i of paths, the four corners from 4 * i and slot i of
// refs belong together.
void create_block_refs(BlockCreates &s)
{
    check(QVABcreate_region_references(s.file, s.paths.size(), s.paths.data(), s.corners.data(),
                                       refs_of(s.refs)),
          "QVABcreate_region_references");
}

GatherFiles::GatherFiles(std::string destination) : dst_name(std::move(destination)) {}

// Takes over the handle, which the destructor closes once. The n entries of file_ids are copies of
// that same handle, one per reference, and must not be closed separately.
void GatherFiles::take_source(hid_t file, std::size_t n)
{
    src = file;
    file_ids.assign(n, src);
}

GatherFiles::~GatherFiles()
{
    // A negative handle means nothing is open; fresh_destination sets dst back to -1 after closing
    // it, so it is not closed twice.
    if (src >= 0) H5Fclose(src);
    if (dst >= 0) H5Fclose(dst);
    unlink(dst_name.c_str());
}

// The source is opened in the body because refs has to be built first: its initializer creates and
// closes that very file.
BlockGathers::BlockGathers(const std::string &name, const std::vector<const char *> &paths,
                           std::size_t n, std::string destination)
    : GatherFiles(std::move(destination)), refs(make_block_file(name, paths, n))
{
    take_source(open_file(name, H5F_ACC_RDONLY), n);
}

// Returns three steps: create an empty destination, close and delete it, and digest the dataset at
// path. The digest needs the open dst, so it must run between the other two. Deleting the file
// makes every run create its dataset anew.
FreshDestination fresh_destination(Workload &w, const std::shared_ptr<GatherFiles> &s,
                                   const char *path)
{
    w.data_bytes = s->file_ids.size() * block_side * block_side * sizeof(int);
    return {[s] { s->dst = create_file(s->dst_name); },
            [s] {
                H5Fclose(s->dst);
                s->dst = -1;
                unlink(s->dst_name.c_str());
            },
            [s, path] { return digest_dataset(s->dst, path); }};
}

void make_grid_file(const std::string &name, hsize_t rows, hsize_t cols)
{
    hid_t file = create_file(name);
    write_grid(file, "/data", rows, cols);
    H5Fclose(file);
}

void write_grid(hid_t loc, const char *path, hsize_t rows, hsize_t cols)
{
    hsize_t dims[2] = {rows, cols};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t dset = H5Dcreate2(loc, path, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    std::vector<int> row(cols);
    hsize_t one[2] = {1, cols};
    hid_t mem = H5Screate_simple(2, one, nullptr);
    // Row by row, so that a large grid never needs a buffer of its size.
    for (hsize_t r = 0; r < rows; ++r) {
        // Elements are numbered in row order, so with 5 columns row 2, column 3 holds 13. Distinct
        // values let a digest notice an element that ended up in the wrong place.
        for (hsize_t c = 0; c < cols; ++c) row[c] = static_cast<int>(r * cols + c);
        hsize_t start[2] = {r, 0};
        // Moves the file selection down to row r; the memory space keeps the shape of one row
        // throughout.
        check(H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, nullptr),
              "H5Sselect_hyperslab");
        check(H5Dwrite(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, row.data()), "H5Dwrite");
    }
    H5Sclose(mem);
    H5Sclose(space);
    H5Dclose(dset);
}

// Returns a malloc'ed copy of the path up to its last slash, which the caller frees. "/refs/f1"
// gives "/refs" with length 5; "/data", or a name without a slash, gives length 1, which callers
// take to mean that no group needs creating.
char *parent_part(const char *path, std::size_t &len)
{
    const char *slash = std::strrchr(path, '/');
    std::size_t k = slash ? static_cast<std::size_t>(slash - path) : 0;
    len = k > 1 ? k : 1;
    char *p = static_cast<char *>(std::malloc(len + 1));
    check(p != nullptr, "malloc");
    std::memcpy(p, path, len);
    p[len] = '\0';
    return p;
}

// Passing an earlier digest as the seed chains several buffers into one value, as digest_dataset
// does with extent and data.
std::uint64_t digest_bytes(const void *data, std::size_t n, std::uint64_t seed)
{
    // FNV-1a over 8-byte words: fast enough for a gigabyte, sensitive to order.
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint64_t h = 1469598103934665603ull ^ seed;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // memcpy rather than a cast, since the data need not be aligned for 8-byte access.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    // The remaining 0 to 7 bytes go in one by one: 20 bytes are two words and four single bytes.
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::uint64_t digest_dataset(hid_t loc, const char *path)
{
    hid_t dset = H5Dopen2(loc, path, H5P_DEFAULT);
    check(dset >= 0, "H5Dopen2 (digest)");
    hid_t space = H5Dget_space(dset);
    int rank = H5Sget_simple_extent_ndims(space);
    // A rank of 0 still gets one entry, left at zero, so there is always something to digest.
    std::vector<hsize_t> dims(rank > 0 ? rank : 1);
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    std::vector<int> data(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    check(H5Dread(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()), "H5Dread");
    H5Sclose(space);
    H5Dclose(dset);
    // The extent goes in first, so a 2 x 6 and a 3 x 4 dataset with the same twelve values get
    // different digests.
    std::uint64_t h = digest_bytes(dims.data(), dims.size() * sizeof(hsize_t));
    return digest_bytes(data.data(), data.size() * sizeof(int), h);
}

// Chains the referenced object's location, and for region references also the selection, onto h.
// The raw bytes of the reference are not used, so two references stored differently but meaning
// the same selection of the same object agree.
std::uint64_t digest_ref(hid_t file, H5R_type_t kind, const void *ref, std::uint64_t h)
{
    // The referenced object by its address: asking HDF5 for its name would
    // search the whole file for every reference.
    hid_t obj = H5Rdereference2(file, H5P_DEFAULT, kind, ref);
    check(obj >= 0, "H5Rdereference2 (digest)");
    kt::compat::object_info info;
    check(kt::compat::object_info_of(obj, info), "H5Oget_info (digest)");
    H5Oclose(obj);
    unsigned char location[16];
    h = digest_bytes(location, kt::compat::object_location(info, location), h);
    if (kind != H5R_DATASET_REGION) return h;
    hid_t region = H5Rget_region(file, H5R_DATASET_REGION, ref);
    check(region >= 0, "H5Rget_region (digest)");
    int rank = H5Sget_simple_extent_ndims(region);
    std::vector<hsize_t> list(2 * static_cast<std::size_t>(rank));
    H5S_sel_type type = H5Sget_select_type(region);
    if (type == H5S_SEL_HYPERSLABS) {
        hssize_t blocks = H5Sget_select_hyper_nblocks(region);
        // A block takes its start and its opposite corner, rank values each: two blocks of rank 2
        // need 8 entries.
        list.resize(static_cast<std::size_t>(blocks) * 2 * rank);
        H5Sget_select_hyper_blocklist(region, 0, blocks, list.data());
    } else {
        // A selection of everything: the extent says what "everything" is.
        H5Sget_simple_extent_dims(region, list.data(), nullptr);
    }
    // Mixing in the selection type separates an explicit hyperslab from a selection of everything,
    // even where both cover the same elements. Variants must therefore select in the same way to
    // agree.
    h = digest_bytes(list.data(), list.size() * sizeof(hsize_t), h ^ type);
    H5Sclose(region);
    return h;
}

// The count is the seed and h runs through the references in order, so a swapped or missing one
// changes the result.
std::uint64_t digest_region_refs(hid_t file, const hdset_reg_ref_t *refs, std::size_t n)
{
    std::uint64_t h = n;
    for (std::size_t i = 0; i < n; ++i) h = digest_ref(file, H5R_DATASET_REGION, &refs[i], h);
    return h;
}

// Rounds to the nearest whole number and keeps a lower bound: with a nominal 10000 and a minimum
// of 100, a scale of 0.25 gives 2500 and 0.005 gives 100 instead of 50.
std::size_t scaled(double nominal, double scale, std::size_t at_least)
{
    double v = std::llround(nominal * scale);
    return v < at_least ? at_least : static_cast<std::size_t>(v);
}

// Pass A holds each dataset from its first dereference to the end, asking
// each dereferenced dataset's basics, as the function's holds do.
void gather_floor(const BlockGathers &s, std::size_t datasets, bool last, const char *path,
                  bool frames)
{
    hid_t dst = s.dst;
    hid_t type = H5T_NATIVE_INT;
    std::size_t n = s.refs.size();
    int r = 0;
    hsize_t *extent = nullptr;
    // One kept handle per distinct dataset. Indexing by j % datasets relies on the references
    // cycling through the datasets as make_block_file lays them out, so datasets must be the
    // number of paths.
    std::vector<hid_t> held(datasets, -1);
    for (std::size_t j = 0; j < n; ++j) {
        hid_t d = H5Rdereference2(s.file_ids[j], H5P_DEFAULT, H5R_DATASET_REGION, &s.refs[j].bytes);
        check(d >= 0, "H5Rdereference2");
        kt::compat::object_info basics;
        check(kt::compat::object_info_of(d, basics), "H5Oget_info");
        hid_t &h = held[j % datasets];
        // The extra count means that the H5Dclose ending this iteration only drops one of two; the
        // dataset stays open until the loop over held at the end.
        if (h < 0) check(H5Iinc_ref(h = d) >= 0, "H5Iinc_ref");
        hid_t region = H5Rget_region(d, H5R_DATASET_REGION, &s.refs[j].bytes);
        check(region >= 0, "H5Rget_region");
        int rj = H5Sget_simple_extent_ndims(region);
        check(rj >= 0, "H5Sget_simple_extent_ndims");
        if (j == 0) {
            r = rj;
            // The rank is known only from the first reference. Zeroed memory matters, as the
            // stacking dimension is summed up from 0.
            extent = static_cast<hsize_t *>(std::calloc(r, sizeof(hsize_t)));
            check(extent != nullptr, "calloc");
        } else {
            check(rj == r, "rank");
        }
        hsize_t *list = static_cast<hsize_t *>(std::malloc(2 * r * sizeof(hsize_t)));
        check(list != nullptr, "malloc");
        // Asks for the first block only, so each region is taken to be a single rectangle, as
        // block_corners produces.
        check(H5Sget_select_hyper_blocklist(region, 0, 1, list), "H5Sget_select_hyper_blocklist");
        int sdim = last ? r - 1 : 0;
        for (int k = 0; k < r; ++k) {
            // Corners are inclusive, hence the + 1: rows 10 to 19 are 10 rows.
            hsize_t e = list[r + k] - list[k] + 1;
            // Lengths add up along the stacking dimension, while the others take the latest
            // block's length. Three 10 x 10 blocks stacked along the first dimension give 30 x 10.
            if (k == sdim)
                extent[k] += e;
            else
                extent[k] = e;
        }
        check(H5Dclose(d), "H5Dclose");
        check(H5Sclose(region), "H5Sclose");
        std::free(list);
    }

    hid_t fspace = H5Screate_simple(r, extent, nullptr);
    check(fspace >= 0, "H5Screate_simple");
    std::free(extent);
    // A destination dataset that already exists is written into; otherwise it is created, with its
    // parent group if needed, using the extent summed up above.
    hid_t dset = H5Dopen2(dst, path, H5P_DEFAULT);
    if (dset < 0) {
        std::size_t plen;
        char *parent = parent_part(path, plen);
        hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
        H5Pset_create_intermediate_group(lcpl, 1);
        if (H5Lexists(dst, parent, H5P_DEFAULT) != 1 && plen > 1) {
            hid_t g = H5Gcreate2(dst, parent, lcpl, H5P_DEFAULT, H5P_DEFAULT);
            check(g >= 0, "H5Gcreate2");
            check(H5Gclose(g), "H5Gclose");
        }
        std::free(parent);
        H5Pclose(lcpl);
        dset = H5Dcreate2(dst, path, type, fspace, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(dset >= 0, "H5Dcreate2");
    }

    hsize_t *offsets = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
    check(offsets != nullptr, "malloc");
    // Position along the stacking dimension where the next block goes; it grows by each block's
    // length there.
    int total = 0;
    int sdim = last ? r - 1 : 0;
    for (std::size_t j = 0; j < n; ++j) {
        // The second pass dereferences afresh, but the handles in held keep the datasets open
        // meanwhile.
        hid_t d = H5Rdereference2(s.file_ids[j], H5P_DEFAULT, H5R_DATASET_REGION, &s.refs[j].bytes);
        check(d >= 0, "H5Rdereference2");
        hid_t region = H5Rget_region(d, H5R_DATASET_REGION, &s.refs[j].bytes);
        check(region >= 0, "H5Rget_region");
        hsize_t *count = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
        hsize_t *list = static_cast<hsize_t *>(std::malloc(2 * r * sizeof(hsize_t)));
        check(count && list, "malloc");
        check(H5Sget_select_hyper_blocklist(region, 0, 1, list), "H5Sget_select_hyper_blocklist");
        for (int k = 0; k < r; ++k) count[k] = list[r + k] - list[k] + 1;
        hssize_t np = H5Sget_select_npoints(region);
        std::size_t size = H5Tget_size(type);
        void *data = std::malloc(static_cast<std::size_t>(np) * size);
        check(data != nullptr, "malloc");

        // The inner QVABread_region: its own dereference, region and read.
        auto inner = [&] { return raw_read_region(s.file_ids[j], &s.refs[j].bytes, type, data); };
        // The one difference between the two versions of this floor: the inner read is run either
        // inside with_frame_calls or directly.
        if (frames)
            with_frame_calls(inner);
        else
            inner();
        // Whether the data read hold variable-length elements to reclaim.
        check(H5Tdetect_class(type, H5T_VLEN) == 0 && H5Tdetect_class(type, H5T_STRING) == 0,
              "H5Tdetect_class");

        // Only the stacking dimension has an offset: the third of three 10 x 10 blocks stacked by
        // rows goes to {20, 0}.
        for (int k = 0; k < r; ++k) offsets[k] = 0;
        offsets[sdim] = static_cast<hsize_t>(total);
        total += static_cast<int>(count[sdim]);
        // The read packed the elements in row order, so the same buffer can be described here with
        // the block's own shape.
        hid_t mspace = H5Screate_simple(r, count, nullptr);
        // fspace is shared by all blocks; setting the selection anew drops the previous block's.
        check(H5Sselect_hyperslab(fspace, H5S_SELECT_SET, offsets, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        check(H5Dwrite(dset, type, mspace, fspace, H5P_DEFAULT, data), "H5Dwrite");
        check(H5Dclose(d), "H5Dclose");
        check(H5Sclose(region), "H5Sclose");
        check(H5Sclose(mspace), "H5Sclose");
        std::free(count);
        std::free(list);
        std::free(data);
    }
    check(H5Dclose(dset), "H5Dclose");
    check(H5Sclose(fspace), "H5Sclose");
    std::free(offsets);
    // Releases the counts taken in the first pass. With fewer references than datasets some
    // entries are still -1 and are passed over.
    for (hid_t h : held)
        if (h >= 0) H5Dclose(h);
}

}  // namespace kb
