// SPDX-License-Identifier: BSD-3-Clause
// What a reference or an output of references points to, and every open
// identifier, found with plain HDF5 calls.
#ifndef KOVIX_TESTS_REFERENCES_HPP
#define KOVIX_TESTS_REFERENCES_HPP

#include "expect.hpp"
#include "fixtures.hpp"

#include <hdf5.h>

#include <string>
#include <vector>

namespace kt {

// The identifiers open at one moment, of every kind. Files, datasets,
// groups and attributes are counted with H5Fget_obj_count. Dataspaces,
// datatypes and property lists cannot be counted (H5Inmembers refuses the
// library's own kinds, and H5Fget_obj_count sees committed datatypes only),
// but HDF5 numbers the identifiers of each kind in sequence: those made
// since a snapshot lie between its fresh identifier of that kind and a newer
// one.
class IdSnapshot {
public:
    IdSnapshot();
    // Identifiers made or opened since `earlier` that are still open, minus
    // those of files, datasets, groups and attributes closed since.
    long opened_since(const IdSnapshot &earlier) const;

private:
    ssize_t attached_;
    hid_t space_, type_, plist_;
};

// Runs `f` as run() does and checks that it left no identifier open,
// whether it succeeded or failed.
template <class F>
Outcome run_closing_all(F &&f)
{
    IdSnapshot before;
    Outcome o = run(std::forward<F>(f));
    EXPECT_EQ(IdSnapshot().opened_since(before), 0) << "identifiers left open";
    return o;
}

// Where a region reference points: the dataset's path, its selection kind
// and, for hyperslabs, every block of the selection.
struct RegionTarget {
    std::string path;
    H5S_sel_type selection = H5S_SEL_ERROR;
    hssize_t elements = -1;
    std::vector<Block> blocks;
};
RegionTarget region_target(hid_t file, const hdset_reg_ref_t *ref);

// Where an object reference points: the object's path and type.
struct ObjectTarget {
    std::string path;
    H5O_type_t type = H5O_TYPE_UNKNOWN;
};
ObjectTarget object_target(hid_t file, const hobj_ref_t &ref);

// The references stored in a dataset of H5T_STD_REF_DSETREG or
// H5T_STD_REF_OBJ; throws when the dataset has the other type.
std::vector<RegionRef> read_region_refs(hid_t loc, const std::string &path);
std::vector<hobj_ref_t> read_object_refs(hid_t loc, const std::string &path);

}  // namespace kt

#endif
