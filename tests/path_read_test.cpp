// QVADread_region: blocks read by file name and path, conversion, and the
// file closed after the call. Its bad inputs are in bad_input_test.cpp.
#include "kovix.h"
#include "kovix/bindings.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>


namespace {

// Each test reads from one file with a rank 2 dataset inside a group and a rank 1 dataset in the
// root. The group also serves as a path that exists but is not a dataset.
class PathRead : public testing::Test {
protected:
    void SetUp() override
    {
        name = dir.path("f.h5");
        kt::H5Id file = kt::create_file(name);
        grid = kt::iota_values(grid_dims, 100);
        kt::write_dataset(file, "/g1/grid", grid_dims, grid);
        kt::write_dataset(file, "/line", {10}, kt::iota_values({10}));
    }

    // A null file_name selects the fixture's file, so this helper cannot pass a null name on to
    // QVADread_region. The buffer must hold the whole block in elements of the given type.
    kt::Outcome read(const char *path, const std::vector<hsize_t> &corners, hid_t type, void *buf,
                     const char *file_name = nullptr)
    {
        const char *f = file_name ? file_name : name.c_str();
        return kt::run_closing_all([&] { return QVADread_region(f, path, corners.data(), type, buf); });
    }

    kt::TempDir dir;
    std::string name;
    std::vector<hsize_t> grid_dims{4, 5};
    std::vector<int> grid;
};

TEST_F(PathRead, BlocksArriveInRowMajorOrder)
{
    struct Case {
        const char *path;
        kt::Block block;
    } cases[] = {
        {"/g1/grid", {{1, 2}, {2, 4}}},
        {"g1/grid", {{0, 0}, {3, 4}}},  // relative path, whole extent
        {"/g1/grid", {{3, 0}, {3, 4}}},
        {"/line", {{3}, {3}}},  // equal corners: one element
        {"/line", {{0}, {9}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The number of start coordinates is the rank, which tells the two datasets apart.
        bool line = c.block.start.size() == 1;
        std::vector<int> want = line ? kt::block_of(kt::iota_values({10}), {10}, c.block)
                                     : kt::block_of(grid, grid_dims, c.block);
        std::vector<hsize_t> corners = c.block.start;
        // Builds the flat form the call takes, start coordinates before end coordinates: {1, 2}
        // and {2, 4} become 1, 2, 2, 4.
        corners.insert(corners.end(), c.block.end.begin(), c.block.end.end());
        // One extra element holds a marker that exposes a write past the end of the block.
        std::vector<int> got(want.size() + 1, -7);
        ASSERT_TRUE(kt::Succeeded(read(c.path, corners, H5T_NATIVE_INT, got.data())));
        EXPECT_EQ(std::vector<int>(got.begin(), got.end() - 1), want);
        EXPECT_EQ(got.back(), -7);  // nothing past the block
    }
}

TEST_F(PathRead, ConvertsToTheCallersTypeWhichStaysOpen)
{
    // A private copy of the type, so that its closing by the call would show up in H5Iis_valid
    // below.
    hid_t type = H5Tcopy(H5T_NATIVE_DOUBLE);
    std::vector<double> got(6);
    ASSERT_TRUE(kt::Succeeded(read("/g1/grid", {1, 2, 2, 4}, type, got.data())));
    // The first value is 100 + 1 * 5 + 2 = 107; the second row starts 5 later, at 112.
    EXPECT_EQ(got, (std::vector<double>{107, 108, 109, 112, 113, 114}));
    EXPECT_GT(H5Iis_valid(type), 0);
    H5Tclose(type);
}

TEST_F(PathRead, FileIsClosedSoItCanBeReopenedReadWrite)
{
    int got[6];
    ASSERT_TRUE(kt::Succeeded(read("/g1/grid", {1, 2, 2, 4}, H5T_NATIVE_INT, got)));
    // HDF5 refuses read-write access to a file the process still holds open read-only, so success
    // here shows that the read let go of it.
    kt::H5Id file(H5Fopen(name.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    EXPECT_GE(file.get(), 0);
}

// The bindings' entry point: a corner list of another length than the
// dataset's rank needs stops the call before a corner is read, with the rank
// and no record; one of the right length reads as QVADread_region does.
TEST_F(PathRead, BindingsEntryPointChecksTheListsLength)
{
    const hsize_t corners[] = {1, 2, 2, 4, 99, 99};
    for (size_t length : {size_t{2}, size_t{6}, size_t{0}}) {
        SCOPED_TRACE(length);
        std::vector<int> buf(8, -1);
        int rank = -1;
        kt::Outcome o = kt::run_closing_all([&] {
            return kovix__read_region(name.c_str(), "/g1/grid", corners, length, H5T_NATIVE_INT,
                                      buf.data(), &rank);
        });
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.printed, "");
        EXPECT_EQ(rank, 2);
        EXPECT_EQ(buf, std::vector<int>(8, -1));
    }
    std::vector<int> buf(6, -1);
    int rank = -1;
    kt::Outcome o = kt::run_closing_all([&] {
        return kovix__read_region(name.c_str(), "/g1/grid", corners, 4, H5T_NATIVE_INT, buf.data(), &rank);
    });
    EXPECT_TRUE(kt::Succeeded(o));
    EXPECT_EQ(rank, -1);
    EXPECT_EQ(buf, kt::block_of(grid, grid_dims, {{1, 2}, {2, 4}}));
    // A dataset that cannot be opened fails as QVADread_region does.
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return kovix__read_region(name.c_str(), "/missing", corners, 4,
                                                             H5T_NATIVE_INT, buf.data(), &rank);
                               }),
                               "QVADread_region", "QVAD: Failed to open dataset", H5E_CANTOPENOBJ,
                               kt::QVAD_FILE));
}

}  // namespace
