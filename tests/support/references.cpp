// SPDX-License-Identifier: BSD-3-Clause
#include "references.hpp"

#include <stdexcept>

namespace kt {

namespace {

// A new identifier of a kind, closed at once: a mark in that kind's sequence.
hid_t mark(hid_t id, herr_t (*close)(hid_t))
{
    // Only the number is used from here on, as a bound for open_between, so the closed identifier
    // leaves nothing open.
    close(id);
    return id;
}

long open_between(hid_t first, hid_t last)
{
    long n = 0;
    // Both marks are left out: marks 10 and 14 test 11, 12 and 13. Identifiers closed in the
    // meantime are not valid and add nothing.
    for (hid_t id = first + 1; id < last; ++id) n += H5Iis_valid(id) > 0;
    return n;
}

}  // namespace

// Files, datasets, groups and attributes are counted directly. Dataspaces, datatypes and property
// lists are outside that mask, so each gets a mark whose number later bounds a search.
IdSnapshot::IdSnapshot()
    : attached_(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE | H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_ATTR)),
      space_(mark(H5Screate(H5S_SCALAR), H5Sclose)),
      type_(mark(H5Tcopy(H5T_NATIVE_INT), H5Tclose)),
      plist_(mark(H5Pcreate(H5P_DATASET_XFER), H5Pclose))
{
}

// `earlier` must be the older snapshot, or the ranges between marks are empty. If the attached
// count goes from 3 to 4 and one new dataspace is still open, the result is 2.
long IdSnapshot::opened_since(const IdSnapshot &earlier) const
{
    return static_cast<long>(attached_ - earlier.attached_) + open_between(earlier.space_, space_) +
           open_between(earlier.type_, type_) + open_between(earlier.plist_, plist_);
}

namespace {

std::string name_of(hid_t id)
{
    ssize_t length = H5Iget_name(id, nullptr, 0);
    if (length < 0) throw std::runtime_error("no name");
    // The reported length excludes the terminating null, which the second call also writes: "/a/b"
    // has length 4 and needs 5 bytes. The resize then drops the extra one.
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    H5Iget_name(id, name.data(), name.size());
    name.resize(static_cast<std::size_t>(length));
    return name;
}

template <class T>
std::vector<T> read_refs(hid_t loc, const std::string &path, hid_t ref_type)
{
    H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (dset < 0) throw std::runtime_error("no dataset " + path);
    H5Id type(H5Dget_type(dset));
    // Zero means another type and a negative value a failed comparison; both stop here, before
    // elements are read into a T of the wrong kind.
    if (H5Tequal(type, ref_type) <= 0) throw std::runtime_error("other reference type in " + path);
    H5Id space(H5Dget_space(dset));
    std::vector<T> refs(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (H5Dread(dset, ref_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
        throw std::runtime_error("cannot read " + path);
    return refs;
}

}  // namespace

RegionTarget region_target(hid_t file, const hdset_reg_ref_t *ref)
{
    H5Id dset(H5Rdereference2(file, H5P_DEFAULT, H5R_DATASET_REGION, ref));
    if (dset < 0) throw std::runtime_error("cannot dereference");
    H5Id space(H5Rget_region(dset, H5R_DATASET_REGION, ref));
    RegionTarget target;
    target.path = name_of(dset);
    target.selection = H5Sget_select_type(space);
    target.elements = H5Sget_select_npoints(space);
    // The block list exists only for hyperslab selections. For other kinds `blocks` stays empty,
    // while `selection` and `elements` still describe the region.
    if (target.selection == H5S_SEL_HYPERSLABS) {
        std::size_t rank = static_cast<std::size_t>(H5Sget_simple_extent_ndims(space));
        hssize_t n = H5Sget_select_hyper_nblocks(space);
        std::vector<hsize_t> list(static_cast<std::size_t>(n) * 2 * rank);
        H5Sget_select_hyper_blocklist(space, 0, static_cast<hsize_t>(n), list.data());
        for (hssize_t b = 0; b < n; ++b) {
            // Each block takes 2 * rank numbers, its start corner and then its inclusive opposite
            // corner. At rank 2, block 1 begins at offset 4, with its start in 4 and 5 and its end
            // in 6 and 7.
            const hsize_t *at = list.data() + static_cast<std::size_t>(b) * 2 * rank;
            target.blocks.push_back(Block{{at, at + rank}, {at + rank, at + 2 * rank}});
        }
    }
    return target;
}

ObjectTarget object_target(hid_t file, const hobj_ref_t &ref)
{
    ObjectTarget target;
    if (H5Rget_obj_type2(file, H5R_OBJECT, &ref, &target.type) < 0)
        throw std::runtime_error("cannot find the referenced object's type");
    H5Id object(H5Rdereference2(file, H5P_DEFAULT, H5R_OBJECT, &ref));
    if (object < 0) throw std::runtime_error("cannot dereference");
    target.path = name_of(object);
    return target;
}

std::vector<RegionRef> read_region_refs(hid_t loc, const std::string &path)
{
    return read_refs<RegionRef>(loc, path, H5T_STD_REF_DSETREG);
}

std::vector<hobj_ref_t> read_object_refs(hid_t loc, const std::string &path)
{
    return read_refs<hobj_ref_t>(loc, path, H5T_STD_REF_OBJ);
}

}  // namespace kt
