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

// Number of identifiers of every kind open in the process, dataspaces and
// property lists included (what open_objects() does not see).
hsize_t open_identifiers();

// Runs `f` as run() does and checks that it left no identifier open,
// whether it succeeded or failed.
template <class F>
Outcome run_closing_all(F &&f)
{
    hsize_t before = open_identifiers();
    Outcome o = run(std::forward<F>(f));
    EXPECT_EQ(open_identifiers(), before) << "identifiers left open";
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
