// SPDX-License-Identifier: BSD-3-Clause
// Workload 4: references to every dataset (or object) of a nested group tree.
//
// The tree is /tree/gII/gJJ/dKKKK: 10 groups of 10 groups, each holding an
// equal share of the datasets (h5py_bench.py builds the same tree).
#include "kovix.h"
#include "workloads.hpp"

#include "../tests/support/hdf5_compat.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kb {

namespace {

// Benchmarks writing one reference per dataset, or per object, of a nested group tree into a new
// dataset. make_ref_to_all builds the file once, reopens it for writing and hands four variants a
// shared RefToAll. Before a run, next_output picks an unused path under /refs; the body then
// visits /tree and writes its references there, and the digest reads that same path back. The
// floor variant visits twice, counting and then filling an exactly sized buffer, while the best
// raw variant visits once into a growing one. The output lies outside /tree, so earlier runs do
// not change what later ones visit.
struct RefToAll {
    hid_t file = -1;
    H5R_type_t kind = H5R_DATASET_REGION;
    std::size_t datasets = 0;
    // Shared by the variants and never reset, so no two runs get the same output path, even with
    // the same letter.
    int serial = 0;
    std::string out;  // the output path of the latest run
    ~RefToAll() { H5Fclose(file); }

    // Must run before the timed body: the floor variant insists that nothing exists at the path
    // yet. With serial at 7, variant "k" gets "/refs/k7" and serial becomes 8.
    void next_output(const char *variant)
    {
        out = "/refs/" + std::string(variant) + std::to_string(serial++);
    }
};

std::size_t build_tree(hid_t file, std::size_t n)
{
    // Rounds up so that the 100 leaf groups hold equal shares: 10000 gives 100 per leaf, 101 gives
    // 2 per leaf and so 200 datasets. The return value is this rounded total, not n, and callers
    // must count with it.
    std::size_t per_leaf = (n + 99) / 100;
    hsize_t dims[1] = {4};
    hid_t space = H5Screate_simple(1, dims, nullptr);
    hid_t top = H5Gcreate2(file, "/tree", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    char name[64];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(name, sizeof name, "g%02d", i);
        hid_t g1 = H5Gcreate2(top, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        for (int j = 0; j < 10; ++j) {
            std::snprintf(name, sizeof name, "g%02d", j);
            hid_t g2 = H5Gcreate2(g1, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
            for (std::size_t k = 0; k < per_leaf; ++k) {
                std::snprintf(name, sizeof name, "d%05zu", k);
                hid_t d = H5Dcreate2(g2, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT,
                                     H5P_DEFAULT);
                check(d >= 0, "H5Dcreate2");
                H5Dclose(d);
            }
            H5Gclose(g2);
        }
        H5Gclose(g1);
    }
    H5Gclose(top);
    H5Sclose(space);
    // Made up front because the best raw variant creates its output without asking HDF5 for
    // missing parent groups.
    hid_t refs = H5Gcreate2(file, "/refs", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Gclose(refs);
    return per_leaf * 100;
}

hid_t ref_type_of(H5R_type_t kind)
{
    return kind == H5R_DATASET_REGION ? H5T_STD_REF_DSETREG : H5T_STD_REF_OBJ;
}

std::size_t ref_size(H5R_type_t kind)
{
    return kind == H5R_DATASET_REGION ? sizeof(hdset_reg_ref_t) : sizeof(hobj_ref_t);
}

// The names of the objects that a dataset of references refers to.
std::uint64_t digest_refs_dataset(hid_t file, const char *path, H5R_type_t kind)
{
    hid_t dset = H5Dopen2(file, path, H5P_DEFAULT);
    check(dset >= 0, "H5Dopen2 (digest)");
    hid_t space = H5Dget_space(dset);
    // The element count comes from the stored dataset, so a variant that wrote too few or too many
    // references is caught.
    std::size_t n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    std::vector<unsigned char> buf(n * ref_size(kind));
    check(H5Dread(dset, ref_type_of(kind), H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), "H5Dread");
    H5Sclose(space);
    H5Dclose(dset);
    // Seeding with the count and passing h from one reference to the next makes the digest depend
    // on both number and order. Variants therefore have to visit in the same index order to agree.
    std::uint64_t h = n;
    for (std::size_t i = 0; i < n; ++i) h = digest_ref(file, kind, &buf[i * ref_size(kind)], h);
    return h;
}

// ------------------------------------------------ the prescribed two visits

struct FloorVisit {
    H5R_type_t kind;
    unsigned long fileno = 0;  // of the location: links into other files are left out
    unsigned long long found = 0;
    unsigned long long next = 0;
};

// The callback's op_data carries only the buffer, so kind, file number and counters travel through
// this global. Only one floor visit can run at a time, and ref_to_all_floor has to reset the
// counters before using them.
FloorVisit floor_state;

// Serves both visits: a null op_data means count, anything else is the buffer to fill. Both modes
// pass the same filters, which is what keeps next from running past the found entries allocated. A
// negative return stops the visit and makes it fail.
herr_t floor_cb(hid_t g, const char *name, const H5L_info_t *, void *op_data)
{
    kt::compat::object_info info;
    if (kt::compat::object_info_by_name(g, name, info) < 0) return -1;
    if (info.fileno != floor_state.fileno) return 0;
    unsigned char *buf = static_cast<unsigned char *>(op_data);
    // Region references can only point at datasets, so groups are skipped here; in the object case
    // groups count as well.
    if (floor_state.kind == H5R_DATASET_REGION) {
        if (info.type != H5O_TYPE_DATASET) return 0;
        if (!buf) {
            ++floor_state.found;
            return 0;
        }
        hid_t d = H5Dopen2(g, name, H5P_DEFAULT);
        if (d < 0) return -2;
        hid_t space = H5Dget_space(d);
        // The whole extent is selected explicitly before the reference is made. The offset is in
        // bytes at 12 per region reference, so with next at 3 the reference goes to byte 36.
        if (space < 0 || H5Sselect_all(space) < 0 ||
            H5Rcreate(buf + 12 * floor_state.next, g, name, H5R_DATASET_REGION, space) < 0) {
            H5Dclose(d);
            if (space >= 0) H5Sclose(space);
            return -2;
        }
        // Advanced only once the reference exists, so next is also the number of valid entries in
        // the buffer.
        ++floor_state.next;
        if (H5Dclose(d) < 0 || H5Sclose(space) < 0) return -2;
        return 0;
    }
    if (floor_state.kind == H5R_OBJECT) {
        if (!buf) {
            ++floor_state.found;
            return 0;
        }
        // Object references take 8 bytes each and carry no selection, hence -1 in place of a
        // dataspace.
        if (H5Rcreate(buf + 8 * floor_state.next, g, name, H5R_OBJECT, -1) < 0) return -2;
        ++floor_state.next;
    }
    return 0;
}

void ref_to_all_floor(RefToAll &s)
{
    const char *path = s.out.c_str();
    // The counting visit only adds to found, so a value left by the previous run would oversize
    // both the dataspace and the buffer.
    floor_state.found = 0;
    floor_state.kind = s.kind;
    // The group must be in the location's own file.
    kt::compat::object_info own, group;
    check(kt::compat::object_info_of(s.file, own), "H5Oget_info (location)");
    check(kt::compat::object_info_by_name(s.file, "/tree", group), "H5Oget_info_by_name (group)");
    check(group.fileno == own.fileno, "the group's file");
    floor_state.fileno = own.fileno;
    check(H5Lvisit_by_name(s.file, "/tree", H5_INDEX_NAME, H5_ITER_INC, floor_cb, nullptr,
                           H5P_DEFAULT),
          "H5Lvisit_by_name (count)");
    // An empty result is treated as a failure, so the allocation and the dataspace below have at
    // least one element.
    check(floor_state.found > 0, "found");
    hsize_t dims[1] = {floor_state.found};
    hid_t space = H5Screate_simple(1, dims, nullptr);
    check(space >= 0, "H5Screate_simple");
    void *buf = std::malloc(floor_state.found * ref_size(s.kind));
    check(buf != nullptr, "malloc");
    // Before the filling visit: a file open for writing (a region reference's
    // selection is stored in it) and no dataset at the output path yet.
    if (s.kind == H5R_DATASET_REGION) {
        kt::compat::object_info info;
        unsigned intent = 0;
        check(kt::compat::object_info_of(s.file, info), "H5Oget_info (location)");
        check(H5Iget_type(s.file) == H5I_FILE && H5Fget_intent(s.file, &intent) >= 0 &&
                  (intent & H5F_ACC_RDWR) != 0,
              "H5Fget_intent");
    }
    // H5Lexists gives a negative value on error, so comparing with 0 rejects both an existing link
    // and a failed query.
    check(H5Lexists(s.file, path, H5P_DEFAULT) == 0, "H5Lexists (output)");
    floor_state.next = 0;
    check(H5Lvisit_by_name(s.file, "/tree", H5_INDEX_NAME, H5_ITER_INC, floor_cb, buf,
                           H5P_DEFAULT),
          "H5Lvisit_by_name (fill)");
    std::size_t plen;
    char *parent = parent_part(path, plen);
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    // For "/refs/f1" the parent is "/refs", which build_tree already made, so here only the
    // existence query costs time. A parent of length 1 means there is no group to create.
    if (plen > 1 && H5Lexists(s.file, parent, H5P_DEFAULT) != 1) {
        hid_t g = H5Gcreate2(s.file, parent, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        check(g >= 0, "H5Gcreate2");
        H5Gclose(g);
    }
    H5Pclose(lcpl);
    std::free(parent);
    hid_t dset = H5Dcreate2(s.file, path, ref_type_of(s.kind), space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    check(H5Dwrite(dset, ref_type_of(s.kind), H5S_ALL, H5S_ALL, H5P_DEFAULT, buf), "H5Dwrite");
    check(H5Dclose(dset), "H5Dclose");
    check(H5Sclose(space), "H5Sclose");
    std::free(buf);
}

// ------------------------------------------------ one object visit

struct BestVisit {
    // Growing array of references: used never exceeds room, both counted in references rather than
    // bytes. The callback reallocates buf, and ref_to_all_best frees it after the write.
    H5R_type_t kind;
    unsigned char *buf = nullptr;
    std::size_t used = 0, room = 0;
};

herr_t best_cb(hid_t g, const char *name, const kt::compat::object_info *info, void *op_data)
{
    BestVisit &v = *static_cast<BestVisit *>(op_data);
    if (name[0] == '.' && name[1] == '\0') return 0;  // the visited group itself
    if (v.kind == H5R_DATASET_REGION && info->type != H5O_TYPE_DATASET) return 0;
    std::size_t size = ref_size(v.kind);
    if (v.used == v.room) {
        // Doubling keeps reallocations few: 10000 references pass through rooms of 1024, 2048,
        // 4096, 8192 and 16384. The first call has a null buf, for which realloc acts as malloc.
        v.room = v.room ? 2 * v.room : 1024;
        v.buf = static_cast<unsigned char *>(std::realloc(v.buf, v.room * size));
        if (!v.buf) return -1;
    }
    // Computed after the growth step, since realloc may have moved the buffer.
    unsigned char *slot = v.buf + v.used * size;
    if (v.kind == H5R_OBJECT) {
        if (H5Rcreate(slot, g, name, H5R_OBJECT, -1) < 0) return -1;
    } else {
        // A new dataset's dataspace selects everything already.
        hid_t d = H5Dopen2(g, name, H5P_DEFAULT);
        if (d < 0) return -1;
        hid_t space = H5Dget_space(d);
        // The result is kept until both handles are closed, so a failed reference does not leave
        // them open.
        herr_t made = space < 0 ? -1 : H5Rcreate(slot, g, name, H5R_DATASET_REGION, space);
        if (space >= 0) H5Sclose(space);
        H5Dclose(d);
        if (made < 0) return -1;
    }
    ++v.used;
    return 0;
}

void ref_to_all_best(RefToAll &s)
{
    BestVisit v;
    v.kind = s.kind;
    hid_t top = H5Gopen2(s.file, "/tree", H5P_DEFAULT);
    check(top >= 0, "H5Gopen2");
    check(kt::compat::visit_objects(top, H5_INDEX_NAME, H5_ITER_INC, best_cb, &v), "H5Ovisit");
    H5Gclose(top);
    // The size is known only after the visit, so the dataspace is made last, from the number of
    // references collected.
    hsize_t dims[1] = {v.used};
    hid_t space = H5Screate_simple(1, dims, nullptr);
    hid_t dset = H5Dcreate2(s.file, s.out.c_str(), ref_type_of(s.kind), space, H5P_DEFAULT,
                            H5P_DEFAULT, H5P_DEFAULT);
    check(dset >= 0, "H5Dcreate2");
    check(H5Dwrite(dset, ref_type_of(s.kind), H5S_ALL, H5S_ALL, H5P_DEFAULT, v.buf), "H5Dwrite");
    H5Dclose(dset);
    H5Sclose(space);
    std::free(v.buf);
}

}  // namespace

Workload make_ref_to_all(const Config &cfg, H5R_type_t kind)
{
    auto s = std::make_shared<RefToAll>();
    s->kind = kind;
    std::string name = cfg.dir + "/tree.h5";
    hid_t file = create_file(name);
    s->datasets = build_tree(file, scaled(10000, cfg.scale, 100));
    // The building handle is closed and the file opened anew, so the runs do not work through the
    // handle that created the tree.
    H5Fclose(file);
    s->file = open_file(name, H5F_ACC_RDWR);

    bool region = kind == H5R_DATASET_REGION;
    // Object references cover the 110 groups below /tree as well.
    std::size_t links = region ? s->datasets : s->datasets + 110;
    Workload w(region ? "4r" : "4o",
               std::string(region ? "region references to all " : "object references to all ") +
                   std::to_string(s->datasets) + " datasets of a nested group tree (" +
                   std::to_string(links) + " references)",
               static_cast<double>(links), "link");
    // For 10000 datasets this is 10000 * 12 = 120000 bytes of region references, or 10110 * 8 =
    // 80880 bytes of object references.
    w.data_bytes = links * ref_size(kind);
    // Reads the path in s->out, so it has to run before next_output moves on. The lambdas hold the
    // shared_ptr, which keeps the file open as long as a variant exists.
    auto digest = [s] { return digest_refs_dataset(s->file, s->out.c_str(), s->kind); };
    // Each run leaves a new dataset dirty in the metadata cache; flushed
    // untimed, so that no run pays for the one before it.
    auto flush = [s] { check(H5Fflush(s->file, H5F_SCOPE_LOCAL), "H5Fflush"); };
    w.variants.push_back({"kovix",
                          [s] {
                              check(QVABcreate_ref_to_all(s->file, "/tree", s->out.c_str(),
                                                          H5_INDEX_NAME, H5_ITER_INC, s->kind),
                                    "QVABcreate_ref_to_all");
                          },
                          [s] { s->next_output("k"); }, flush, digest});
    w.variants.push_back({"floor", [s] { ref_to_all_floor(*s); }, [s] { s->next_output("f"); },
                          flush, digest});
    w.variants.push_back({"best raw", [s] { ref_to_all_best(*s); }, [s] { s->next_output("b"); },
                          flush, digest});
    w.variants.push_back({"floor + frame calls",
                          [s] { with_frame_calls([&] { ref_to_all_floor(*s); }); },
                          [s] { s->next_output("m"); }, flush, digest});
    // Targets find their variants by name, so the strings "kovix", "floor" and "floor + frame
    // calls" above must match those in frame_targets; a target with an unknown name is dropped
    // from the report.
    frame_targets(w);
    w.targets.push_back({"kovix", "best raw", 0, "two link visits vs one object visit"});
    return w;
}

}  // namespace kb
