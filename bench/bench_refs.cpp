// SPDX-License-Identifier: BSD-3-Clause
// Workloads 1 to 3: reading, creating and gathering region references.
//
// Every reference points to a block of one grid at /data (block_corners).
#include "kovix.h"
#include "kovix.hpp"
#include "workloads.hpp"

#include "../tests/support/hdf5_compat.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kb {

namespace {

// The one grid that every reference of these workloads points into.
const std::vector<const char *> one_grid = {"/data"};

// ---------------------------------------------------------------- workload 1

void read_refs_kovix(BlockReads &s)
{
    // dst moves on by each region's element count, so the blocks land back to back in out in
    // reference order. out must have room for the sum of all counts, since nothing here bounds the
    // fill calls.
    int *dst = s.out.data();
    for (const RegRef &rr : s.refs) {
        const hdset_reg_ref_t &ref = rr.bytes;
        size_t n = 0;
        // With a null buffer the first call only reports the count in n. The second call fills
        // dst, and n is what moves dst past this block.
        check(QVABread_region(s.file, &ref, H5T_NATIVE_INT, &n, nullptr), "QVABread_region");
        check(QVABread_region(s.file, &ref, H5T_NATIVE_INT, &n, dst), "QVABread_region");
        dst += n;
    }
}

// The count call and the fill call, without the frame.
void read_refs_floor(BlockReads &s)
{
    int *dst = s.out.data();
    for (const RegRef &rr : s.refs) {
        // The count result is dropped on purpose: the call is made for its cost, so that this loop
        // does the same two steps per reference as read_refs_kovix. The fill call returns the
        // count that moves dst.
        raw_read_region(s.file, &rr.bytes, H5T_NATIVE_INT, nullptr);
        dst += raw_read_region(s.file, &rr.bytes, H5T_NATIVE_INT, dst);
    }
}

// The same two calls per reference as read_refs_floor, but each one is wrapped in with_frame_calls
// on its own, so the frame is paid twice per reference.
void read_refs_floor_frame(BlockReads &s)
{
    int *dst = s.out.data();
    for (const RegRef &rr : s.refs) {
        with_frame_calls(
            [&] { return raw_read_region(s.file, &rr.bytes, H5T_NATIVE_INT, nullptr); });
        dst += with_frame_calls(
            [&] { return raw_read_region(s.file, &rr.bytes, H5T_NATIVE_INT, dst); });
    }
}

// The C++ interface's read into the caller's buffer: one fill call each,
// its count learnt from the stored region.
void read_refs_cxx(BlockReads &s)
{
    int *dst = s.out.data();
    // room shrinks by exactly what dst advances, so dst + room stays at the end of out and
    // read_region is always given the true space left.
    std::size_t room = s.out.size();
    for (const RegRef &rr : s.refs) {
        std::size_t got = kovix::read_region(s.file, kovix::region_ref(rr.bytes), dst, room);
        dst += got;
        room -= got;
    }
}

// One dereference per reference.
void read_refs_best(BlockReads &s)
{
    // Without a count call the fill call's return value is the only source of the next position in
    // out.
    int *dst = s.out.data();
    for (const RegRef &rr : s.refs)
        dst += raw_read_region(s.file, &rr.bytes, H5T_NATIVE_INT, dst, false);
}

// ---------------------------------------------------------------- workload 2

// The checks QVABcreate_region_references makes before it stores a
// reference: that the file can take a selection (open read-write), once per
// call, and that the dataset lives in the location's own file.
struct RefFileCheck {
    bool known = false;
    unsigned long fileno = 0;

    // loc is examined on the first call only, and its file number is kept for the later ones, so
    // one RefFileCheck must be used with a single location. A location that fails ends in check,
    // while a dataset whose info can't be had, or that lives in another file, gives false and
    // leaves the decision to the caller.
    bool allows(hid_t loc, hid_t dset)
    {
        if (!known) {
            kt::compat::object_info own;
            unsigned intent = 0;
            check(kt::compat::object_info_of(loc, own), "H5Oget_info (location)");
            // The order matters: H5Fget_intent takes a file id, so the type test comes first and
            // short-circuits for other ids. The intent is a set of flags, hence the mask with
            // H5F_ACC_RDWR.
            check(H5Iget_type(loc) == H5I_FILE && H5Fget_intent(loc, &intent) >= 0 &&
                      (intent & H5F_ACC_RDWR) != 0,
                  "H5Fget_intent");
            fileno = own.fileno;
            known = true;
        }
        kt::compat::object_info info;
        return kt::compat::object_info_of(dset, info) >= 0 && info.fileno == fileno;
    }
};

// QVABcreate_region_references' steps for each path, without the frame.
// The dataset is held open from its first open to the end, as the function
// holds each dataset it meets (it asks each one's basics, which the file
// check below asks too).
void create_refs_floor(BlockCreates &s)
{
    // Made anew on each run, so the once-per-call part of the check is paid once per run and not
    // once per process.
    RefFileCheck file;
    // o is the position in corners of the current block. A block of rank r takes 2 * r values: its
    // r first indices, then its r last indices.
    std::size_t o = 0;
    hid_t held = -1;
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
        hid_t dset = H5Dopen2(s.file, s.paths[i], H5P_DEFAULT);
        check(dset >= 0, "H5Dopen2");
        // The extra reference count on the first dataset's id means that the H5Dclose in the loop
        // only lowers the count and leaves the dataset open. The later opens of the same dataset
        // then find it already open in the library. The close after the loop gives up this last
        // count.
        if (held < 0) check(H5Iinc_ref(held = dset) >= 0, "H5Iinc_ref");
        hid_t space = H5Dget_space(dset);
        check(space >= 0, "H5Dget_space");
        int r = H5Sget_simple_extent_ndims(space);
        check(r >= 0, "H5Sget_simple_extent_ndims");
        hsize_t *start = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
        hsize_t *count = static_cast<hsize_t *>(std::malloc(r * sizeof(hsize_t)));
        check(start && count, "malloc");
        for (int k = 0; k < r; ++k) {
            start[k] = s.corners[o + k];
            // Both corners belong to the block, hence the + 1: first index 8 and last index 15
            // give a count of 8.
            count[k] = s.corners[o + r + k] - s.corners[o + k] + 1;
        }
        // A null stride and a null block both mean 1 in each dimension, so count single elements
        // side by side form one solid block.
        check(H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        // The block within the maximum dimensions.
        hsize_t dims[H5S_MAX_RANK], maxdims[H5S_MAX_RANK];
        check(H5Sget_simple_extent_dims(space, dims, maxdims) == r, "H5Sget_simple_extent_dims");
        // Corners are zero-based, so the last index must be strictly below the limit: with a
        // maximum of 16, 15 passes and 16 fails. An unlimited dimension has no limit to compare
        // with.
        for (int k = 0; k < r; ++k)
            check(maxdims[k] == H5S_UNLIMITED || s.corners[o + r + k] < maxdims[k], "maxdims");
        // Steps to the next block's corners; for rank 2 that is 4 values, the same step as 4 * i
        // in create_refs_best.
        o += 2 * r;
        check(H5Sget_select_npoints(space) >= 0, "H5Sget_select_npoints");
        check(file.allows(s.file, dset), "the dataset's file");
        // The reference records the selection that space holds at this moment, so the hyperslab
        // must be selected before this call and space closed only after it.
        check(H5Rcreate(&s.refs[i].bytes, s.file, s.paths[i], H5R_DATASET_REGION, space), "H5Rcreate");
        check(H5Sclose(space), "H5Sclose");
        check(H5Dclose(dset), "H5Dclose");
        std::free(start);
        std::free(count);
    }
    if (held >= 0) H5Dclose(held);
}

// A user who knows that every block is in the same dataset opens it once.
void create_refs_best(BlockCreates &s)
{
    // Needs at least one path, and rank 2 is built in below: each block has exactly four corner
    // values.
    hid_t dset = H5Dopen2(s.file, s.paths[0], H5P_DEFAULT);
    check(dset >= 0, "H5Dopen2");
    hid_t space = H5Dget_space(dset);
    check(space >= 0, "H5Dget_space");
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
        // c[0] and c[1] are the first corner, c[2] and c[3] the last, so c itself can be passed as
        // the start array.
        const hsize_t *c = &s.corners[4 * i];
        hsize_t count[2] = {c[2] - c[0] + 1, c[3] - c[1] + 1};
        // H5S_SELECT_SET replaces the selection of the previous round, which is what lets one
        // dataspace serve all the references.
        check(H5Sselect_hyperslab(space, H5S_SELECT_SET, c, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        check(H5Rcreate(&s.refs[i].bytes, s.file, s.paths[i], H5R_DATASET_REGION, space), "H5Rcreate");
    }
    H5Sclose(space);
    H5Dclose(dset);
}

// ---------------------------------------------------------------- workload 3

struct Gather : BlockGathers {
    using BlockGathers::BlockGathers;
    // Picks the dimension along which blocks are stacked: false for the first, true for the last.
    bool last = false;
};

// One region per reference (no dataset open needed for the shapes), one
// dereference and one read per reference straight into its place in a memory
// image of the destination, one write.
void gather_best(Gather &s, const char *path)
{
    hid_t type = H5T_NATIVE_INT;
    std::size_t n = s.refs.size();
    // Opened in the first loop and kept, because the second loop uses them as the file selections
    // of its reads; each is closed there after its read.
    std::vector<hid_t> regions(n);
    std::vector<hsize_t> blocks(4 * n);
    hsize_t extent[2] = {0, 0};
    int sdim = s.last ? 1 : 0;
    for (std::size_t j = 0; j < n; ++j) {
        regions[j] = H5Rget_region(s.file_ids[j], H5R_DATASET_REGION, &s.refs[j].bytes);
        check(regions[j] >= 0, "H5Rget_region");
        // Asks for one block only, so each reference must hold a single block. It is written as
        // four values: the first corner, then the last corner, both inclusive.
        check(H5Sget_select_hyper_blocklist(regions[j], 0, 1, &blocks[4 * j]),
              "H5Sget_select_hyper_blocklist");
        for (int k = 0; k < 2; ++k) {
            hsize_t e = blocks[4 * j + 2 + k] - blocks[4 * j + k] + 1;
            // Sizes add up along the stacking dimension, while the other dimension just takes the
            // latest block's size, so all blocks must agree there. Three 8x8 blocks give 24x8 when
            // stacked along the first dimension and 8x24 along the last.
            extent[k] = k == sdim ? extent[k] + e : e;
        }
    }
    std::size_t elements = static_cast<std::size_t>(extent[0] * extent[1]);
    int *image = static_cast<int *>(std::malloc(elements * sizeof(int)));
    check(image != nullptr, "malloc");
    // mem has the shape of the whole image, and only its selection moves from block to block. When
    // stacking along the last dimension a block's rows are not adjacent in the image, and this
    // selection puts them in the right places.
    hid_t mem = H5Screate_simple(2, extent, nullptr);
    hsize_t offset[2] = {0, 0};
    for (std::size_t j = 0; j < n; ++j) {
        hsize_t count[2] = {blocks[4 * j + 2] - blocks[4 * j] + 1,
                            blocks[4 * j + 3] - blocks[4 * j + 1] + 1};
        check(H5Sselect_hyperslab(mem, H5S_SELECT_SET, offset, nullptr, count, nullptr),
              "H5Sselect_hyperslab");
        hid_t d = H5Rdereference2(s.file_ids[j], H5P_DEFAULT, H5R_DATASET_REGION, &s.refs[j].bytes);
        check(d >= 0, "H5Rdereference2");
        // image is passed from its start each time, as the offset is already in mem's selection.
        // Both selections hold the same number of elements, which H5Dread requires.
        check(H5Dread(d, type, mem, regions[j], H5P_DEFAULT, image), "H5Dread");
        H5Dclose(d);
        H5Sclose(regions[j]);
        // Only the stacking dimension moves: with 8x8 blocks the third one starts at 16 there and
        // at 0 in the other.
        offset[sdim] += count[sdim];
    }
    H5Sclose(mem);
    hid_t fspace = H5Screate_simple(2, extent, nullptr);
    // Creation fails if path already exists, so the destination must not have it when a run
    // starts.
    hid_t dset = H5Dcreate2(s.dst, path, type, fspace, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    check(H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, image), "H5Dwrite");
    check(H5Dclose(dset), "H5Dclose");
    H5Sclose(fspace);
    std::free(image);
}

}  // namespace

// All variants work on one BlockReads. Each lambda holds a copy of the shared pointer, which keeps
// that state alive after this function returns.
Workload make_read_refs(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<BlockReads>(cfg.dir + "/read_refs.h5", one_grid, n);

    Workload w("1",
               "reading " + std::to_string(n) +
                   " one-block references (count call + fill call each)",
               static_cast<double>(n), "ref");
    auto [clear, digest] = int_output(w, s);
    w.variants.push_back({"kovix", [s] { read_refs_kovix(*s); }, clear, {}, digest});
    w.variants.push_back({"floor", [s] { read_refs_floor(*s); }, clear, {}, digest});
    w.variants.push_back({"best raw", [s] { read_refs_best(*s); }, clear, {}, digest});
    w.variants.push_back({"floor + frame calls", [s] { read_refs_floor_frame(*s); }, clear, {},
                          digest});
    w.variants.push_back({"c++ read", [s] { read_refs_cxx(*s); }, clear, {}, digest});
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "count call + fill call vs one dereference"});
    w.targets.push_back({"c++ read", "best raw", 1.25, "kovix.hpp read_region: one fill call"});
    w.targets.push_back({"c++ read", "kovix", 0, "kovix.hpp read vs the C count + fill protocol"});
    return w;
}

Workload make_create_refs(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<BlockCreates>(cfg.dir + "/create_refs.h5", one_grid, n);

    Workload w("2",
               "creating " + std::to_string(n) + " references from block corners in one call",
               static_cast<double>(n), "ref");
    auto [flush, digest] = created_refs(w, s);
    w.variants.push_back({"kovix", [s] { create_block_refs(*s); }, {}, flush, digest});
    w.variants.push_back({"floor", [s] { create_refs_floor(*s); }, {}, flush, digest});
    w.variants.push_back({"best raw", [s] { create_refs_best(*s); }, {}, flush, digest});
    // Here one frame surrounds the whole run, as the kovix variant makes all references in one
    // call; workload 1 wraps each read instead.
    w.variants.push_back({"floor + frame calls",
                          [s] { with_frame_calls([&] { create_refs_floor(*s); }); }, {}, flush,
                          digest});
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "a dataset open per path vs one open"});
    return w;
}

Workload make_gather(const Config &cfg, bool last)
{
    std::size_t n = scaled(5000, cfg.scale);
    auto s = std::make_shared<Gather>(cfg.dir + "/gather_src.h5", one_grid, n,
                                      cfg.dir + "/gather_dst.h5");
    // Set before any variant runs: the lambdas read s->last when they are called, so kovix, floor
    // and best raw all stack along the same dimension.
    s->last = last;

    Workload w(last ? "3b" : "3a",
               "gathering " + std::to_string(n) +
                   " 8x8 blocks into one dataset, stacked along the " +
                   (last ? "last dimension (QVABmake_dataset_FORTRAN)"
                         : "first dimension (QVABmake_dataset)"),
               static_cast<double>(n), "ref");
    auto [before, after, digest] = fresh_destination(w, s, "/out");
    w.variants.push_back({"kovix",
                          [s] {
                              // Both functions take the same arguments, so the stacking dimension
                              // is chosen by the function alone.
                              auto fn = s->last ? QVABmake_dataset_FORTRAN : QVABmake_dataset;
                              check(fn(s->dst, "/out", H5T_NATIVE_INT, s->refs.size(),
                                       s->file_ids.data(), refs_of(s->refs)),
                                    "QVABmake_dataset");
                          },
                          before, after, digest});
    w.variants.push_back({"floor", [s] { gather_floor(*s, 1, s->last, "/out"); }, before, after,
                          digest});
    w.variants.push_back({"best raw", [s] { gather_best(*s, "/out"); }, before, after, digest});
    w.variants.push_back({"floor + frame calls",
                          [s] {
                              with_frame_calls([&] { gather_floor(*s, 1, s->last, "/out", true); });
                          },
                          before, after, digest});
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "3 dereferences + a write per block vs 1 + one write"});
    return w;
}

}  // namespace kb
