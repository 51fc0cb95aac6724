// SPDX-License-Identifier: BSD-3-Clause
// kovix::reference (HDF5 1.12 and later): value semantics, equality and
// hash against what the references designate, containers, and datasets of
// H5T_STD_REF written and read, with the conversions HDF5 cannot do soundly
// refused.
#include "kovix.hpp"

#if KOVIX_HAS_NEW_REFERENCES

#include "fixtures.hpp"
#include "hdf5_compat.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Identifiers of every kind open in the process: each live reference holds
// its file open, so this is what a leaked reference leaves behind.
ssize_t open_objects() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); }

// Which open file an identifier of it belongs to; 0 for none.
unsigned long fileno_of(hid_t id)
{
    // H5Iget_file_id opens a further identifier of the file, which the H5Id closes on return, so
    // asking does not disturb the object count that the fixture compares.
    unsigned long n = 0;
    kt::H5Id f(H5Iget_file_id(id));
    return f.get() >= 0 && H5Fget_fileno(f, &n) >= 0 ? n : 0;
}

// A new reference made with plain HDF5 calls: the block of `start` and
// `count` selected as `count` 1x1 blocks (HDF5's split of a count without a
// block) or as one block.
H5R_ref_t region(hid_t file, const char *path, std::vector<hsize_t> start, std::vector<hsize_t> count,
                 bool split)
{
    // For start {1, 1} and count {3, 4}, split selects 3x4 = 12 blocks of one element, and
    // otherwise one block of 3x4 is selected. Both cover rows 1 to 3 and columns 1 to 4, so a pair
    // of them tests equality by elements rather than by how the selection was built.
    kt::H5Id dset(H5Dopen2(file, path, H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    std::vector<hsize_t> ones(start.size(), 1);
    EXPECT_GE(H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, split ? count.data() : ones.data(),
                                  split ? nullptr : count.data()),
              0);
    // The caller owns what is returned and has to hand it to an owner such as adopt, or the file
    // stays held open. Zeroing first leaves defined bytes to return if the creation fails, since
    // EXPECT_GE does not stop the function.
    H5R_ref_t ref;
    std::memset(&ref, 0, sizeof ref);
    EXPECT_GE(H5Rcreate_region(file, path, space, H5P_DEFAULT, &ref), 0);
    return ref;
}

// Fixture with two files that hold the same /grid, 6x8 with equal values, so that a reference into
// one differs from its twin in the other by file alone. SetUp counts the open identifiers before
// it opens anything and TearDown counts again after closing both files, which makes every test
// here a leak test as well: a reference that outlives its test body shows up as a count above the
// baseline.
class Reference : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the files are created; TearDown compares after they are closed, so
        // their own identifiers must not be in the count.
        baseline = open_objects();
        file = kt::create_file(name);
        other = kt::create_file(other_name);
        kt::write_dataset(file, "/grid", dims, kt::iota_values(dims));
        kt::write_dataset(file, "/g/line", {5}, kt::iota_values({5}));
        kt::write_dataset(other, "/grid", dims, kt::iota_values(dims));
        kt::H5Id dset(H5Dopen2(file, "/grid", H5P_DEFAULT));
        // The two scalar attributes get no value: the tests only need them as two different
        // targets on one dataset. The local identifiers close when SetUp returns and do not reach
        // the final count.
        kt::H5Id space(H5Screate(H5S_SCALAR));
        kt::H5Id units(H5Acreate2(dset, "units", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT));
        kt::H5Id scale(H5Acreate2(dset, "scale", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT));
    }
    void TearDown() override
    {
        // Closing these handles does not end the files' use if a reference still holds one, and
        // that is what the count then shows.
        file.reset();
        other.reset();
        // Every reference made by a test is gone: nothing holds a file open.
        EXPECT_EQ(open_objects(), baseline);
    }

    // Members are initialised in the order they are declared, so dir has to stand before the names
    // built from it.
    kt::TempDir dir;
    std::string name = dir.path("refs.h5"), other_name = dir.path("other.h5");
    // Corners in the tests are inclusive, so the last element of /grid is {5, 7}. In row order,
    // element {r, c} is number 8r + c.
    std::vector<hsize_t> dims{6, 8};
    kt::H5Id file, other;
    ssize_t baseline = 0;
};

// Each H5R_ref_t must be destroyed exactly once, whichever way it was passed on. The value checks
// here catch a reference lost or changed, and the count in TearDown catches one that was never
// released.
TEST_F(Reference, CopyMoveAndAssignKeepOneOwnerPerReference)
{
    kovix::reference a = kovix::reference::to_region(file, "/grid", {{1, 2}, {3, 5}});
    kovix::reference b = a;
    EXPECT_EQ(b, a);
    EXPECT_NE(std::memcmp(a.get(), b.get(), sizeof(H5R_ref_t)), 0) << "a copy of its own, not the bytes";
    {
        kovix::reference c = b;
        c = a;  // destroys c's own before taking a copy of a's
        // Self-assignment must not destroy the reference before copying from it; the comparison
        // after it would then see an empty or broken c.
        c = c;
        EXPECT_EQ(c, a);
    }
    // The source has to end up empty, since otherwise both objects would destroy the same
    // H5R_ref_t. An empty reference reports H5R_BADTYPE as its kind.
    kovix::reference moved = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.kind(), H5R_BADTYPE);
    EXPECT_EQ(moved, a);
    // A moved-from reference can be assigned to again and is then as usable as before, so b
    // answers with its path.
    b = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(b.object_path(), "/grid");
    kovix::reference empty, empty_copy = empty;
    EXPECT_EQ(empty_copy, empty);
    EXPECT_FALSE(empty_copy);
    // Assigning an empty reference has to release the one a holds; b, a copy with its own
    // H5R_ref_t, is unaffected.
    a = empty;
    EXPECT_TRUE(a.empty());
    EXPECT_NE(b, a);
    // Adopting takes the caller's reference over; copy_of leaves it theirs.
    H5R_ref_t raw = region(file, "/grid", {0, 0}, {2, 2}, false);
    // The copy has to be taken before the adoption: after adopt, raw belongs to the new object,
    // and this function must neither use nor destroy it.
    kovix::reference copied = kovix::reference::copy_of(raw, file);
    kovix::reference adopted = kovix::reference::adopt(raw, file);
    EXPECT_EQ(copied, adopted);
}

TEST_F(Reference, KindFileAndNames)
{
    struct Case {
        kovix::reference ref;
        H5R_type_t kind;
    };
    // SetUp puts units on /grid, not on /g/line, yet the attribute reference is expected to be
    // made: its target is not looked up at that point. The missing object /absent below, in
    // contrast, is an error at once.
    Case cases[] = {{kovix::reference::to_object(file, "/g/line"), H5R_OBJECT2},
                    {kovix::reference::to_region(file, "/g/line", {{1}, {3}}), H5R_DATASET_REGION2},
                    {kovix::reference::to_attribute(file, "/g/line", "units"), H5R_ATTR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.ref.kind(), c.kind);
        EXPECT_EQ(c.ref.file_name(), name);
        EXPECT_EQ(c.ref.object_path(), "/g/line");
        // Compares file numbers because two identifiers of the same open file need not be the same
        // number.
        EXPECT_EQ(fileno_of(c.ref.file()), fileno_of(file));
    }
    EXPECT_THROW((void)kovix::reference::to_object(file, "/absent"), kovix::error);
    EXPECT_EQ(kovix::reference::to_attribute(file, "/grid", "scale").attribute_name(), "scale");
    // Questions that do not fit the reference throw instead of returning an empty string: an
    // object reference has no attribute name, and an empty reference has no file.
    EXPECT_THROW((void)cases[0].ref.attribute_name(), kovix::error);
    EXPECT_THROW((void)kovix::reference().file_name(), kovix::error);
    // Corners of one coordinate for a dataset of two dimensions: a wrong argument, told apart by
    // its own exception type.
    EXPECT_THROW((void)kovix::reference::to_region(file, "/grid", {{1}, {2}}), kovix::invalid_argument);
}

TEST_F(Reference, EqualityAndHashFollowWhatIsDesignated)
{
    auto from = [](H5R_ref_t raw, hid_t f) { return kovix::reference::adopt(raw, f); };
    // Start {1, 1} with count {3, 4}: rows 1 to 3 and columns 1 to 4, the block that the cases are
    // measured against.
    kovix::reference block = from(region(file, "/grid", {1, 1}, {3, 4}, false), file);
    struct Case {
        const char *what;
        kovix::reference ref;
        bool equal;
    };
    // The check on H5Requal after the loop picks the 3x5 block as cases[2], so new cases belong
    // after it.
    Case cases[] = {
        {"the same block made again", from(region(file, "/grid", {1, 1}, {3, 4}, false), file), true},
        {"the same elements as 12 blocks of one", from(region(file, "/grid", {1, 1}, {3, 4}, true), file), true},
        {"a 3x5 block (equal to H5Requal)", from(region(file, "/grid", {1, 1}, {3, 5}, false), file), false},
        {"the same shape elsewhere", from(region(file, "/grid", {2, 1}, {3, 4}, false), file), false},
        {"the same block in another file", from(region(other, "/grid", {1, 1}, {3, 4}, false), other), false},
        {"the dataset as an object", kovix::reference::to_object(file, "/grid"), false},
        {"an attribute of the dataset", kovix::reference::to_attribute(file, "/grid", "units"), false},
        {"an empty reference", kovix::reference(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Equality is tried from both sides because the two operands may be of different kinds, or
        // one of them empty, and the answer must not depend on which comes first.
        EXPECT_EQ(c.ref == block, c.equal);
        EXPECT_EQ(block == c.ref, c.equal);
        EXPECT_EQ(c.ref != block, !c.equal);
        // Equal references must hash alike for unordered containers to work. Unequal ones may
        // collide, so nothing is asked of their hashes.
        if (c.equal) {
            EXPECT_EQ(std::hash<kovix::reference>()(c.ref), std::hash<kovix::reference>()(block));
        }
    }
    EXPECT_EQ(H5Requal(block.get(), cases[2].ref.get()), 1) << "HDF5's equality ignores the selection";
    EXPECT_EQ(kovix::reference::to_attribute(file, "/grid", "units"),
              kovix::reference::to_attribute(file, "/grid", "units"));
    EXPECT_NE(kovix::reference::to_attribute(file, "/grid", "units"),
              kovix::reference::to_attribute(file, "/grid", "scale"));
    EXPECT_EQ(kovix::reference::to_object(file, "/grid"), kovix::reference::to_object(file, "/grid"));
    EXPECT_NE(kovix::reference::to_object(file, "/grid"), kovix::reference::to_object(file, "/g/line"));
}

// 6 rows times 20 copies give 120 references, made separately but designating only 6 different
// regions, which lets the set show that hash and equality work together.
TEST_F(Reference, ContainersHoldAndDestroyEachOnce)
{
    std::vector<kovix::reference> refs;
    for (hsize_t row = 0; row < 6; ++row)
        for (int copy = 0; copy < 20; ++copy)  // growth moves and copies what it holds
            refs.push_back(kovix::reference::to_region(file, "/grid", {{row, 0}, {row, 7}}));
    std::vector<kovix::reference> copies = refs;
    // Taken from the separate vector because insert must not be given a range of the vector it
    // changes. The ten inserted are all of row 0, so the 130 references still designate 6 regions.
    refs.insert(refs.begin(), copies.begin(), copies.begin() + 10);
    std::unordered_set<kovix::reference> distinct(refs.begin(), refs.end());
    EXPECT_EQ(distinct.size(), 6u);
    for (hsize_t row = 0; row < 6; ++row)
        EXPECT_EQ(distinct.count(kovix::reference::to_region(file, "/grid", {{row, 0}, {row, 7}})), 1u);
    // Rows 0 and 1 together share their first corner with a stored region but are not one of the
    // six.
    EXPECT_EQ(distinct.count(kovix::reference::to_region(file, "/grid", {{0, 0}, {1, 7}})), 0u);
    // Erasing at the front moves the remaining 80 down by assignment, each over a reference that
    // has to be released first. The last is checked because it has been moved.
    refs.erase(refs.begin(), refs.begin() + 50);
    EXPECT_EQ(refs.back().object_path(), "/grid");
}

TEST_F(Reference, WrittenAndReadBack)
{
    // One of each kind, an empty one, and a region of another file: a single dataset of
    // H5T_STD_REF holds them side by side.
    std::vector<kovix::reference> refs{kovix::reference::to_region(file, "/grid", {{1, 2}, {3, 5}}),
                                       kovix::reference::to_object(file, "/g/line"),
                                       kovix::reference::to_attribute(file, "/grid", "units"), kovix::reference(),
                                       kovix::reference::to_region(other, "/grid", {{0, 0}, {0, 1}})};
    // The group /index does not exist yet, so the call has to create it along with the dataset.
    kovix::write_references(file, "/index/refs", refs);
    std::vector<kovix::reference> back = kovix::read_references<kovix::reference>(file, "/index/refs");
    ASSERT_EQ(back.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(back[i], refs[i]) << i;
        // An empty reference has no file to ask for. For the fifth, file() is the file it was read
        // from, although it designates the other one; file_name() below gives the latter.
        if (!back[i].empty()) {
            EXPECT_EQ(fileno_of(back[i].file()), fileno_of(file));
        }
    }
    // Read independently of kovix: the stored region is the block written.
    kt::H5Id space(H5Ropen_region(const_cast<H5R_ref_t *>(back[0].get()), H5P_DEFAULT, H5P_DEFAULT));
    // H5Sget_select_bounds gives inclusive corners, so they match the {1, 2} and {3, 5} of the
    // block written without any adjustment.
    hsize_t low[2], high[2];
    ASSERT_GE(H5Sget_select_bounds(space, low, high), 0);
    EXPECT_EQ(std::vector<hsize_t>(low, low + 2), (std::vector<hsize_t>{1, 2}));
    EXPECT_EQ(std::vector<hsize_t>(high, high + 2), (std::vector<hsize_t>{3, 5}));
    EXPECT_EQ(back[4].file_name(), other_name);
    // Rewritten in place, then refused for another count.
    std::swap(refs[0], refs[1]);
    // Position 1 held the object reference before the swap, so finding a region there proves that
    // the stored elements were replaced.
    kovix::write_references(file, "/index/refs", refs);
    EXPECT_EQ(kovix::read_references<kovix::reference>(file, "/index/refs")[1].kind(), H5R_DATASET_REGION2);
    // Four references for a dataset of five: the existing dataset is neither resized nor partly
    // written.
    refs.pop_back();
    EXPECT_THROW(kovix::write_references(file, "/index/refs", refs), kovix::invalid_argument);
    // No references is a valid input: it makes a dataset that reads back as an empty vector.
    kovix::write_references(file, "/none", std::vector<kovix::reference>{});
    EXPECT_TRUE(kovix::read_references<kovix::reference>(file, "/none").empty());
}

TEST_F(Reference, OldKindsReadThroughHdf5sConversion)
{
    // One real reference and one null, because the conversion has to treat them differently. The
    // file is written with the old kind on both sides, so the conversion happens when reading.
    std::vector<kt::RegionRef> regions{kt::block_ref(file, "/grid", {{{1, 1}, {3, 4}}}), kt::RegionRef{}};
    kovix::write_references(file, "/old/regions", std::vector<kovix::region_ref>{
                                                      kovix::region_ref(regions[0].bytes), kovix::region_ref()});
    hobj_ref_t objects[1];
    // An object reference selects nothing, so -1 stands in place of a dataspace.
    ASSERT_GE(H5Rcreate(&objects[0], file, "/g/line", H5R_OBJECT, -1), 0);
    kt::write_dataset(file, "/old/objects", {1}, H5T_STD_REF_OBJ, H5T_STD_REF_OBJ, objects);

    std::vector<kovix::reference> got = kovix::read_references<kovix::reference>(file, "/old/regions");
    ASSERT_EQ(got.size(), 2u);
    // The same numbers mean different things in the two calls: {3, 4} was the end corner for
    // block_ref and is the count for region. They agree because the block starts at 1: 1 + 3 - 1 =
    // 3 and 1 + 4 - 1 = 4.
    EXPECT_EQ(got[0], kovix::reference::adopt(region(file, "/grid", {1, 1}, {3, 4}, false), file));
    EXPECT_TRUE(got[1].empty()) << "a null reference comes back empty";
    got = kovix::read_references<kovix::reference>(file, "/old/objects");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], kovix::reference::to_object(file, "/g/line"));
    EXPECT_EQ(kovix::read_references<kovix::region_ref>(file, "/old/regions")[0],
              kovix::region_ref(regions[0].bytes));
}

TEST_F(Reference, UnsafeConversionsAreRefusedBeforeAnyWrite)
{
    // Both datasets and all the vectors written to them hold two references, so a refusal below
    // can only be due to the kind and not to a wrong count.
    kovix::write_references(file, "/old", std::vector<kovix::region_ref>(2));
    std::vector<kovix::reference> refs{kovix::reference::to_object(file, "/grid"),
                                       kovix::reference::to_region(file, "/grid", {{0, 0}, {1, 1}})};
    kovix::write_references(file, "/new", refs);
    // New references into an old-kind dataset: HDF5 stores unusable data.
    EXPECT_THROW(kovix::write_references(file, "/old", refs), kovix::invalid_argument);
    // Old references into a new-kind dataset: HDF5 crashes.
    EXPECT_THROW(kovix::write_references(file, "/new", std::vector<kovix::region_ref>(2)),
                 kovix::invalid_argument);
    // Both datasets still hold what they held before the refused writes.
    EXPECT_EQ(kovix::read_references(file, "/old"), std::vector<kovix::region_ref>(2));
    EXPECT_EQ(kovix::read_references<kovix::reference>(file, "/new"), refs);
    // New references read as old ones: HDF5 hands over raw bytes.
    EXPECT_THROW((void)kovix::read_references(file, "/new"), kovix::invalid_argument);
    EXPECT_THROW((void)kovix::read_references<kovix::region_ref>(file, "/new"), kovix::invalid_argument);
    // A dataset that exists but holds integers is a wrong argument, while a missing one is an
    // ordinary error.
    EXPECT_THROW((void)kovix::read_references<kovix::reference>(file, "/grid"), kovix::invalid_argument);
    EXPECT_THROW((void)kovix::read_references<kovix::reference>(file, "/absent"), kovix::error);
}

TEST_F(Reference, RegionsReadAndDescribedThroughTheCFunctions)
{
    std::vector<int> values = kt::iota_values(dims);
    // The corners {1, 2} to {3, 5} cover 3 rows of 4 columns, 12 elements; {4} to {4} is the
    // single last element of /g/line.
    std::vector<kovix::reference> refs = kovix::create_region_references<kovix::reference>(
        file, {{"/grid", {1, 2}, {3, 5}}, {"/g/line", {4}, {4}}});
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], kovix::reference::to_region(file, "/grid", {{1, 2}, {3, 5}}));
    EXPECT_EQ(fileno_of(refs[0].file()), fileno_of(file));
    kovix::write_references(file, "/stored", refs);
    std::vector<kovix::reference> stored = kovix::read_references<kovix::reference>(file, "/stored");
    // A reference made here and one read back from the file must answer alike. The braces hold
    // copies, which are destroyed when the loop ends.
    for (const kovix::reference &ref : {refs[0], stored[0]}) {
        EXPECT_EQ(kovix::read_region<int>(ref), kt::block_of(values, dims, {{1, 2}, {3, 5}}));
        EXPECT_EQ(kovix::region_elements(ref), 12u);
        EXPECT_NO_THROW(kovix::check_region(ref));
        kovix::region_info info = kovix::describe(ref);
        EXPECT_EQ(info.path, "/grid");
        EXPECT_EQ(info.rank, 2u);
        EXPECT_EQ(info.selection, H5S_SEL_HYPERSLABS);
        EXPECT_EQ(info.count, 1u);
        EXPECT_EQ(info.first, kovix::block({1, 2}, {3, 5}));
        // H5Tequal returns a negative value on failure, so only a positive result counts as equal.
        EXPECT_GT(H5Tequal(info.type, H5T_NATIVE_INT), 0);
    }
    std::vector<double> twelve(12), eleven(11);
    // A buffer larger than the region is accepted, and the return value tells how many elements
    // were filled: one here. The stored integer 4 arrives as a double. A buffer one element short
    // of the 12 is refused.
    EXPECT_EQ(kovix::read_region(stored[1], twelve), 1u);
    EXPECT_EQ(twelve[0], 4.0);
    EXPECT_THROW(kovix::read_region(refs[0], eleven), kovix::length_error);
    // Given a type at run time, the call returns raw bytes, so the size is the element count times
    // the size of the type.
    EXPECT_EQ(kovix::read_region(refs[0], H5T_NATIVE_INT).size(), 12 * sizeof(int));
    EXPECT_EQ(kovix::create_region_reference<kovix::reference>(file, "/g/line", {{4}, {4}}), refs[1]);
    // This region has one element: the 12 is the size in bytes of an old region reference, not a
    // number of elements.
    EXPECT_EQ(kovix::create_region_reference<kovix::region_ref>(file, "/g/line", {{4}, {4}}).size(), 12u);

    // A whole-dataset selection, which the C function does not describe.
    kt::H5Id dset(H5Dopen2(file, "/grid", H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    ASSERT_GE(H5Sselect_all(space), 0);
    H5R_ref_t raw;
    std::memset(&raw, 0, sizeof raw);
    ASSERT_GE(H5Rcreate_region(file, "/grid", space, H5P_DEFAULT, &raw), 0);
    // With no hyperslab to report, the first block is the whole extent: 6x8 gives the corners {0,
    // 0} and {5, 7}.
    kovix::region_info whole = kovix::describe(kovix::reference::adopt(raw, file));
    EXPECT_EQ(whole.selection, H5S_SEL_ALL);
    EXPECT_EQ(whole.first, kovix::block({0, 0}, {5, 7}));
}

// The batch read: the regions' elements one after another, for references
// made here and read back from the file; one file per read, and the C
// function's record names the failing reference.
#if KT_REFERENCE_DRIVER
// A reference into another file that the program holds open read-only,
// which HDF5 refuses to reopen (it reopens for writing): the interface's
// own calls on it reopen it as the C functions do, and it answers as a
// reference made in the held file itself.
TEST_F(Reference, TargetInAnotherFileHeldReadOnly)
{
    // Rows 1 and 2, columns 2 and 3: the four elements expected further down.
    const kovix::block b{{1, 2}, {2, 3}};
    kovix::write_references(file, "/into",
                            std::vector<kovix::reference>{kovix::reference::to_region(other, "/grid", b),
                                                          kovix::reference::to_object(other, "/grid")});
    // Both files are closed before they are opened again, since a writable handle left open would
    // keep the file from being held read-only.
    file.reset();
    other.reset();
    other = kt::open_file(other_name, H5F_ACC_RDONLY);
    file = kt::open_file(name, H5F_ACC_RDONLY);
    {
        // The inner scope destroys the references before the files are counted; the count of 2
        // that follows stands for file and other alone.
        std::vector<kovix::reference> back = kovix::read_references<kovix::reference>(file, "/into");
        std::vector<kovix::reference> direct{kovix::reference::to_region(other, "/grid", b),
                                             kovix::reference::to_object(other, "/grid")};
        ASSERT_EQ(back.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(back[i].object_path(), "/grid");
            EXPECT_EQ(back[i], direct[i]);
            EXPECT_EQ(back[i].hash(), direct[i].hash());
        }
        // One column wider than b, so equality has to look at the selection here too and not just
        // at file and path.
        EXPECT_NE(back[0], kovix::reference::to_region(other, "/grid", {{1, 2}, {2, 4}}));
        std::vector<int> want = kovix::read_region<int>(direct[0]);
        ASSERT_EQ(want.size(), 4u);
        EXPECT_EQ(kovix::read_region<int>(back[0]), want);
        // The same reference twice in one call must give its four values twice, each under its own
        // index.
        kovix::region_values<int> both = kovix::read_regions<int>(std::vector<kovix::reference>{back[0], back[0]});
        ASSERT_EQ(both.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(std::vector<int>(both[i].begin(), both[i].end()), want);
    }
    // The references and every reopen of the target they caused are gone.
    EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE), 2);
}
#endif

TEST_F(Reference, ManyRegionsReadAtOnce)
{
    std::vector<int> values = kt::iota_values(dims);
    std::vector<kovix::reference> made = kovix::create_region_references<kovix::reference>(
        file, {{"/grid", {1, 2}, {3, 5}}, {"/g/line", {4}, {4}}, {"/grid", {0, 0}, {0, 1}}});
    kovix::write_references(file, "/stored", made);
    std::vector<kovix::reference> stored = kovix::read_references<kovix::reference>(file, "/stored");
    for (const std::vector<kovix::reference> *refs : {&made, &stored}) {
        kovix::region_values<double> got = kovix::read_regions<double>(*refs);
        ASSERT_EQ(got.size(), 3u);
        // The regions have 12, 1 and 2 elements. Region i runs from offsets[i] up to but not
        // including offsets[i + 1], so there is one offset more than there are regions, and the
        // last, 15, is the total.
        EXPECT_EQ(got.offsets(), (std::vector<std::size_t>{0, 12, 13, 15}));
        for (std::size_t i = 0; i < 3; ++i) {
            // The single read serves as the yardstick for the batch. It reads int and the batch
            // double, so the conversion is checked along the way.
            std::vector<int> one = kovix::read_region<int>((*refs)[i]);
            EXPECT_EQ(std::vector<double>(got[i].begin(), got[i].end()), std::vector<double>(one.begin(), one.end()));
        }
    }
    EXPECT_EQ(kovix::read_regions<int>(std::vector<kovix::reference>{}).size(), 0u);

    std::vector<kovix::reference> two_files{made[0], kovix::reference::to_region(other, "/grid", {{0, 0}, {1, 1}})};
    EXPECT_THROW((void)kovix::read_regions<int>(two_files), kovix::invalid_argument);
    // The index in the message counts from 0: the object reference is the second of the two and is
    // reported as reference 1.
    std::vector<kovix::reference> with_object{made[0], kovix::reference::to_object(file, "/grid")};
    try {
        (void)kovix::read_regions<int>(with_object);
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        EXPECT_EQ(e.function(), "kovix_read_regions2");
        ASSERT_NE(e.failure(), nullptr);
        EXPECT_NE(std::string(e.what()).find("(reference 1)"), std::string::npos) << e.what();
    }
}

TEST_F(Reference, OtherKindsAndEmptyReferencesFailWithTheCFunctionsRecord)
{
    // None of the three designates a region: one is empty, one names a whole object and one an
    // attribute.
    const kovix::reference cases[] = {kovix::reference(), kovix::reference::to_object(file, "/grid"),
                                      kovix::reference::to_attribute(file, "/grid", "units")};
    for (const kovix::reference &ref : cases) {
        SCOPED_TRACE(ref.kind());
        try {
            (void)kovix::read_region<int>(ref);
            ADD_FAILURE() << "no exception";
        } catch (const kovix::error &e) {
            EXPECT_EQ(e.function(), "kovix_read_region2");
            ASSERT_NE(e.failure(), nullptr);
        }
        EXPECT_THROW((void)kovix::describe(ref), kovix::error);
    }
    // The missing path and the wrong number of coordinates fail with different exceptions: /grid
    // exists but has two dimensions.
    EXPECT_THROW((void)kovix::create_region_references<kovix::reference>(file, {{"/absent", {0}, {0}}}),
                 kovix::error);
    EXPECT_THROW((void)kovix::create_region_references<kovix::reference>(file, {{"/grid", {0}, {0}}}),
                 kovix::invalid_argument);
}

TEST_F(Reference, ReferencesToAllAndConversionToTheOldKind)
{
    kovix::create_ref_to_all(file, "/", "/all", H5R_DATASET_REGION2);
    std::vector<kovix::reference> all = kovix::read_references<kovix::reference>(file, "/all");
    std::vector<std::string> paths;
    for (const kovix::reference &ref : all) paths.push_back(ref.object_path());
    // The paths come in name order, and the new dataset /all is not among its own references.
    EXPECT_EQ(paths, (std::vector<std::string>{"/g/line", "/grid"}));
    EXPECT_EQ(kovix::read_region<int>(all[0]), kt::iota_values({5}));

    kovix::convert_references(file, "/all", "/all_old", H5T_STD_REF_DSETREG);
    std::vector<kovix::region_ref> old = kovix::read_references(file, "/all_old");
    ASSERT_EQ(old.size(), 2u);
    // An old reference does not carry its file, so the file is passed beside it. The order is kept
    // through the conversion, so old[1] is still /grid.
    EXPECT_EQ(kovix::read_region<int>(file, old[1]), kt::iota_values(dims));
    // Back to the new kind: the same regions.
    kovix::convert_references(file, "/all_old", "/all_again", H5T_STD_REF);
    EXPECT_EQ(kovix::read_references<kovix::reference>(file, "/all_again"), all);
    try {
        kovix::convert_references(file, "/absent", "/x", H5T_STD_REF);
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        EXPECT_EQ(e.function(), "kovix_convert_references");
    }
}

TEST_F(Reference, RegionsOfSeveralFilesGatheredAndCopied)
{
    std::vector<int> values = kt::iota_values(dims);
    // Two blocks of 2x3, the second taken from the other file, where the batch read above would
    // refuse the mixture.
    std::vector<kovix::reference> refs{kovix::reference::to_region(file, "/grid", {{0, 0}, {1, 2}}),
                                       kovix::reference::to_region(other, "/grid", {{2, 0}, {3, 2}})};
    kovix::make_dataset(file, "/gathered", H5T_NATIVE_INT, refs);
    // The blocks are stacked along the first dimension in the order of the references: 2 + 2 = 4
    // rows of 3 columns.
    std::vector<int> expected = kt::block_of(values, dims, {{0, 0}, {1, 2}});
    for (int v : kt::block_of(values, dims, {{2, 0}, {3, 2}})) expected.push_back(v);
    EXPECT_EQ(kt::dataset_dims(file, "/gathered"), (std::vector<hsize_t>{4, 3}));
    EXPECT_EQ(kt::read_dataset<int>(file, "/gathered"), expected);
    // Shapes that cannot be stacked: refused before anything is created.
    refs.push_back(kovix::reference::to_region(file, "/grid", {{0, 0}, {0, 3}}));
    EXPECT_THROW(kovix::make_dataset(file, "/refused", H5T_NATIVE_INT, refs), kovix::invalid_argument);
    EXPECT_FALSE(kt::exists(file, "/refused"));

    // The target is given by file name while the test has that file open, and the result must be
    // visible through the test's own handle. Without a target block the dataset is created in the
    // shape of the region, 2x3.
    kovix::copy_region(refs[0], other_name, "/copies/first");
    EXPECT_EQ(kt::read_dataset<int>(other, "/copies/first"), kt::block_of(values, dims, {{0, 0}, {1, 2}}));
    // With a target block the existing dataset is written into. {0, 0} to {1, 2} is all of it, so
    // the second region replaces the first.
    kovix::copy_region(refs[1], other_name, "/copies/first", {{0, 0}, {1, 2}});
    EXPECT_EQ(kt::read_dataset<int>(other, "/copies/first"), kt::block_of(values, dims, {{2, 0}, {3, 2}}));
    EXPECT_THROW(kovix::copy_region(refs[1], other_name, "/copies/first", {{0}, {1}}), kovix::invalid_argument);

    // Copies the 2x3 region into rows 4 and 5, columns 5 to 7 of the other /grid and returns a
    // reference to the destination, not to the source.
    kovix::reference copied = kovix::copy_reference(refs[0], other_name, "/grid", {{4, 5}, {5, 7}});
    EXPECT_EQ(copied, kovix::reference::to_region(other, "/grid", {{4, 5}, {5, 7}}));
    EXPECT_EQ(fileno_of(copied.file()), fileno_of(other));
    EXPECT_EQ(kovix::read_region<int>(copied), kt::block_of(values, dims, {{0, 0}, {1, 2}}));
    EXPECT_THROW((void)kovix::copy_reference(refs[0], other_name, "/grid", {{0}, {1}}), kovix::invalid_argument);
    try {
        (void)kovix::copy_reference(kovix::reference::to_object(file, "/grid"), other_name, "/grid",
                                    {{0, 0}, {1, 2}});
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        // An object reference has no region to copy, and the error names the C function that
        // refused it.
        EXPECT_EQ(e.function(), "kovix_copy_reference2");
    }
}

}  // namespace

#endif  // KOVIX_HAS_NEW_REFERENCES
