// SPDX-License-Identifier: BSD-3-Clause
// Workloads m1 to m3: many references over ten datasets in one call.
//
// Ten grids /g0 ... /g9; reference i is block i (block_corners) of grid
// i mod 10. Each workload runs kovix beside the
// per-reference raw program (every reference on its own: open or
// dereference, work, close) and, for the batch read, the one-pass floor that
// keeps each dataset it met open while it dereferences the references.
#include "kovix.h"
#include "workloads.hpp"

#include <cstring>
#include <memory>

namespace kb {

namespace {

constexpr hsize_t side = block_side;
constexpr std::size_t datasets = 10;
const std::vector<const char *> &paths = ten_grids();

// One reference read on its own into dst: dereference, region, read, close.
hssize_t read_one(hid_t file, const hdset_reg_ref_t *ref, int *dst)
{
    return raw_read_region(file, ref, H5T_NATIVE_INT, dst, false);
}

// ---------------------------------------------------------------- m1

struct ManyReads : BlockReads {
    using BlockReads::BlockReads;
    std::vector<std::size_t> counts;
};

void many_reads_kovix(ManyReads &s)
{
    check(kovix_read_regions(s.file, s.refs.size(), refs_of(s.refs), H5T_NATIVE_INT,
                             s.counts.data(), 0, nullptr),
          "kovix_read_regions (counts)");
    std::size_t total = 0;
    for (std::size_t c : s.counts) total += c;
    check(total <= s.out.size(), "room");
    check(kovix_read_regions(s.file, s.refs.size(), refs_of(s.refs), H5T_NATIVE_INT, nullptr, total,
                             s.out.data()),
          "kovix_read_regions (data)");
}

// One pass: each reference dereferenced while the first identifier of each
// dataset met stays open (the program knows which dataset each reference
// names), its region read into the next place of the buffer.
void many_reads_floor(ManyReads &s)
{
    hid_t held[datasets];
    for (hid_t &h : held) h = -1;
    int *dst = s.out.data();
    for (std::size_t i = 0; i < s.refs.size(); ++i) {
        const hdset_reg_ref_t *ref = &s.refs[i].bytes;
        hid_t dset = H5Rdereference2(s.file, H5P_DEFAULT, H5R_DATASET_REGION, ref);
        check(dset >= 0, "H5Rdereference2");
        hid_t region = H5Rget_region(dset, H5R_DATASET_REGION, ref);
        check(region >= 0, "H5Rget_region");
        hssize_t n = H5Sget_select_npoints(region);
        hsize_t extent = static_cast<hsize_t>(n);
        hid_t mem = H5Screate_simple(1, &extent, nullptr);
        check(H5Dread(dset, H5T_NATIVE_INT, mem, region, H5P_DEFAULT, dst), "H5Dread");
        dst += n;
        H5Sclose(mem);
        H5Sclose(region);
        if (held[i % datasets] < 0)
            held[i % datasets] = dset;
        else
            H5Dclose(dset);
    }
    for (hid_t h : held)
        if (h >= 0) H5Dclose(h);
}

void many_reads_per_ref(ManyReads &s)
{
    int *dst = s.out.data();
    for (const RegRef &r : s.refs) dst += read_one(s.file, &r.bytes, dst);
}

// QVABread_region's count and fill calls per reference, as before the batch read.
void many_reads_one_by_one(ManyReads &s)
{
    int *dst = s.out.data();
    for (const RegRef &r : s.refs) {
        size_t n = 0;
        check(QVABread_region(s.file, &r.bytes, H5T_NATIVE_INT, &n, nullptr), "QVABread_region");
        check(QVABread_region(s.file, &r.bytes, H5T_NATIVE_INT, nullptr, dst), "QVABread_region");
        dst += n;
    }
}

// ---------------------------------------------------------------- m2

// Each block on its own: open, select, create, close.
void many_creates_per_ref(BlockCreates &s)
{
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
        hid_t dset = H5Dopen2(s.file, s.paths[i], H5P_DEFAULT);
        check(dset >= 0, "H5Dopen2");
        hid_t space = H5Dget_space(dset);
        const hsize_t *c = &s.corners[4 * i];
        hsize_t count[2] = {c[2] - c[0] + 1, c[3] - c[1] + 1};
        check(H5Sselect_hyperslab(space, H5S_SELECT_SET, c, nullptr, count, nullptr), "select");
        check(H5Rcreate(&s.refs[i].bytes, s.file, s.paths[i], H5R_DATASET_REGION, space),
              "H5Rcreate");
        H5Sclose(space);
        H5Dclose(dset);
    }
}

// ---------------------------------------------------------------- m3

struct ManyGathers : BlockGathers {
    using BlockGathers::BlockGathers;
    std::vector<int> image;
};

// Each region read on its own into its rows of one image, then one write.
void many_gathers_per_ref(ManyGathers &s)
{
    int *dst = s.image.data();
    for (const RegRef &r : s.refs) dst += read_one(s.src, &r.bytes, dst);
    hsize_t extent[2] = {s.refs.size() * side, side};
    hid_t space = H5Screate_simple(2, extent, nullptr);
    hid_t dset = H5Dcreate2(s.dst, "/out", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    check(H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, s.image.data()), "H5Dwrite");
    H5Dclose(dset);
    H5Sclose(space);
}

}  // namespace

Workload make_many_reads(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<ManyReads>(cfg.dir + "/many_reads.h5", paths, n);
    s->counts.assign(n, 0);

    Workload w("m1",
               "reading " + std::to_string(n) +
                   " references of 10 datasets with kovix_read_regions (counts, then data)",
               static_cast<double>(n), "ref");
    auto [clear, digest] = int_output(w, s);
    w.variants.push_back({"kovix", [s] { many_reads_kovix(*s); }, clear, {}, digest});
    // "floor": one pass holding the datasets, the floor that the batch read is held to.
    w.variants.push_back({"floor", [s] { many_reads_floor(*s); }, clear, {}, digest});
    w.variants.push_back({"per-ref raw", [s] { many_reads_per_ref(*s); }, clear, {}, digest});
    w.variants.push_back({"QVABread_region x2", [s] { many_reads_one_by_one(*s); }, clear, {}, digest});
    w.targets.push_back({"kovix", "floor", 1.25, "both calls vs one pass holding the datasets"});
    w.targets.push_back({"kovix", "per-ref raw", 0, "vs dereference + read + close per reference"});
    w.targets.push_back({"kovix", "QVABread_region x2", 0, "vs the count and fill calls per reference"});
    return w;
}

Workload make_many_creates(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<BlockCreates>(cfg.dir + "/many_creates.h5", paths, n);

    Workload w("m2",
               "creating " + std::to_string(n) + " references to blocks of 10 datasets in one call",
               static_cast<double>(n), "ref");
    auto [flush, digest] = created_refs(w, s);
    w.variants.push_back({"kovix", [s] { create_block_refs(*s); }, {}, flush, digest});
    w.variants.push_back({"per-ref raw", [s] { many_creates_per_ref(*s); }, {}, flush, digest});
    w.targets.push_back({"kovix", "per-ref raw", 0.6, "vs open + select + create + close per block"});
    return w;
}

Workload make_many_gathers(const Config &cfg)
{
    std::size_t n = scaled(5000, cfg.scale);
    auto s = std::make_shared<ManyGathers>(cfg.dir + "/many_gathers.h5", paths, n,
                                           cfg.dir + "/many_gathers_dst.h5");
    s->image.assign(n * side * side, 0);

    Workload w("m3",
               "gathering " + std::to_string(n) +
                   " blocks of 10 datasets into one dataset (QVABmake_dataset)",
               static_cast<double>(n), "ref");
    auto [before, after, digest] = fresh_destination(w, s, "/out");
    w.variants.push_back({"kovix",
                          [s] {
                              check(QVABmake_dataset(s->dst, "/out", H5T_NATIVE_INT, s->refs.size(),
                                                     s->file_ids.data(), refs_of(s->refs)),
                                    "QVABmake_dataset");
                          },
                          before, after, digest});
    w.variants.push_back({"per-ref raw", [s] { many_gathers_per_ref(*s); }, before, after, digest});
    // The function's own steps, holding the datasets as it does: what no
    // gathering through QVABread_region can go below.
    w.variants.push_back({"floor", [s] { gather_floor(*s, datasets, false, "/out"); }, before,
                          after, digest});
    w.variants.push_back({"floor + frame calls",
                          [s] {
                              with_frame_calls(
                                  [&] { gather_floor(*s, datasets, false, "/out", true); });
                          },
                          before, after, digest});
    w.targets.push_back({"kovix", "per-ref raw", 0.7, "vs dereference + read per block, one write"});
    w.targets.push_back({"floor", "per-ref raw", 0, "the function's steps without frames vs the same"});
    w.targets.push_back({"kovix", "floor + frame calls", 0, "vs its steps and frame calls by hand"});
    return w;
}

}  // namespace kb
