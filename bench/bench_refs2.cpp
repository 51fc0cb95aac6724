// SPDX-License-Identifier: BSD-3-Clause
// Workloads n1 to n3: m1 to m3 for references of HDF5 1.12 and later
// (H5R_ref_t), on the same ten grids and blocks. The references are read
// from the dataset that stores them, as a program that reads a file written
// earlier has them. Each workload runs kovix beside the one-pass floor that
// keeps each dataset it met open (the program knows which dataset each
// reference names) and the per-reference raw program (every reference on its
// own: open, work, close), both written with HDF5's own calls of this kind.
#include "workloads.hpp"

#if H5_VERSION_GE(1, 12, 0)

#include <memory>

namespace kb {

namespace {

constexpr hsize_t side = block_side;
constexpr std::size_t datasets = 10;

// References that the workload owns, each destroyed once.
struct NewRefs {
    std::vector<H5R_ref_t> r;
    NewRefs() = default;
    NewRefs(const NewRefs &) = delete;
    NewRefs &operator=(const NewRefs &) = delete;
    ~NewRefs() { destroy(); }
    void destroy()
    {
        for (H5R_ref_t &x : r) {
            H5Rdestroy(&x);
            std::memset(&x, 0, sizeof x);
        }
    }
};

// Block i of `space` selected as one block, as kovix_create_region_references2
// selects it.
void select_block(hid_t space, std::size_t i)
{
    hsize_t c[4];
    block_corners(i, c);
    hsize_t one[2] = {1, 1}, extent[2] = {c[2] - c[0] + 1, c[3] - c[1] + 1};
    check(H5Sselect_hyperslab(space, H5S_SELECT_SET, c, nullptr, one, extent), "H5Sselect_hyperslab");
}

// The ten grids and, in /refs, n references: reference i to block i of grid
// i mod 10.
void make_refs2_file(const std::string &name, std::size_t n)
{
    make_block_file(name, ten_grids(), 0);
    hid_t file = open_file(name, H5F_ACC_RDWR);
    std::vector<hid_t> spaces;
    for (const char *p : ten_grids()) {
        hid_t dset = H5Dopen2(file, p, H5P_DEFAULT);
        spaces.push_back(H5Dget_space(dset));
        H5Dclose(dset);
    }
    NewRefs refs;
    refs.r.assign(n, H5R_ref_t{});
    for (std::size_t i = 0; i < n; ++i) {
        select_block(spaces[i % datasets], i);
        check(H5Rcreate_region(file, ten_grids()[i % datasets], spaces[i % datasets], H5P_DEFAULT,
                               &refs.r[i]),
              "H5Rcreate_region");
    }
    hsize_t extent = n;
    hid_t space = H5Screate_simple(1, &extent, nullptr);
    hid_t dset = H5Dcreate2(file, "/refs", H5T_STD_REF, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2 (/refs)");
    check(H5Dwrite(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.r.data()), "H5Dwrite (/refs)");
    H5Dclose(dset);
    H5Sclose(space);
    for (hid_t s : spaces) H5Sclose(s);
    H5Fclose(file);
}

// The file of make_refs2_file, open read-only, with its references read into
// `out` (they hold the file until they are destroyed).
hid_t open_refs2_file(const std::string &name, std::size_t n, NewRefs &out)
{
    make_refs2_file(name, n);
    hid_t file = open_file(name, H5F_ACC_RDONLY);
    out.r.assign(n, H5R_ref_t{});
    hid_t dset = H5Dopen2(file, "/refs", H5P_DEFAULT);
    check(H5Dread(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.r.data()), "H5Dread (/refs)");
    H5Dclose(dset);
    return file;
}

// One reference's region read into dst: its dataset and region opened, the
// region read, both closed. With `keep`, a dataset met for the first time
// (*keep still -1) stays open there instead.
hssize_t read_one2(H5R_ref_t *ref, int *dst, hid_t *keep = nullptr)
{
    hid_t dset = H5Ropen_object(ref, H5P_DEFAULT, H5P_DEFAULT);
    check(dset >= 0, "H5Ropen_object");
    hid_t region = H5Ropen_region(ref, H5P_DEFAULT, H5P_DEFAULT);
    check(region >= 0, "H5Ropen_region");
    hssize_t n = H5Sget_select_npoints(region);
    hsize_t extent = static_cast<hsize_t>(n);
    hid_t mem = H5Screate_simple(1, &extent, nullptr);
    check(H5Dread(dset, H5T_NATIVE_INT, mem, region, H5P_DEFAULT, dst), "H5Dread");
    H5Sclose(mem);
    H5Sclose(region);
    if (keep && *keep < 0)
        *keep = dset;
    else
        H5Dclose(dset);
    return n;
}

// Every reference read into one buffer, each dataset opened once if `hold`.
void read_all(NewRefs &refs, int *dst, bool hold)
{
    hid_t held[datasets];
    for (hid_t &h : held) h = -1;
    for (std::size_t i = 0; i < refs.r.size(); ++i)
        dst += read_one2(&refs.r[i], dst, hold ? &held[i % datasets] : nullptr);
    for (hid_t h : held)
        if (h >= 0) H5Dclose(h);
}

// ---------------------------------------------------------------- n1

struct ManyReads2 {
    ManyReads2(const std::string &name, std::size_t n)
        : counts(n, 0), out(n * side * side, 0)
    {
        file = open_refs2_file(name, n, refs);
    }
    ~ManyReads2()
    {
        refs.destroy();
        H5Fclose(file);
    }
    ManyReads2(const ManyReads2 &) = delete;
    ManyReads2 &operator=(const ManyReads2 &) = delete;
    hid_t file = -1;
    NewRefs refs;
    std::vector<std::size_t> counts;
    std::vector<int> out;
};

void many_reads2_kovix(ManyReads2 &s)
{
    check(kovix_read_regions2(s.file, s.refs.r.size(), s.refs.r.data(), H5T_NATIVE_INT,
                              s.counts.data(), 0, nullptr),
          "kovix_read_regions2 (counts)");
    std::size_t total = 0;
    for (std::size_t c : s.counts) total += c;
    check(total <= s.out.size(), "room");
    check(kovix_read_regions2(s.file, s.refs.r.size(), s.refs.r.data(), H5T_NATIVE_INT, nullptr,
                              total, s.out.data()),
          "kovix_read_regions2 (data)");
}

// kovix_read_region2's count and fill calls per reference.
void many_reads2_one_by_one(ManyReads2 &s)
{
    int *dst = s.out.data();
    for (const H5R_ref_t &r : s.refs.r) {
        size_t n = 0;
        check(kovix_read_region2(s.file, &r, H5T_NATIVE_INT, &n, nullptr), "kovix_read_region2");
        check(kovix_read_region2(s.file, &r, H5T_NATIVE_INT, nullptr, dst), "kovix_read_region2");
        dst += n;
    }
}

// ---------------------------------------------------------------- n2

// The blocks of m2 with room for H5R_ref_t references, destroyed before the
// file is closed.
struct ManyCreates2 : BlockList {
    ManyCreates2(const std::string &name, std::size_t n) : BlockList(name, ten_grids(), n)
    {
        refs.r.assign(n, H5R_ref_t{});
    }
    NewRefs refs;
};

// Each block made into a reference; the dataset opened per block, or once
// for all its blocks if `hold`.
void many_creates2_raw(ManyCreates2 &s, bool hold)
{
    hid_t held[datasets];
    for (hid_t &h : held) h = -1;
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
        hid_t &keep = held[i % datasets];
        hid_t dset = hold && keep >= 0 ? keep : H5Dopen2(s.file, s.paths[i], H5P_DEFAULT);
        check(dset >= 0, "H5Dopen2");
        hid_t space = H5Dget_space(dset);
        select_block(space, i);
        check(H5Rcreate_region(s.file, s.paths[i], space, H5P_DEFAULT, &s.refs.r[i]), "H5Rcreate_region");
        H5Sclose(space);
        if (hold)
            keep = dset;
        else
            H5Dclose(dset);
    }
    for (hid_t h : held)
        if (h >= 0) H5Dclose(h);
}

// Each reference by the name of its object and its selection's blocks.
std::uint64_t digest_refs2(NewRefs &refs)
{
    std::uint64_t h = refs.r.size();
    for (H5R_ref_t &r : refs.r) {
        char name[64];
        ssize_t len = H5Rget_obj_name(&r, H5P_DEFAULT, name, sizeof name);
        check(len > 0 && static_cast<std::size_t>(len) < sizeof name, "H5Rget_obj_name (digest)");
        h = digest_bytes(name, static_cast<std::size_t>(len), h);
        hid_t region = H5Ropen_region(&r, H5P_DEFAULT, H5P_DEFAULT);
        check(region >= 0, "H5Ropen_region (digest)");
        hssize_t blocks = H5Sget_select_hyper_nblocks(region);
        check(blocks > 0, "H5Sget_select_hyper_nblocks (digest)");
        std::vector<hsize_t> list(static_cast<std::size_t>(blocks) * 4);
        check(H5Sget_select_hyper_blocklist(region, 0, static_cast<hsize_t>(blocks), list.data()),
              "H5Sget_select_hyper_blocklist (digest)");
        h = digest_bytes(list.data(), list.size() * sizeof(hsize_t), h);
        H5Sclose(region);
    }
    return h;
}

// ---------------------------------------------------------------- n3

// The references are destroyed before the source file is closed.
struct ManyGathers2 : GatherFiles {
    ManyGathers2(const std::string &name, std::size_t n, std::string destination)
        : GatherFiles(std::move(destination)), image(n * side * side, 0)
    {
        take_source(open_refs2_file(name, n, refs), n);
    }
    NewRefs refs;
    std::vector<int> image;
};

// Each region read into its rows of one image, then one write.
void many_gathers2_raw(ManyGathers2 &s, bool hold)
{
    read_all(s.refs, s.image.data(), hold);
    hsize_t extent[2] = {s.refs.r.size() * side, side};
    hid_t space = H5Screate_simple(2, extent, nullptr);
    hid_t dset = H5Dcreate2(s.dst, "/out", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    check(H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, s.image.data()), "H5Dwrite");
    H5Dclose(dset);
    H5Sclose(space);
}

}  // namespace

Workload make_many_reads2(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<ManyReads2>(cfg.dir + "/many_reads2.h5", n);

    Workload w("n1",
               "reading " + std::to_string(n) +
                   " H5R_ref_t references of 10 datasets with kovix_read_regions2 (counts, then data)",
               static_cast<double>(n), "ref");
    auto [clear, digest] = int_output(w, s);
    w.variants.push_back({"kovix", [s] { many_reads2_kovix(*s); }, clear, {}, digest});
    w.variants.push_back({"floor", [s] { read_all(s->refs, s->out.data(), true); }, clear, {}, digest});
    w.variants.push_back({"per-ref raw", [s] { read_all(s->refs, s->out.data(), false); }, clear, {}, digest});
    w.variants.push_back({"kovix_read_region2 x2", [s] { many_reads2_one_by_one(*s); }, clear, {}, digest});
    w.targets.push_back({"kovix", "floor", 1.25, "both calls vs one pass holding the datasets"});
    w.targets.push_back({"kovix", "per-ref raw", 0, "vs open object + region + read + close per reference"});
    w.targets.push_back({"kovix", "kovix_read_region2 x2", 0, "vs the count and fill calls per reference"});
    return w;
}

Workload make_many_creates2(const Config &cfg)
{
    std::size_t n = scaled(20000, cfg.scale);
    auto s = std::make_shared<ManyCreates2>(cfg.dir + "/many_creates2.h5", n);

    Workload w("n2",
               "creating " + std::to_string(n) +
                   " H5R_ref_t references to blocks of 10 datasets in one call",
               static_cast<double>(n), "ref");
    w.data_bytes = n * sizeof(H5R_ref_t);
    auto digest = [s] { return digest_refs2(s->refs); };
    // Every reference made holds its file: each run's are destroyed after it.
    auto destroy = [s] { s->refs.destroy(); };
    w.variants.push_back({"kovix",
                          [s] {
                              check(kovix_create_region_references2(s->file, s->paths.size(),
                                                                    s->paths.data(), s->corners.data(),
                                                                    s->refs.r.data()),
                                    "kovix_create_region_references2");
                          },
                          {}, destroy, digest});
    w.variants.push_back({"floor", [s] { many_creates2_raw(*s, true); }, {}, destroy, digest});
    w.variants.push_back({"per-ref raw", [s] { many_creates2_raw(*s, false); }, {}, destroy, digest});
    w.targets.push_back({"kovix", "floor", 0, "vs each dataset opened once, select + create per block"});
    w.targets.push_back({"kovix", "per-ref raw", 0.6, "vs open + select + create + close per block"});
    return w;
}

Workload make_many_gathers2(const Config &cfg)
{
    std::size_t n = scaled(5000, cfg.scale);
    auto s = std::make_shared<ManyGathers2>(cfg.dir + "/many_gathers2.h5", n,
                                            cfg.dir + "/many_gathers2_dst.h5");

    Workload w("n3",
               "gathering " + std::to_string(n) +
                   " H5R_ref_t blocks of 10 datasets into one dataset (kovix_make_dataset2)",
               static_cast<double>(n), "ref");
    auto [before, after, digest] = fresh_destination(w, s, "/out");
    w.variants.push_back({"kovix",
                          [s] {
                              check(kovix_make_dataset2(s->dst, "/out", H5T_NATIVE_INT, s->refs.r.size(),
                                                        s->file_ids.data(), s->refs.r.data()),
                                    "kovix_make_dataset2");
                          },
                          before, after, digest});
    w.variants.push_back({"floor", [s] { many_gathers2_raw(*s, true); }, before, after, digest});
    w.variants.push_back({"per-ref raw", [s] { many_gathers2_raw(*s, false); }, before, after, digest});
    w.targets.push_back({"kovix", "floor", 0, "vs one pass holding the datasets, one write"});
    w.targets.push_back({"kovix", "per-ref raw", 0.7, "vs open object + region + read per block, one write"});
    return w;
}

}  // namespace kb

#endif
