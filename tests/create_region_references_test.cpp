// QVABcreate_region_references: corners of several ranks walked in one
// array, and references that stay valid when a later path fails. References
// are checked with plain HDF5; corners that are no block of the dataset are
// among the bad inputs of bad_input_test.cpp.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// What a reference points to, found with plain HDF5: the corner lists of its
// blocks, one after another, and the values it selects.
struct Referenced {
    // Each block takes 2 * rank numbers, its start corner and then its end corner, both inclusive.
    // A rank-2 block from (1, 2) to (3, 5) reads 1, 2, 3, 5.
    std::vector<hsize_t> blocks;
    std::vector<int> values;
};

// Both lists stay empty when the reference does not resolve or selects something other than
// hyperslabs, so a bad reference shows up in the tests as a failed comparison.
Referenced resolve(hid_t file, const kt::RegionRef &ref)
{
    Referenced out;
    kt::H5Id dset(H5Rdereference1(file, H5R_DATASET_REGION, ref));
    kt::H5Id space(H5Rget_region(file, H5R_DATASET_REGION, ref));
    if (dset < 0 || space < 0 || H5Sget_select_type(space) != H5S_SEL_HYPERSLABS) return out;
    int rank = H5Sget_simple_extent_ndims(space);
    hssize_t n = H5Sget_select_hyper_nblocks(space);
    // Two corners of rank coordinates for each block: one block in a rank-3 dataset needs 2 * 3 *
    // 1 = 6 entries.
    out.blocks.resize(2 * rank * n);
    H5Sget_select_hyper_blocklist(space, 0, n, out.blocks.data());
    out.values.resize(H5Sget_select_npoints(space));
    hsize_t count = out.values.size();
    // The memory side is a flat line with exactly as many elements as the selection, which H5Dread
    // requires. The values therefore arrive packed, in the row-major order of the file selection.
    kt::H5Id mem(H5Screate_simple(1, &count, nullptr));
    H5Dread(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, out.values.data());
    return out;
}

class CreateRegionReferences : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/g1/flat", flat_dims, flat);
        kt::write_dataset(file, "/cube", cube_dims, cube);
        kt::write_dataset(file, "/line", {10}, kt::iota_values({10}));
        kt::write_dataset(file, "/scalar", {}, std::vector<int>{5});
        // Taken last, so that the fixture's own open file counts as already there and only
        // identifiers opened by a test can differ.
        before = kt::IdSnapshot();
    }
    // Handles local to a test body are gone by the time this runs, so a nonzero count means that
    // the call under test left something open.
    void TearDown() override { EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0); }

    // The C function gets no length for corners or refs. Each path consumes 2 * rank corners of
    // its dataset and one slot of refs, so the caller must size both to match.
    kt::Outcome create(hid_t loc, std::vector<const char *> paths,
                       const std::vector<hsize_t> &corners, std::vector<kt::RegionRef> &refs)
    {
        return kt::run([&] {
            return QVABcreate_region_references(loc, paths.size(), paths.data(), corners.data(),
                                                kt::ref_array(refs));
        });
    }

    // Members are destroyed in reverse order, so the file handle goes before the directory that
    // holds the file.
    kt::TempDir dir;
    kt::H5Id file;
    std::vector<hsize_t> flat_dims{6, 7}, cube_dims{3, 4, 5};
    // The cube starts at 1000 and the flat dataset at 0, so a value read from the wrong dataset
    // cannot pass for a right one.
    std::vector<int> flat = kt::iota_values(flat_dims), cube = kt::iota_values(cube_dims, 1000);
    kt::IdSnapshot before;
};

TEST_F(CreateRegionReferences, DatasetsOfDifferentRanksInOneCall)
{
    // 4 values for the rank-2 block, then 6 for the rank-3 block, then 2.
    std::vector<hsize_t> corners{1, 2, 3, 5, 0, 1, 2, 2, 3, 4, 7, 7};
    std::vector<kt::RegionRef> refs(3);
    ASSERT_TRUE(kt::Succeeded(create(file, {"/g1/flat", "cube", "/line"}, corners, refs)));

    kt::Block a{{1, 2}, {3, 5}}, b{{0, 1, 2}, {2, 3, 4}};
    Referenced ra = resolve(file, refs[0]), rb = resolve(file, refs[1]), rc = resolve(file, refs[2]);
    EXPECT_EQ(ra.blocks, (std::vector<hsize_t>{1, 2, 3, 5}));
    // Both corners are inclusive: rows 1 to 3 and columns 2 to 5 give 3 * 4 = 12 elements.
    EXPECT_EQ(ra.values.size(), 12u);
    EXPECT_EQ(ra.values, kt::block_of(flat, flat_dims, a));
    EXPECT_EQ(rb.blocks, (std::vector<hsize_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(rb.values, kt::block_of(cube, cube_dims, b));
    // Equal corners: one element.
    EXPECT_EQ(rc.blocks, (std::vector<hsize_t>{7, 7}));
    EXPECT_EQ(rc.values, std::vector<int>{7});
}

TEST_F(CreateRegionReferences, PathsRelativeToAGroup)
{
    // Only the path lookup is relative to the group. The reference made through it is resolved
    // through the file below.
    kt::H5Id group(H5Gopen2(file, "/g1", H5P_DEFAULT));
    std::vector<kt::RegionRef> refs(1);
    ASSERT_TRUE(kt::Succeeded(create(group, {"flat"}, {5, 0, 5, 6}, refs)));
    kt::Block row{{5, 0}, {5, 6}};
    EXPECT_EQ(resolve(file, refs[0]).values, kt::block_of(flat, flat_dims, row));
}

// Through a group the call asks the group for its file: once the caller has
// closed what it holds, nothing of the file is left open, whether it held
// the file as well or the group alone.
TEST_F(CreateRegionReferences, AGroupLocationLeavesNothingOpen)
{
    file.reset();
    for (bool file_held : {true, false}) {
        SCOPED_TRACE(file_held ? "file and group held" : "group held alone");
        kt::H5Id f = kt::open_file(dir.path("f.h5"));
        kt::H5Id group(H5Gopen2(f, "/g1", H5P_DEFAULT));
        if (!file_held) f.reset();
        std::vector<kt::RegionRef> refs(1);
        EXPECT_TRUE(kt::Succeeded(create(group, {"flat"}, {0, 0, 1, 1}, refs)));
        group.reset();
        f.reset();
        EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), 0);
    }
    file = kt::open_file(dir.path("f.h5"));
}

TEST_F(CreateRegionReferences, FailureKeepsTheEarlierReferences)
{
    // The first path takes 0, 0, 1, 1 and the second 2, 4. The rest is filler, because the third
    // path fails to open before its rank is known.
    std::vector<hsize_t> corners{0, 0, 1, 1, 2, 4, 0, 0, 0, 0};
    std::vector<kt::RegionRef> refs(4);
    // A marker byte in the slots that must stay unwritten: the missing path's own and that of the
    // valid path after it, which is no longer reached.
    refs[2].raw()[0] = refs[3].raw()[0] = 0xAB;
    EXPECT_TRUE(kt::FailedWith(create(file, {"/g1/flat", "/line", "/missing", "/line"}, corners, refs),
                               "QVABcreate_region_references",
                               "QVAB: Failed to open dataset for given path", H5E_CANTOPENOBJ,
                               kt::QVAB_FILE));
    EXPECT_EQ(resolve(file, refs[0]).values, kt::block_of(flat, flat_dims, {{0, 0}, {1, 1}}));
    EXPECT_EQ(resolve(file, refs[1]).values, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(refs[2].raw()[0], 0xAB);
    EXPECT_EQ(refs[3].raw()[0], 0xAB);
}

TEST_F(CreateRegionReferences, ManyDatasetsMetAgainAndAgain)
{
    // More datasets than a call keeps open, met in turn twice: the ones let
    // go are opened afresh, and every reference names its own dataset.
    const int datasets = 40;
    std::vector<std::string> names;
    for (int k = 0; k < datasets; ++k) {
        names.push_back("/many/d" + std::to_string(k));
        kt::write_dataset(file, names.back(), {4}, kt::iota_values({4}, 10 * k));
    }
    before = kt::IdSnapshot();
    std::vector<const char *> paths;
    std::vector<hsize_t> corners;
    for (int n = 0; n < 2 * datasets; ++n) {
        paths.push_back(names[n % datasets].c_str());
        corners.insert(corners.end(), {hsize_t(n % 4), hsize_t(n % 4)});
    }
    std::vector<kt::RegionRef> refs(paths.size());
    ASSERT_TRUE(kt::Succeeded(create(file, paths, corners, refs)));
    for (int n = 0; n < 2 * datasets; ++n)
        EXPECT_EQ(resolve(file, refs[n]).values, std::vector<int>{10 * (n % datasets) + n % 4}) << n;
}

TEST_F(CreateRegionReferences, NoPathsDoesNothing)
{
    EXPECT_TRUE(kt::Succeeded(
        kt::run([&] { return QVABcreate_region_references(file, 0, nullptr, nullptr, nullptr); })));
    std::vector<kt::RegionRef> refs(1);
    refs[0].raw()[0] = 0xAB;
    // This path would fail if it were opened, so success shows that a count of 0 stops the call
    // before it looks at the arrays.
    const char *paths[] = {"/missing"};
    EXPECT_TRUE(kt::Succeeded(kt::run(
        [&] { return QVABcreate_region_references(file, 0, paths, nullptr, kt::ref_array(refs)); })));
    EXPECT_EQ(refs[0].raw()[0], 0xAB);
}

}  // namespace
