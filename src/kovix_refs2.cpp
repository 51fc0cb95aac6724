// SPDX-License-Identifier: BSD-3-Clause
// The functions on references of HDF5's newer kind (H5R_ref_t, HDF5 1.12
// and later). Each keeps the steps and records of its counterpart in
// kovix_QVAB.cpp where the kinds agree; a reference the caller passes is
// never opened itself (opening attaches a file to it) but through a copy that
// the call destroys.
//
// Each function declares its frame slots in the order in which its clean-up
// releases them (see frame.hpp).
#include "kovix.h"

#if H5_VERSION_GE(1, 12, 0)

#include "batch_read.hpp"
#include "copy_block.hpp"
#include "file_driver.hpp"
#include "file_intent.hpp"
#include "frame.hpp"
#include "gather.hpp"
#include "hdf5_compat.hpp"
#include "make_refs.hpp"
#include "met_refs.hpp"
#include "name_answers.hpp"
#include "parent_group.hpp"
#include "read_region.hpp"
#include "ref_driver.hpp"
#include "ref_to_all.hpp"
#include "refs2.hpp"
#include "region_info.hpp"
#include "stored_refs.hpp"
#include "visit.hpp"

#include <cstring>
#include <string>

namespace {
const kovix::Family QVAB{__FILE__, QVAB_init_interface};

const kovix::ParentGroupMessages parent_group{"QVAB: Failed to allocate enough memory",
                                              "QVAB: Failed to create destination group",
                                              "QVAB: Failed to close group"};

constexpr char not_region_ref[] = "QVAB: Not a region reference of HDF5 1.12 or later (null or of another kind)";
constexpr char looked_up_elsewhere[] = "QVAB: Reference into another file that HDF5 would look up in the working folder, not beside the file it was read from";
#if !KOVIX_HAVE_REF_DRIVER
constexpr char target_read_only[] = "QVAB: Reference into another file that is read-only (on disk or as opened here); HDF5 opens such a file only for writing";
#endif
constexpr char unsafe_type[] = "QVAB: References of HDF5 1.12 or later and of the older kinds do not convert into each other here";
using kovix::mpio_refs;

// A record about the reference of 0-based index `i` of the caller's list
// (none for a function that takes one reference).
using kovix::no_index;
herr_t fail_at(kovix::Call &call, hid_t minor, const char *message, std::size_t i)
{
    if (i == no_index) return KOVIX_FAIL(call, minor, message);
    kovix::AtReference at;
    return KOVIX_FAIL(call, minor, at(message, i));
}

// How the target of `ref`, read from `loc`'s file, is reopened, refusing a
// reference that HDF5 would look up elsewhere; `folder` receives where the
// driver looks. A call of many references passes the answers about their
// file names it learnt.
herr_t decide_reopen(kovix::Call &call, hid_t loc, const H5R_ref_t *ref, kovix::refs2::Reopen &reopen,
                     std::string &folder, std::size_t index, kovix::NameAnswers *names)
{
    reopen = kovix::refs2::reopen(loc, ref, folder, names);
    if (reopen == kovix::refs2::Reopen::elsewhere)
        return fail_at(call, H5E_NOTFOUND, looked_up_elsewhere, index);
    return 0;
}

#if KOVIX_HAVE_REF_DRIVER
// The reference access list, in `rapl`, that reopens a target read-only
// through kovix's driver from `folder`.
herr_t driver_access(kovix::Call &call, kovix::Id &rapl, const std::string &folder, std::size_t index)
{
    if ((rapl = H5Pcreate(H5P_REFERENCE_ACCESS)) < 0)
        return fail_at(call, H5E_CANTCREATE, "QVAB: Failed to create the reference access list", index);
    if (H5Pset_driver(rapl, kovix::ref_driver::id(), folder.c_str()) < 0)
        return fail_at(call, H5E_CANTSET, "QVAB: Failed to set the file driver of the reference access list",
                       index);
    return 0;
}
#endif

// Checks `ref` and copies it into `copy`, which `held` then holds, with the
// reference access list through which the copy's target is reopened:
// `access` is that list, or H5P_DEFAULT where HDF5 reopens it its own way.
herr_t take_copy(kovix::Call &call, hid_t loc, const H5R_ref_t *ref, H5R_ref_t &copy,
                 kovix::Destroy &held, hid_t &access, std::size_t index = no_index,
                 kovix::NameAnswers *names = nullptr)
{
    access = H5P_DEFAULT;
    if (!ref || H5Rget_type(ref) != H5R_DATASET_REGION2)
        return fail_at(call, H5E_BADTYPE, not_region_ref, index);
    std::string folder;
    kovix::refs2::Reopen reopen;
    if (decide_reopen(call, loc, ref, reopen, folder, index, names) < 0) return -1;
    if (H5Rcopy(ref, &copy) < 0)
        return fail_at(call, H5E_CANTCOPY, "QVAB: Failed to copy the reference", index);
    held.hold(&copy, 1);
#if KOVIX_HAVE_REF_DRIVER
    if (reopen == kovix::refs2::Reopen::through_driver) {
        kovix::Id rapl = held.with(H5Pclose);
        if (driver_access(call, rapl, folder, index) < 0) return -1;
        access = rapl;
    }
#endif
    return 0;
}

// The record of a failed open of a reference's target. Before HDF5 1.14,
// where HDF5 reopens every target for writing, it says why a read-only
// target failed.
herr_t fail_open(kovix::Call &call, const H5R_ref_t *ref, hid_t minor, const char *message,
                 std::size_t index = no_index)
{
#if !KOVIX_HAVE_REF_DRIVER
    if (kovix::refs2::target_read_only(ref))
        return fail_at(call, H5E_CANTOPENFILE, target_read_only, index);
#else
    (void)ref;
#endif
    return fail_at(call, minor, message, index);
}

// Takes a copy of `ref` and opens its dataset and region, the dataset held
// open until the call's end if `hold` (what a failed hold left on the stack
// the next call clears).
herr_t open_region(kovix::Call &call, hid_t loc, const H5R_ref_t *ref, H5R_ref_t &copy,
                   kovix::Destroy &held, kovix::Id &dset, kovix::Id &region,
                   std::size_t index = no_index, bool hold = false, kovix::NameAnswers *names = nullptr)
{
    hid_t access;
    if (take_copy(call, loc, ref, copy, held, access, index, names) < 0) return -1;
    if ((dset = H5Ropen_object(&copy, access, H5P_DEFAULT)) < 0)
        return fail_open(call, ref, H5E_NOTFOUND, "QVAB: Failed to open object referenced", index);
    if (hold) call.hold(dset);
    if ((region = H5Ropen_region(&copy, access, H5P_DEFAULT)) < 0)
        return fail_at(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed", index);
    return 0;
}

}  // namespace

namespace {

// What the steps of every call share for references of this kind: copies
// of references destroyed, the first block as its bounding box or as HDF5
// keeps it, a staging buffer always zeroed, and an existing destination
// refused when HDF5 would convert into it wrongly.
struct NewKind {
    static constexpr void (*destroy)(void *, std::size_t) = kovix::refs2::destroy;
    static constexpr const char *read_failed = "QVAB: Failed in internal kovix_read_region2";
    static bool first_block(hid_t region, int rank, hsize_t *block) noexcept
    {
        return kovix::refs2::first_block(region, rank, block);
    }
    static bool zeroed(hid_t, std::size_t) noexcept { return true; }
    static herr_t check_destination(kovix::Call &call, hid_t dst, hid_t mem_type, kovix::Id &dst_type) noexcept
    {
        if ((dst_type = H5Dget_type(dst)) < 0 || kovix::refs2::unsafe_conversion(mem_type, dst_type, false))
            return KOVIX_FAIL(call, H5E_BADTYPE, unsafe_type);
        return 0;
    }
};

// The steps of kovix_read_region2: the reference is opened through a copy,
// and its elements are read only into a type HDF5 converts them to soundly.
struct ReadRef2 : NewKind {
    hid_t loc;
    const H5R_ref_t *ref;
    H5R_ref_t &copy;

    herr_t open(kovix::Call &call, kovix::Id &dset, kovix::Id &region, kovix::Destroy &held) noexcept
    {
        return open_region(call, loc, ref, copy, held, dset, region);
    }
    static herr_t check_read(kovix::Call &call, hid_t dset, hid_t mem_type, kovix::Id &file_type) noexcept
    {
        if ((file_type = H5Dget_type(dset)) < 0 || kovix::refs2::unsafe_conversion(file_type, mem_type, true))
            return KOVIX_FAIL(call, H5E_BADTYPE, unsafe_type);
        return 0;
    }
};

}  // namespace

herr_t kovix_read_region2(hid_t loc_id, const H5R_ref_t *ref, hid_t mem_type_id,
                          size_t *num_elements, void *buf)
{
    H5R_ref_t copy{};
    ReadRef2 kind{{}, loc_id, ref, copy};
    return kovix::read_region(QVAB, __func__, kind, mem_type_id, num_elements, buf);
}

namespace {

// The steps of kovix_get_region_info2: the reference is opened through a
// copy, which also gives the dataset's name; a selection that is exactly its
// bounding box counts as one block, however it was made.
struct InfoRef2 : NewKind {
    hid_t loc;
    const H5R_ref_t *ref;
    H5R_ref_t &copy;

    herr_t open(kovix::Call &call, kovix::Id &region, kovix::Id &dset, kovix::Destroy &held) noexcept
    {
        hid_t access;
        if (take_copy(call, loc, ref, copy, held, access) < 0) return -1;
        if ((region = H5Ropen_region(&copy, access, H5P_DEFAULT)) < 0)
            return fail_open(call, ref, H5E_NOTFOUND, "QVAB: Failed to open region referenced");
        if ((dset = H5Ropen_object(&copy, access, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND,
                              "QVAB: Failed to open the dataset associated to region reference");
        return 0;
    }
    static bool one_box(hid_t region, H5S_sel_type type, int &rank, hsize_t *box) noexcept
    {
        rank = H5Sget_simple_extent_ndims(region);
        return type == H5S_SEL_HYPERSLABS && kovix::refs2::bounding_box(region, rank, box);
    }
    ssize_t name_length(hid_t) noexcept { return H5Rget_obj_name(&copy, H5P_DEFAULT, nullptr, 0); }
    bool copy_name(hid_t, ssize_t length, char *path, size_t room, kovix::Buffer<char> &) noexcept
    {
        return length >= 0 && (room == 0 || H5Rget_obj_name(&copy, H5P_DEFAULT, path, room) >= 0);
    }
};

}  // namespace

herr_t kovix_get_region_info2(hid_t loc_id, const H5R_ref_t *ref, size_t *path_len, char *path,
                              int *rank, hid_t *dtype_id, H5S_sel_type *sel_type,
                              size_t *num_elements, hsize_t *buf)
{
    H5R_ref_t copy{};
    InfoRef2 kind{{}, loc_id, ref, copy};
    return kovix::region_info(QVAB, __func__, kind, path_len, path, rank, dtype_id, sel_type,
                              num_elements, buf);
}

namespace {

// Zeroes `count` references of the caller's before any is made, so that a
// failure leaves every slot zeroed.
void zero_refs(H5R_ref_t *refs, std::size_t count) noexcept
{
    if (refs && count) std::memset(refs, 0, count * sizeof *refs);
}

}  // namespace

namespace {

// The steps of kovix_create_region_references2: the caller's slots zeroed
// first; each block selected as one block (a count alone would make one
// block per element of it).
struct MakeRefs2 : NewKind {
    static constexpr bool one_block = true;
    hid_t loc;
    const char **paths;
    H5R_ref_t *refs;
    bool file_known = false;
    unsigned long fileno = 0;  // of loc's file, learnt once

    void begin(std::size_t count) noexcept { zero_refs(refs, count); }
    bool of_loc_file(kovix::Call &call, hid_t dset) noexcept
    {
        kovix::compat::object_basics own;
        if (!file_known) {
            if (kovix::compat::object_info(loc, own) < 0) return false;
            fileno = own.fileno;
            file_known = true;
        }
        return kovix::held_in_file(call, dset, fileno);
    }
    // A reference names its object by its address in the file of `loc`:
    // one to an object of another file would name whatever sits at that
    // address.
    bool make(kovix::Call &call, std::size_t i, hid_t dset, hid_t space, kovix::Destroy &made) noexcept
    {
        if (!refs || !of_loc_file(call, dset) ||
            H5Rcreate_region(loc, paths[i], space, H5P_DEFAULT, &refs[i]) < 0)
            return false;
        made.hold(refs, i + 1);
        return true;
    }
};

}  // namespace

herr_t kovix_create_region_references2(hid_t loc_id, size_t num_paths, const char **paths,
                                       const hsize_t *block_corners, H5R_ref_t *refs)
{
    MakeRefs2 kind{{}, loc_id, paths, refs};
    return kovix::make_refs(QVAB, __func__, kind, loc_id, num_paths, paths, block_corners);
}

namespace {

// References of this kind as a visit makes them.
bool region_ref_to(hid_t group, const char *name, void *slot) noexcept
{
    return kovix::whole_dataset(group, name, [&](hid_t space) {
        return H5Rcreate_region(group, name, space, H5P_DEFAULT, static_cast<H5R_ref_t *>(slot)) >= 0;
    });
}
bool object_ref_to(hid_t group, const char *name, void *slot) noexcept
{
    return H5Rcreate_object(group, name, H5P_DEFAULT, static_cast<H5R_ref_t *>(slot)) >= 0;
}
const kovix::RefMaker newer_kinds{H5R_DATASET_REGION2, H5R_OBJECT2, sizeof(H5R_ref_t), sizeof(H5R_ref_t),
                                  region_ref_to, object_ref_to};

// The steps of kovix_create_ref_to_all2: references destroyed whatever
// the filling visit made of their zeroed slots.
struct RefToAll2 : NewKind {
    static constexpr const kovix::RefMaker &maker = newer_kinds;
    static constexpr const kovix::ParentGroupMessages &parent_group = ::parent_group;
    static constexpr bool zeroed_refs = true;

    static herr_t visit(hid_t loc, const char *group_path, int index, int direction,
                        kovix::RefToAllVisit &visit) noexcept
    {
        return H5Lvisit_by_name2(loc, group_path, static_cast<H5_index_t>(index),
                                 static_cast<H5_iter_order_t>(direction), kovix::ref_to_all_cb<H5L_info2_t>,
                                 &visit, H5P_DEFAULT);
    }
    static bool can_store(hid_t, bool) noexcept { return true; }
    static hid_t file_type(bool) noexcept { return H5T_STD_REF; }
};

}  // namespace

herr_t kovix_create_ref_to_all2(hid_t loc_id, const char *group_path, const char *refs_path,
                                H5_index_t idx_type, H5_iter_order_t order, H5R_type_t ref_type)
{
    RefToAll2 kind;
    return kovix::ref_to_all(QVAB, __func__, kind, loc_id, group_path, refs_path, idx_type, order,
                             ref_type);
}

namespace {

// The kinds of reference that kovix_convert_references converts.
enum class RefKind { none, object1, region1, any2 };

RefKind kind_of(hid_t type) noexcept
{
    if (H5Tequal(type, H5T_STD_REF) > 0) return RefKind::any2;
    if (H5Tequal(type, H5T_STD_REF_DSETREG) > 0) return RefKind::region1;
    if (H5Tequal(type, H5T_STD_REF_OBJ) > 0) return RefKind::object1;
    return RefKind::none;
}

}  // namespace

herr_t kovix_convert_references(hid_t loc_id, const char *src_path, const char *dst_path,
                                hid_t dst_type)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id lcpl = call.id(H5Pclose);
        kovix::Buffer<char> parent = call.buffer<char>();
        kovix::Id dst = call.id(H5Dclose);
        kovix::Id region = call.id(H5Sclose);
        kovix::Id obj = call.id(H5Oclose);
        kovix::Id space = call.id(H5Sclose);
        kovix::Id src_type = call.id(H5Tclose);
        kovix::Id src = call.id(H5Dclose);
        kovix::Destroy held = call.destroyer(kovix::refs2::destroy);
        kovix::Buffer<H5R_ref_t> fresh = call.buffer<H5R_ref_t>();
        kovix::Buffer<unsigned char> old = call.buffer<unsigned char>();

        if (kovix::through_mpio(loc_id)) return KOVIX_FAIL(call, H5E_UNSUPPORTED, mpio_refs);
        if ((src = H5Dopen2(loc_id, src_path, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to open dataset for given path");
        if ((src_type = H5Dget_type(src)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Failed to find the data type");
        RefKind from = kind_of(src_type), to = kind_of(dst_type);
        bool to_new = to == RefKind::any2;
        if (from == RefKind::none || to == RefKind::none || (from == RefKind::any2) == to_new)
            return KOVIX_FAIL(call, H5E_BADTYPE,
                              "QVAB: Only references of HDF5 1.12 or later into an older kind, or back, are converted");
        if (!kovix::open_for_writing(loc_id).value_or(false) || !dst_path ||
            H5Lexists(loc_id, dst_path, H5P_DEFAULT) > 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAB: Unable to create dataset");

        // The destination has the source's shape; a dataset that can grow
        // is copied at its current extent.
        if ((space = H5Dget_space(src)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path");
        hsize_t dims[H5S_MAX_RANK];
        int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
        hssize_t points = H5Sget_simple_extent_npoints(space);
        if (rank < 0 || points < 0 ||
            (rank > 0 && H5Sset_extent_simple(space, rank, dims, nullptr) < 0))
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");
        std::size_t n = static_cast<std::size_t>(points);
        bool region_kind = from == RefKind::region1 || to == RefKind::region1;
        std::size_t old_size = region_kind ? sizeof(hdset_reg_ref_t) : sizeof(hobj_ref_t);
        std::size_t old_bytes = 0;
        if (!fresh.allocate(n, true) || !kovix::mul_size(n, old_size, old_bytes) ||
            !old.allocate(old_bytes, true))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        held.hold(fresh.data(), n);

        hid_t old_type = region_kind ? H5T_STD_REF_DSETREG : H5T_STD_REF_OBJ;
        if (H5Dread(src, to_new ? old_type : H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                    to_new ? static_cast<void *>(old.data()) : fresh.data()) < 0)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAB: Unable to retrieve elements");

        // Every target is checked before the first reference of an older
        // kind is made: a region reference of that kind writes its
        // selection into the file as it is made.
        for (std::size_t i = 0; !to_new && i < n; ++i) {
            H5R_type_t want = region_kind ? H5R_DATASET_REGION2 : H5R_OBJECT2;
            if (H5Rget_type(&fresh[i]) != want)
                return fail_at(call, H5E_BADTYPE,
                               "QVAB: Null reference, or of another kind than the destination's", i);
            if (!kovix::refs2::names_file_of(loc_id, &fresh[i]))
                return fail_at(call, H5E_CANTCREATE,
                               "QVAB: Reference into another file; an older kind names objects of its own file only", i);
        }

        for (std::size_t i = 0; i < n; ++i) {
            void *old_ref = old.data() + i * old_size;
            if (to_new) {
                obj = H5Rdereference2(src, H5P_DEFAULT, region_kind ? H5R_DATASET_REGION : H5R_OBJECT,
                                      old_ref);
            } else {
                obj = H5Ropen_object(&fresh[i], H5P_DEFAULT, H5P_DEFAULT);
            }
            if (obj < 0)
                return fail_at(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced", i);
            if (region_kind && (region = to_new ? H5Rget_region(src, H5R_DATASET_REGION, old_ref)
                                                : H5Ropen_region(&fresh[i], H5P_DEFAULT,
                                                                 H5P_DEFAULT)) < 0)
                return fail_at(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed", i);
            herr_t made;
            if (to_new)
                made = region_kind ? H5Rcreate_region(obj, ".", region, H5P_DEFAULT, &fresh[i])
                                   : H5Rcreate_object(obj, ".", H5P_DEFAULT, &fresh[i]);
            else
                made = H5Rcreate(old_ref, obj, ".", region_kind ? H5R_DATASET_REGION : H5R_OBJECT,
                                 region_kind ? region.get() : H5I_INVALID_HID);
            if (made < 0)
                return fail_at(call, H5E_CANTCREATE, "QVAB: Failed to create reference", i);
            if (region_kind && call.close(region) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            if (call.close(obj) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close object");
        }

        kovix::ParentGroup made = kovix::make_parent_group(loc_id, dst_path, parent, lcpl);
        if (made != kovix::ParentGroup::ready)
            return KOVIX_FAIL_PARENT_GROUP(call, made, parent_group);
        call.close(lcpl);
        if ((dst = H5Dcreate2(loc_id, dst_path, dst_type, space, H5P_DEFAULT, H5P_DEFAULT,
                              H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAB: Unable to create dataset");
        if (H5Dwrite(dst, to_new ? H5T_STD_REF : old_type, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                     to_new ? static_cast<void *>(fresh.data()) : old.data()) < 0)
            return KOVIX_FAIL(call, H5E_WRITEERROR, "QVAB: Failed to write references");
        if (call.close(dst) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(src_type) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close datatype");
        if (call.close(src) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        held.done();
        return 0;
    });
}

namespace {

// Whether data of `type` can be carried by a call that reads it from one
// dataset and writes it into another: new references only as H5T_STD_REF
// itself (each element is then destroyed after the write), never inside
// another type.
bool carried_soundly(hid_t type) noexcept
{
    unsigned kinds = kovix::refs2::kinds(type);
    if (kinds & kovix::refs2::unknown) return false;
    return (kinds & kovix::refs2::new_kind) == 0 || H5Tequal(type, H5T_STD_REF) > 0;
}

}  // namespace

namespace {

// The steps of the gathering for references of HDF5 1.12 and later: each
// opens a copy of its reference, destroyed when the region is closed. The
// held datasets are told apart by file number and token, so references into
// several files share the one table.
struct GatherRefs2 : NewKind {
    static constexpr const kovix::ParentGroupMessages &parent_group = ::parent_group;
    hid_t loc;
    const hid_t *file_ids;
    const H5R_ref_t *refs;
    H5R_ref_t &copy;
    kovix::NameAnswers names;

    hid_t from(std::size_t j) const noexcept { return file_ids ? file_ids[j] : loc; }
    herr_t check_type(kovix::Call &call, hid_t type, bool &refs_data) noexcept
    {
        if (!carried_soundly(type)) return KOVIX_FAIL(call, H5E_BADTYPE, unsafe_type);
        refs_data = H5Tequal(type, H5T_STD_REF) > 0;
        return 0;
    }
    herr_t open(kovix::Call &call, std::size_t j, bool hold, kovix::Id &src, kovix::Id &region,
                kovix::Destroy &held) noexcept
    {
        if (!refs) return KOVIX_FAIL(call, H5E_BADTYPE, not_region_ref);
        return open_region(call, from(j), &refs[j], copy, held, src, region, j, hold, &names) < 0 ? -1 : 0;
    }
    herr_t read(std::size_t j, hid_t type, std::size_t *count, void *buf) noexcept
    {
        return kovix_read_region2(from(j), &refs[j], type, count, buf);
    }
};

}  // namespace

herr_t kovix_make_dataset2(hid_t loc_id, const char *path, hid_t type_id, size_t num_refs,
                           const hid_t *file_ids, const H5R_ref_t *refs)
{
    H5R_ref_t copy{};
    GatherRefs2 kind{{}, loc_id, file_ids, refs, copy, {}};
    return kovix::gather(QVAB, __func__, kind, false, loc_id, path, type_id, num_refs);
}


namespace {

const kovix::NewDestinationWords new_destination{
    {"QVAB: Failed to allocate enough memory", "QVAB: Failed to create destination group",
     "QVAB: Failed to close group"},
    "QVAB: Failed to allocate enough memory",
    "QVAB: Unable to create dataspace for retrieving elements",
    "QVAB: Failed to create destination dataset",
    "QVAB: Unable to create dataset",
    "QVAB: Failed to close dataspace",
    "QVAB: Failed to close property list"};

// The steps of the two copies for a reference of HDF5 1.12 and later: the
// source is opened through a copy of the reference; data holding new
// references is carried only as H5T_STD_REF itself, and each reference read
// is destroyed after the write.
struct CopyRef2 : NewKind {
    static constexpr const kovix::NewDestinationWords &new_destination = ::new_destination;
    hid_t loc;
    const H5R_ref_t *ref;
    H5R_ref_t *new_ref;
    H5R_ref_t &copy;

    void begin() noexcept { zero_refs(new_ref, 1); }
    herr_t open(kovix::Call &call, kovix::Id &src, kovix::Id &region, kovix::Destroy &held) noexcept
    {
        return open_region(call, loc, ref, copy, held, src, region);
    }
    herr_t carry(kovix::Call &call, hid_t mem_type, bool &refs) noexcept
    {
        refs = H5Tequal(mem_type, H5T_STD_REF) > 0;
        if (!carried_soundly(mem_type)) return KOVIX_FAIL(call, H5E_BADTYPE, unsafe_type);
        return 0;
    }
    herr_t read(hid_t mem_type, std::size_t *count, void *buf) noexcept
    {
        return kovix_read_region2(loc, ref, mem_type, count, buf);
    }
    // One block, as kovix_create_region_references2 makes it.
    bool make_ref(hid_t file, const char *path, hid_t file_space, const hsize_t *corners,
                  kovix::Buffer<hsize_t> &count, const hsize_t *extents, int rank,
                  kovix::Destroy &made) noexcept
    {
        for (int d = 0; d < rank; ++d) count[static_cast<std::size_t>(d)] = 1;
        if (!new_ref ||
            H5Sselect_hyperslab(file_space, H5S_SELECT_SET, corners, nullptr, count.data(), extents) < 0 ||
            H5Rcreate_region(file, path, file_space, H5P_DEFAULT, new_ref) < 0)
            return false;
        made.hold(new_ref, 1);
        return true;
    }
};

}  // namespace

namespace {

// The two copies with the length of the destination's corner list (see
// kovix/bindings.h).
herr_t copy_region2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name, const char *path,
                    const hsize_t *block_corners, std::size_t num_corners, int *rank)
{
    H5R_ref_t copy{};
    CopyRef2 kind{{}, loc_id, ref, nullptr, copy};
    return kovix::copy_region(QVAB, "kovix_copy_region2", kind, loc_id, file_name, path, block_corners,
                              num_corners, rank);
}

herr_t copy_reference2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name, const char *path,
                       const hsize_t *block_corners, std::size_t num_corners, H5R_ref_t *new_ref,
                       int *rank)
{
    H5R_ref_t copy{};
    CopyRef2 kind{{}, loc_id, ref, new_ref, copy};
    return kovix::copy_reference(QVAB, "kovix_copy_reference2", kind, loc_id, file_name, path,
                                 block_corners, num_corners, rank);
}

}  // namespace

herr_t kovix_copy_region2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                          const char *path, const hsize_t *block_corners)
{
    return copy_region2(loc_id, ref, file_name, path, block_corners, KOVIX__ANY_CORNERS, nullptr);
}

herr_t kovix__copy_region2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                           const char *path, const hsize_t *block_corners, size_t num_corners,
                           int *rank)
{
    return copy_region2(loc_id, ref, file_name, path, block_corners, num_corners, rank);
}

herr_t kovix_copy_reference2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                             const char *path, const hsize_t *block_corners, H5R_ref_t *new_ref)
{
    return copy_reference2(loc_id, ref, file_name, path, block_corners, KOVIX__ANY_CORNERS, new_ref,
                           nullptr);
}

herr_t kovix__copy_reference2(hid_t loc_id, const H5R_ref_t *ref, const char *file_name,
                              const char *path, const hsize_t *block_corners, size_t num_corners,
                              H5R_ref_t *new_ref, int *rank)
{
    return copy_reference2(loc_id, ref, file_name, path, block_corners, num_corners, new_ref, rank);
}


namespace {

// The steps of the batch read for references of HDF5 1.12 and later: each
// works on a copy, destroyed when the reference's steps are done (or by the
// frame's exit, which the copy outlives).
struct Refs2 {
    kovix::Call &call;
    hid_t loc;
    const H5R_ref_t *refs;
    hid_t mem_type;
    H5R_ref_t &copy;
    kovix::Destroy held;
    kovix::Id file_type;
    kovix::Id met_dataset;
    kovix::NameAnswers names;
    kovix::MetRefs met;

    herr_t fail(hid_t minor, const char *message, std::size_t i) noexcept
    {
        return fail_at(call, minor, message, i);
    }
    // Opening a region opens its dataset inside HDF5, which shares one that
    // is held open: each dataset met is held once, found by its reference
    // afterwards. The hold only saves time, so a failure in it is passed
    // over (opening the region then fails with its own record if it must).
    void hold_dataset(std::size_t i, hid_t access) noexcept
    {
        if (!met.to_hold(loc, &refs[i]) || (met_dataset = H5Ropen_object(&copy, access, H5P_DEFAULT)) < 0)
            return;
        if (call.hold(met_dataset)) met.remember(loc, &refs[i]);
        call.close(met_dataset);
    }
    herr_t count_region(std::size_t i, kovix::Id &region) noexcept
    {
        hid_t access;
        if (take_copy(call, loc, &refs[i], copy, held, access, i, &names) < 0) return -1;
        hold_dataset(i, access);
        if ((region = H5Ropen_region(&copy, access, H5P_DEFAULT)) < 0)
            return fail_open(call, &refs[i], H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed", i);
        return 0;
    }
    herr_t open(std::size_t i, kovix::Id &dset, kovix::Id &region) noexcept
    {
        if (open_region(call, loc, &refs[i], copy, held, dset, region, i, false, &names) < 0) return -1;
        if ((file_type = H5Dget_type(dset)) < 0 || kovix::refs2::unsafe_conversion(file_type, mem_type, true))
            return fail_at(call, H5E_BADTYPE, unsafe_type, i);
        if (call.close(file_type) < 0) return fail_at(call, H5E_CLOSEERROR, "QVAB: Failed to close datatype", i);
        return 0;
    }
    void done(std::size_t) noexcept { held.done(); }
};

}  // namespace

herr_t kovix_read_regions2(hid_t loc_id, size_t num_refs, const H5R_ref_t *refs,
                           hid_t mem_type_id, size_t *counts, size_t buf_elements, void *buf)
{
    H5R_ref_t copy{};
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        Refs2 kind{call,
                   loc_id,
                   refs,
                   mem_type_id,
                   copy,
                   call.destroyer(kovix::refs2::destroy),
                   call.id(H5Tclose),
                   call.id(H5Dclose),
                   {},
                   {}};
        return kovix::read_regions(call, kind, num_refs, refs != nullptr, mem_type_id, counts,
                                   buf_elements, buf);
    });
}

herr_t kovix__reference_access(hid_t loc_id, const H5R_ref_t *ref, hid_t *rapl)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id list = call.id(H5Pclose);

        if (!rapl) return KOVIX_FAIL(call, H5E_BADVALUE, "QVAB: No place given for the reference access list");
        *rapl = H5P_DEFAULT;
        H5R_type_t kind = ref ? H5Rget_type(ref) : H5R_BADTYPE;
        if (kind != H5R_OBJECT2 && kind != H5R_DATASET_REGION2 && kind != H5R_ATTR)
            return KOVIX_FAIL(call, H5E_BADTYPE, "QVAB: Not a reference of HDF5 1.12 or later (null or of another kind)");
        std::string folder;
        kovix::refs2::Reopen reopen;
        if (decide_reopen(call, loc_id, ref, reopen, folder, no_index, nullptr) < 0) return -1;
#if KOVIX_HAVE_REF_DRIVER
        if (reopen == kovix::refs2::Reopen::through_driver) {
            if (driver_access(call, list, folder, no_index) < 0) return -1;
            *rapl = list.release();
        }
#endif
        return 0;
    });
}

#endif
