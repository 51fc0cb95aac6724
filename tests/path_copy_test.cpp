// QVADcopy_region: created destinations (file, groups, dataset) and writes
// into existing datasets through their own corners, checked against values
// computed here. Its bad inputs are in bad_input_test.cpp.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Asks the file system rather than HDF5, so the check opens nothing and leaves no identifier
// behind. Any failure of stat counts as absent.
bool file_exists(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// SetUp writes the source file only and merely names the destination. A test that needs an
// existing destination calls make_destination() first; otherwise QVADcopy_region has to create the
// file. Tests then go through copy() and reopen the result with dest_data(), so they compare what
// reached the file.
class PathCopy : public testing::Test {
protected:
    void SetUp() override
    {
        src = dir.path("src.h5");
        dest = dir.path("dest.h5");
        kt::H5Id file = kt::create_file(src);
        grid = kt::iota_values(grid_dims, 100);
        // Stored big-endian, so a created destination shows whether it took
        // the stored type or the native one.
        kt::write_dataset(file, "/g/grid", grid_dims, grid, H5T_STD_I32BE);
    }

    // A destination file with a 2-D dataset /d2 (4 x 5) and a 1-D dataset
    // /d1 (8), both filled with -1 - position.
    void make_destination()
    {
        // Tests call this again over an earlier destination, and once over a plain text file, so
        // they rely on create_file replacing whatever is at that path.
        kt::H5Id file = kt::create_file(dest);
        kt::write_dataset(file, "/d2", {4, 5}, initial(20));
        kt::write_dataset(file, "/d1", {8}, initial(8));
    }

    // All values are negative while the grid holds 100 to 119, so an untouched element can never
    // be mistaken for a copied one. initial(8) is -1 down to -8.
    static std::vector<int> initial(int n)
    {
        std::vector<int> v(n);
        for (int i = 0; i < n; ++i) v[i] = -1 - i;
        return v;
    }

    // Null dest_corners ask for the dataset to be created; otherwise they select the block to
    // write in an existing one. The src and dest members are read at call time, so a test may
    // redirect them first. They are strings and cannot express a null file name; tests of that
    // call QVADcopy_region directly.
    kt::Outcome copy(const std::vector<hsize_t> &src_corners, const char *dest_path,
                     const hsize_t *dest_corners, const char *src_path = "/g/grid")
    {
        return kt::run_closing_all([&] {
            return QVADcopy_region(src.c_str(), src_path, src_corners.data(), dest.c_str(),
                                   dest_path, dest_corners);
        });
    }

    template <class T = int>
    std::vector<T> dest_data(const std::string &path)
    {
        kt::H5Id file = kt::open_file(dest, H5F_ACC_RDONLY);
        return kt::read_dataset<T>(file, path);
    }

    kt::TempDir dir;
    std::string src, dest;
    std::vector<hsize_t> grid_dims{4, 5};
    std::vector<int> grid;
    // Both corners are inclusive: rows 1 to 2 and columns 2 to 4. An element's value is 100 + row
    // * 5 + column, so the block holds 107, 108, 109, 112, 113, 114.
    const kt::Block block{{1, 2}, {2, 4}};  // 2 x 3 elements
    // The same block flattened for the call: all start coordinates, then all end coordinates.
    // Tests copy with this and compare against block, so the two must change together.
    const std::vector<hsize_t> block_corners{1, 2, 2, 4};
};

TEST_F(PathCopy, CreatesFileGroupsAndDatasetWithTheStoredType)
{
    ASSERT_FALSE(file_exists(dest));
    ASSERT_TRUE(kt::Succeeded(copy(block_corners, "/g1/g2/data", nullptr)));

    kt::H5Id file = kt::open_file(dest, H5F_ACC_RDONLY);
    EXPECT_TRUE(kt::exists(file, "/g1/g2"));
    // The created extents come from the source corners: 2 - 1 + 1 = 2 rows and 4 - 2 + 1 = 3
    // columns.
    EXPECT_EQ(kt::dataset_dims(file, "/g1/g2/data"), (std::vector<hsize_t>{2, 3}));
    EXPECT_EQ(kt::read_dataset<int>(file, "/g1/g2/data"), kt::block_of(grid, grid_dims, block));
    kt::H5Id dset(H5Dopen2(file, "/g1/g2/data", H5P_DEFAULT));
    kt::H5Id type(H5Dget_type(dset));
    // Reading as int converts from either byte order, so the values above cannot reveal the stored
    // type. H5Tequal returns 0 for different types and a negative value on error; requiring more
    // than 0 rejects both.
    EXPECT_GT(H5Tequal(type, H5T_STD_I32BE), 0);
}

TEST_F(PathCopy, PathsWithoutParentGroupLandInTheRoot)
{
    make_destination();
    for (const char *path : {"/data", "plain"}) {
        SCOPED_TRACE(path);
        // Row 0 of the grid, a 1 x 5 block holding 100 to 104.
        ASSERT_TRUE(kt::Succeeded(copy({0, 0, 0, 4}, path, nullptr)));
        EXPECT_EQ(dest_data(path), kt::block_of(grid, grid_dims, {{0, 0}, {0, 4}}));
    }
    kt::H5Id file = kt::open_file(dest, H5F_ACC_RDONLY);
    H5G_info_t info;
    ASSERT_GE(H5Gget_info(file, &info), 0);
    EXPECT_EQ(info.nlinks, 4u);  // d1, d2, data, plain: no group was made
}

TEST_F(PathCopy, OneCharacterParentIsNeverCreated)
{
    // The parent here is the single character "a". No group is made for it, unlike the longer
    // parent "/g1/g2" in the first test, so creating the dataset inside it fails.
    kt::Outcome o = copy(block_corners, "a/data", nullptr);
    EXPECT_TRUE(kt::FailedWith(o, "QVADcopy_region", "QVAD: Failed to create destination dataset",
                               H5E_CANTOPENOBJ, kt::QVAD_FILE));
    ASSERT_TRUE(file_exists(dest));  // the new file stays
    kt::H5Id file = kt::open_file(dest, H5F_ACC_RDONLY);
    EXPECT_FALSE(kt::exists(file, "a"));
}

TEST_F(PathCopy, WritesIntoExistingDatasetsThroughTheirOwnCorners)
{
    std::vector<int> values = kt::block_of(grid, grid_dims, block);
    // Values are taken from the source block and placed in the destination block in row-major
    // order, whatever the two shapes are. A position in /d2 is row * 5 + column: corners {0, 1, 2,
    // 2} cover rows 0 to 2 and columns 1 to 2, giving 1, 2, 6, 7, 11, 12. With corners {3, 6} on
    // /d1 only four elements fit, so 107, 108, 109 and 112 are written.
    struct Case {
        const char *what;
        const char *path;
        std::vector<hsize_t> corners;
        std::vector<int> lands_at;  // where values[0], values[1], ... land
    } cases[] = {
        {"same shape", "/d2", {1, 2, 2, 4}, {7, 8, 9, 12, 13, 14}},
        {"other shape, same count", "/d2", {0, 1, 2, 2}, {1, 2, 6, 7, 11, 12}},
        {"other rank", "/d1", {0, 5}, {0, 1, 2, 3, 4, 5}},
        {"fewer elements: the first ones", "/d1", {3, 6}, {3, 4, 5, 6}},
        {"one element", "/d2", {3, 4, 3, 4}, {19}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case, because several write to /d2 and would otherwise see the previous
        // case's values.
        make_destination();
        ASSERT_TRUE(kt::Succeeded(copy(block_corners, c.path, c.corners.data())));
        std::vector<int> want = initial(std::string(c.path) == "/d2" ? 20 : 8);
        // Only the listed positions change; the rest keep their initial values, so a write outside
        // the block fails the comparison too.
        for (std::size_t i = 0; i < c.lands_at.size(); ++i) want[c.lands_at[i]] = values[i];
        EXPECT_EQ(dest_data(c.path), want);
    }
}

TEST_F(PathCopy, SecondCallWritesThroughTheCornersOfTheCreatedDataset)
{
    ASSERT_TRUE(kt::Succeeded(copy({0, 0, 0, 2}, "/out", nullptr)));
    // These corners count within the created 1 x 3 dataset, not within the grid. They pick its
    // last element, which changes from 102 to 119, the grid value at (3, 4).
    std::vector<hsize_t> into{0, 2, 0, 2};
    ASSERT_TRUE(kt::Succeeded(copy({3, 4, 3, 4}, "/out", into.data())));
    EXPECT_EQ(dest_data("/out"), (std::vector<int>{100, 101, 119}));
}

TEST_F(PathCopy, SourceAndDestinationInOneFile)
{
    // Redirects both copy() and dest_data() to the source file, so the last check reads the
    // original grid back and shows that the copy left it intact.
    dest = src;
    ASSERT_TRUE(kt::Succeeded(copy(block_corners, "/copies/block", nullptr)));
    EXPECT_EQ(dest_data("/copies/block"), kt::block_of(grid, grid_dims, block));
    EXPECT_EQ(dest_data("/g/grid"), grid);
}

}  // namespace
