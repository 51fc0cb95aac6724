// SPDX-License-Identifier: BSD-3-Clause
// The region-reference family: reading, describing, creating, gathering and
// copying dataset-region references.
//
// Each function declares its frame slots in the order in which its clean-up
// releases them (see frame.hpp).
#include "kovix.h"
#include "kovix/bindings.h"

#include "batch_read.hpp"
#include "copy_block.hpp"
#include "file_intent.hpp"
#include "frame.hpp"
#include "gather.hpp"
#include "hdf5_compat.hpp"
#include "make_refs.hpp"
#include "parent_group.hpp"
#include "read_region.hpp"
#include "ref_to_all.hpp"
#include "region_info.hpp"
#include "staging.hpp"
#include "visit.hpp"

#include <cstring>

namespace {
const kovix::Family QVAB{__FILE__, QVAB_init_interface};

const kovix::ParentGroupMessages qvab_parent_group{"QVAB: Failed to allocate enough memory",
                                                   "QVAB: Failed to create destination group",
                                                   "QVAB: Failed to close group"};

// What the steps of every call share for references of this family's kind:
// nothing to destroy, the first block as HDF5 lists it, any memory type.
struct OldKind {
    static constexpr void (*destroy)(void *, std::size_t) = nullptr;
    static constexpr const char *read_failed = "QVAB: Failed in internal QVABread_region";
    static bool first_block(hid_t region, int, hsize_t *block) noexcept
    {
        return H5Sget_select_hyper_blocklist(region, 0, 1, block) >= 0;
    }
    static bool zeroed(hid_t src, std::size_t bytes) noexcept { return kovix::zero_staging(src, bytes); }
    static herr_t check_destination(kovix::Call &, hid_t, hid_t, kovix::Id &) noexcept { return 0; }
};
}  // namespace

namespace {

// The steps of the calls on one reference of this family's kind that open
// its dataset and region.
struct OneRef : OldKind {
    hid_t loc;
    const hdset_reg_ref_t *ref;

    herr_t open(kovix::Call &call, kovix::Id &dset, kovix::Id &region, kovix::Destroy &) noexcept
    {
        if ((dset = H5Rdereference2(loc, H5P_DEFAULT, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced");
        if ((region = H5Rget_region(dset, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed");
        return 0;
    }
};

// The steps of QVABread_region.
struct ReadRef : OneRef {
    static herr_t check_read(kovix::Call &, hid_t, hid_t, kovix::Id &) noexcept { return 0; }
};

}  // namespace

herr_t QVABread_region(hid_t loc_id, const hdset_reg_ref_t *ref, hid_t mem_type_id,
                       size_t *num_elements, void *buf)
{
    ReadRef kind{{{}, loc_id, ref}};
    return kovix::read_region(QVAB, __func__, kind, mem_type_id, num_elements, buf);
}

namespace {

// Copies the name of `dset` (`length` characters) into `path`, cut to `room`
// bytes and terminated. HDF5 writes the whole name of a dereferenced dataset
// into a buffer of one byte or none, so a name that does not fit is fetched
// whole into `whole` and cut here.
herr_t copy_name(hid_t dset, ssize_t length, char *path, size_t room, kovix::Buffer<char> &whole)
{
    if (length < 0) return -1;
    std::size_t size = static_cast<std::size_t>(length) + 1;
    if (room >= size) return H5Iget_name(dset, path, room) < 0 ? -1 : 0;
    if (room == 0) return 0;
    if (!whole.allocate(size) || H5Iget_name(dset, whole.data(), size) < 0) return -1;
    std::memcpy(path, whole.data(), room - 1);
    path[room - 1] = '\0';
    return 0;
}

// The steps of QVABget_region_info for a reference of this family's kind.
struct InfoRef : OldKind {
    hid_t loc;
    const hdset_reg_ref_t *ref;

    herr_t open(kovix::Call &call, kovix::Id &region, kovix::Id &dset, kovix::Destroy &) noexcept
    {
        if ((region = H5Rget_region(loc, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open region referenced");
        if ((dset = H5Rdereference2(loc, H5P_DEFAULT, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND,
                              "QVAB: Failed to open the dataset associated to region reference");
        return 0;
    }
    static bool one_box(hid_t, H5S_sel_type, int &, hsize_t *) noexcept { return false; }
    static ssize_t name_length(hid_t dset) noexcept { return H5Iget_name(dset, nullptr, 0); }
    static bool copy_name(hid_t dset, ssize_t length, char *path, size_t room,
                          kovix::Buffer<char> &whole) noexcept
    {
        return ::copy_name(dset, length, path, room, whole) >= 0;
    }
};

}  // namespace

herr_t QVABget_region_info(hid_t loc_id, const hdset_reg_ref_t *ref, size_t *path_len, char *path,
                           int *rank, hid_t *dtype_id, H5S_sel_type *sel_type,
                           size_t *num_elements, hsize_t *buf)
{
    InfoRef kind{{}, loc_id, ref};
    return kovix::region_info(QVAB, __func__, kind, path_len, path, rank, dtype_id, sel_type,
                              num_elements, buf);
}

namespace {

// What the references made through a location need to know of its file,
// learnt once per call.
struct RefFile {
    bool known = false;
    bool writable = false;
    unsigned long fileno = 0;
};

// Learns the number of `loc`'s file and whether it is open for writing.
bool learn_ref_file(hid_t loc, RefFile &file) noexcept
{
    if (file.known) return true;
    kovix::compat::object_basics own;
    if (kovix::compat::object_info(loc, own) < 0) return false;
    std::optional<bool> writable = kovix::open_for_writing(loc);
    file.fileno = own.fileno;
    file.writable = writable.value_or(false);
    file.known = writable.has_value();
    return file.known;
}

// Whether a region reference to `dset` (an object reached from `loc`) can
// be stored for `loc`'s file. A reference names an object by its address in
// the file that holds the reference, so one to an object of another file
// (reached through an external link) would name whatever sits at that
// address. And HDF5 refuses to store the selection of a region reference in
// a file opened read-only, losing memory as it does (1.10), so that case is
// refused before it is asked. The dataset's file is the one its hold learnt.
bool can_reference(kovix::Call &call, hid_t loc, hid_t dset, RefFile &file) noexcept
{
    return learn_ref_file(loc, file) && file.writable && kovix::held_in_file(call, dset, file.fileno);
}

}  // namespace

namespace {

// The steps of QVABcreate_region_references: the block selected as a count
// of single elements, each reference checked against the location's file.
struct MakeRefs : OldKind {
    static constexpr bool one_block = false;
    hid_t loc;
    const char **paths;
    hdset_reg_ref_t *refs;
    RefFile file;

    void begin(std::size_t) noexcept {}
    bool make(kovix::Call &call, std::size_t i, hid_t dset, hid_t space, kovix::Destroy &) noexcept
    {
        return refs && can_reference(call, loc, dset, file) &&
               H5Rcreate(&refs[i], loc, paths[i], H5R_DATASET_REGION, space) >= 0;
    }
};

}  // namespace

herr_t QVABcreate_region_references(hid_t loc_id, size_t num_paths, const char **paths,
                                    const hsize_t *block_corners, hdset_reg_ref_t *refs)
{
    MakeRefs kind{{}, loc_id, paths, refs, {}};
    return kovix::make_refs(QVAB, __func__, kind, loc_id, num_paths, paths, block_corners);
}

namespace {

// The steps of the gathering for references of this family's kind.
struct GatherRefs : OldKind {
    static constexpr const kovix::ParentGroupMessages &parent_group = qvab_parent_group;
    const hid_t *file_ids;
    const hdset_reg_ref_t *refs;

    herr_t check_type(kovix::Call &, hid_t, bool &refs_data) noexcept
    {
        refs_data = false;
        return 0;
    }
    // What a failed hold left on the stack the next call clears.
    herr_t open(kovix::Call &call, std::size_t j, bool hold, kovix::Id &src, kovix::Id &region,
                kovix::Destroy &) noexcept
    {
        if (!file_ids || !refs ||
            (src = H5Rdereference2(file_ids[j], H5P_DEFAULT, H5R_DATASET_REGION, &refs[j])) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced");
        if (hold) call.hold(src);
        if ((region = H5Rget_region(src, H5R_DATASET_REGION, &refs[j])) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed");
        return 0;
    }
    herr_t read(std::size_t j, hid_t type, std::size_t *count, void *buf) noexcept
    {
        return QVABread_region(file_ids[j], &refs[j], type, count, buf);
    }
};

// Both gathering functions; they differ in the dimension along which the
// regions are stacked and in the name their records carry.
herr_t make_dataset(const char *function, bool stack_last, hid_t loc_id, const char *path,
                    hid_t type_id, size_t num_refs, const hid_t *file_ids,
                    const hdset_reg_ref_t *refs)
{
    GatherRefs kind{{}, file_ids, refs};
    return kovix::gather(QVAB, function, kind, stack_last, loc_id, path, type_id, num_refs);
}

}  // namespace

herr_t QVABmake_dataset(hid_t loc_id, const char *path, hid_t type_id, size_t num_refs,
                        const hid_t *file_ids, const hdset_reg_ref_t *refs)
{
    return make_dataset(__func__, false, loc_id, path, type_id, num_refs, file_ids, refs);
}

herr_t QVABmake_dataset_FORTRAN(hid_t loc_id, const char *path, hid_t type_id, size_t num_refs,
                                const hid_t *file_ids, const hdset_reg_ref_t *refs)
{
    return make_dataset(__func__, true, loc_id, path, type_id, num_refs, file_ids, refs);
}

// ---------------------------------------------------------------------------
// Copying regions and references, references to everything under a group.

namespace {

// QVABcopy_region creates its destination in the path-based family's words.
const kovix::NewDestinationWords qvad_new_destination{
    {"QVAD: Failed to allocate enough memory", "QVAD: Failed to create destination group",
     "QVAD: Failed to close group"},
    "QVAD: Failed to allocate enough memory",
    "QVAD: Unable to create dataspace for retrieving elements",
    "QVAD: Failed to create destination dataset",
    "QVAD: Unable to create dataset",
    "QVAD: Failed to close dataspace",
    "QVAD: Failed to close property list"};

// The steps of the two copies for a reference of this family's kind.
struct CopyRef : OneRef {
    static constexpr const kovix::NewDestinationWords &new_destination = qvad_new_destination;
    hdset_reg_ref_t *new_ref;

    void begin() noexcept {}
    herr_t carry(kovix::Call &, hid_t, bool &refs) noexcept
    {
        refs = false;
        return 0;
    }
    herr_t read(hid_t mem_type, std::size_t *count, void *buf) noexcept
    {
        return QVABread_region(loc, ref, mem_type, count, buf);
    }
    bool make_ref(hid_t file, const char *path, hid_t file_space, const hsize_t *, kovix::Buffer<hsize_t> &,
                  const hsize_t *, int, kovix::Destroy &) noexcept
    {
        return H5Rcreate(new_ref, file, path, H5R_DATASET_REGION, file_space) >= 0;
    }
};

// The two copies with the length of the destination's corner list (see
// kovix/bindings.h).
herr_t copy_region(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name, const char *path,
                   const hsize_t *block_corners, std::size_t num_corners, int *rank)
{
    CopyRef kind{{{}, loc_id, ref}, nullptr};
    return kovix::copy_region(QVAB, "QVABcopy_region", kind, loc_id, file_name, path, block_corners,
                              num_corners, rank);
}

herr_t copy_reference(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name, const char *path,
                      const hsize_t *block_corners, std::size_t num_corners, hdset_reg_ref_t *new_ref,
                      int *rank)
{
    CopyRef kind{{{}, loc_id, ref}, new_ref};
    return kovix::copy_reference(QVAB, "QVABcopy_reference", kind, loc_id, file_name, path, block_corners,
                                 num_corners, rank);
}

}  // namespace

herr_t QVABcopy_region(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                       const char *path, const hsize_t *block_corners)
{
    return copy_region(loc_id, ref, file_name, path, block_corners, KOVIX__ANY_CORNERS, nullptr);
}

herr_t kovix__copy_ref_region(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                              const char *path, const hsize_t *block_corners, size_t num_corners,
                              int *rank)
{
    return copy_region(loc_id, ref, file_name, path, block_corners, num_corners, rank);
}

herr_t QVABcopy_reference(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                          const char *path, const hsize_t *block_corners, hdset_reg_ref_t *new_ref)
{
    return copy_reference(loc_id, ref, file_name, path, block_corners, KOVIX__ANY_CORNERS, new_ref,
                          nullptr);
}

herr_t kovix__copy_reference(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                             const char *path, const hsize_t *block_corners, size_t num_corners,
                             hdset_reg_ref_t *new_ref, int *rank)
{
    return copy_reference(loc_id, ref, file_name, path, block_corners, num_corners, new_ref, rank);
}

namespace {

// The references of this family as a visit makes them.
bool region_ref_to(hid_t group, const char *name, void *slot) noexcept
{
    return kovix::whole_dataset(group, name, [&](hid_t space) {
        return H5Rcreate(slot, group, name, H5R_DATASET_REGION, space) >= 0;
    });
}
bool object_ref_to(hid_t group, const char *name, void *slot) noexcept
{
    return H5Rcreate(slot, group, name, H5R_OBJECT, -1) >= 0;
}
const kovix::RefMaker older_kinds{H5R_DATASET_REGION, H5R_OBJECT, sizeof(hdset_reg_ref_t),
                                  sizeof(hobj_ref_t), region_ref_to, object_ref_to};

// The steps of QVABcreate_ref_to_all for references of this family's kinds.
struct RefToAll : OldKind {
    static constexpr const kovix::RefMaker &maker = older_kinds;
    static constexpr const kovix::ParentGroupMessages &parent_group = qvab_parent_group;
    static constexpr bool zeroed_refs = false;

    static herr_t visit(hid_t loc, const char *group_path, int index, int direction,
                        kovix::RefToAllVisit &visit) noexcept
    {
        return H5Lvisit_by_name(loc, group_path, static_cast<H5_index_t>(index),
                                static_cast<H5_iter_order_t>(direction), kovix::ref_to_all_cb<H5L_info_t>,
                                &visit, H5P_DEFAULT);
    }
    // The filling visit stores the selection of every region reference in
    // the file, which HDF5 refuses in a file opened read-only (losing
    // memory as it does).
    static bool can_store(hid_t loc, bool region_kind) noexcept
    {
        RefFile file;
        return !region_kind || (learn_ref_file(loc, file) && file.writable);
    }
    static hid_t file_type(bool region_kind) noexcept
    {
        return region_kind ? H5T_STD_REF_DSETREG : H5T_STD_REF_OBJ;
    }
};

}  // namespace

herr_t QVABcreate_ref_to_all(hid_t loc_id, const char *group_path, const char *refs_path,
                             H5_index_t idx_type, H5_iter_order_t order, H5R_type_t ref_type)
{
    RefToAll kind;
    return kovix::ref_to_all(QVAB, __func__, kind, loc_id, group_path, refs_path, idx_type, order,
                             ref_type);
}

// ---------------------------------------------------------------------------
// Reading many regions in one call.

namespace {

// The steps of the batch read for references of this family's kind.
struct RegionRefs {
    kovix::Call &call;
    hid_t loc;
    const hdset_reg_ref_t *refs;
    kovix::AtReference at;

    herr_t fail(hid_t minor, const char *message, std::size_t i) noexcept
    {
        return KOVIX_FAIL(call, minor, i == kovix::no_index ? message : at(message, i));
    }
    // The counts need the regions alone: no dataset is opened.
    herr_t count_region(std::size_t i, kovix::Id &region) noexcept
    {
        if ((region = H5Rget_region(loc, H5R_DATASET_REGION, &refs[i])) < 0)
            return fail(H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed", i);
        return 0;
    }
    herr_t open(std::size_t i, kovix::Id &dset, kovix::Id &region) noexcept
    {
        if ((dset = H5Rdereference2(loc, H5P_DEFAULT, H5R_DATASET_REGION, &refs[i])) < 0)
            return fail(H5E_NOTFOUND, "QVAB: Failed to open object referenced", i);
        return count_region(i, region);
    }
    void done(std::size_t) noexcept {}
};

}  // namespace

herr_t kovix_read_regions(hid_t loc_id, size_t num_refs, const hdset_reg_ref_t *refs,
                          hid_t mem_type_id, size_t *counts, size_t buf_elements, void *buf)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        RegionRefs kind{call, loc_id, refs, {}};
        return kovix::read_regions(call, kind, num_refs, refs != nullptr, mem_type_id, counts,
                                   buf_elements, buf);
    });
}
