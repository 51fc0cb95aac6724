// QVADread_region: blocks read by file name and path, conversion, and the
// failures a caller can provoke, each leaving the file closed and the
// caller's buffer untouched.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Stands for a null file name in a table whose null entry means the fixture.
const char *const null_name = "(null)";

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

TEST_F(PathRead, FailuresLeaveTheBufferAndNoIdentifierBehind)
{
    std::string missing = dir.path("missing.h5");
    std::string text = dir.path("text.h5");
    std::ofstream(text) << "not an HDF5 file\n";
    hid_t string_type = H5Tcopy(H5T_C_S1);
    H5Tset_size(string_type, 4);

    const hsize_t huge = ~hsize_t(0);
    // Each case gets one step further than a simpler mistake would. {5, 2} gives an extent of 2 -
    // 5 + 1 = -2, which wraps to a huge but permitted dimension, so the selection fails. {3, 3, 1,
    // 1} gives -1 twice, the reserved H5S_UNLIMITED, so the dataspace fails first. In the last
    // case huge >> 32 is 2^32 - 1, each extent is 2^32, and their product 2^64 wraps to 0 in 64
    // bits; it must be caught as an overflow, not taken for an empty block.
    struct Case {
        const char *what;
        const char *file;  // nullptr: the fixture's file
        const char *path;
        std::vector<hsize_t> corners;
        hid_t type;
        const char *message;
        hid_t minor;
    } cases[] = {
        {"missing file", missing.c_str(), "/line", {0, 1}, H5T_NATIVE_INT,
         "QVAD: Failed to open file", H5E_CANTOPENFILE},
        {"not HDF5", text.c_str(), "/line", {0, 1}, H5T_NATIVE_INT, "QVAD: Failed to open file",
         H5E_CANTOPENFILE},
        {"null file name", null_name, "/line", {0, 1}, H5T_NATIVE_INT, "QVAD: Failed to open file",
         H5E_CANTOPENFILE},
        {"group", nullptr, "/g1", {0, 1}, H5T_NATIVE_INT, "QVAD: Failed to open dataset",
         H5E_CANTOPENOBJ},
        {"missing dataset", nullptr, "/g1/none", {0, 1}, H5T_NATIVE_INT,
         "QVAD: Failed to open dataset", H5E_CANTOPENOBJ},
        {"null path", nullptr, nullptr, {0, 1}, H5T_NATIVE_INT, "QVAD: Failed to open dataset",
         H5E_CANTOPENOBJ},
        {"past the extent", nullptr, "/g1/grid", {2, 3, 4, 4}, H5T_NATIVE_INT,
         "QVAD: Unable to retrieve elements", H5E_READERROR},
        {"start past the extent", nullptr, "/line", {10, 10}, H5T_NATIVE_INT,
         "QVAD: Unable to retrieve elements", H5E_READERROR},
        {"unsupported conversion", nullptr, "/line", {0, 1}, string_type,
         "QVAD: Unable to retrieve elements", H5E_READERROR},
        {"reversed corners, rank 1", nullptr, "/line", {5, 2}, H5T_NATIVE_INT,
         "QVAD: Failed to select hyperslab", H5E_CANTSELECT},
        {"reversed corners, largest extents", nullptr, "/g1/grid", {3, 3, 1, 1}, H5T_NATIVE_INT,
         "QVAD: Failed to create dataspace for retrieving elements", H5E_CANTCREATE},
        {"extents whose product overflows", nullptr, "/g1/grid", {0, 0, huge >> 32, huge >> 32},
         H5T_NATIVE_INT, "QVAD: Failed to allocate enough memory", H5E_CANTALLOC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The marker is compared by address, not by its text: it becomes a real null, a null entry
        // becomes the fixture's file, and other entries are used as they are.
        const char *file = c.file == null_name ? nullptr : c.file ? c.file : name.c_str();
        // Larger than the 20 elements of the whole grid and compared in full, so even a partial
        // read before the failure would show.
        std::vector<int> buf(64, -7);
        kt::Outcome o = kt::run_closing_all(
            [&] { return QVADread_region(file, c.path, c.corners.data(), c.type, buf.data()); });
        EXPECT_TRUE(kt::FailedWith(o, "QVADread_region", c.message, c.minor, kt::QVAD_FILE));
        EXPECT_EQ(buf, std::vector<int>(64, -7));
    }
    H5Tclose(string_type);
}

TEST_F(PathRead, NullCornersAreRefused)
{
    int buf = -7;
    // Called directly because read() takes its corners as a vector, whose data() is not a
    // dependable way to get a null pointer.
    kt::Outcome o =
        kt::run_closing_all([&] { return QVADread_region(name.c_str(), "/line", nullptr, H5T_NATIVE_INT, &buf); });
    EXPECT_TRUE(kt::FailedWith(o, "QVADread_region", "QVAD: No block corners given", H5E_BADVALUE,
                               kt::QVAD_FILE));
    EXPECT_EQ(buf, -7);
}

// Opposite corner one before the start: the extent wraps to 0, a block of no
// element that HDF5 would read as nothing; it is refused like any other
// reversed pair of corners.
TEST_F(PathRead, OppositeCornerJustBeforeTheStartIsRefused)
{
    int buf = -7;
    // The rank 1 extent is 3 - 4 + 1 = 0, so neither a wrapped dimension nor an overflow stops the
    // call before the selection.
    kt::Outcome o = read("/line", {4, 3}, H5T_NATIVE_INT, &buf);
    EXPECT_TRUE(kt::FailedWith(o, "QVADread_region", "QVAD: Failed to select hyperslab",
                               H5E_CANTSELECT, kt::QVAD_FILE));
    EXPECT_EQ(buf, -7);
}

}  // namespace
