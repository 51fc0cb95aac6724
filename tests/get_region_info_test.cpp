// QVABget_region_info: blocks and points, the path-length protocol, the order
// in which outputs are written before a failure, and the datatype identifier
// that stays the caller's.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Marks coordinates that were not written. The largest dataset is 6 x 7, so no real corner can
// equal it.
constexpr hsize_t unset = 0xDEADBEEF;
constexpr size_t unset_count = 0xC0FFEE;  // neither 0 nor any count a fixture has

// Each test starts from the same file, and TearDown checks that no identifier is left open. A test
// that receives a datatype must therefore close it itself.
class GetRegionInfo : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/g1/data", {6, 7}, kt::iota_values({6, 7}));
        // Empty dimensions make a scalar dataset, which has one element and no corners to
        // describe.
        kt::write_dataset(file, "/scalar", {}, std::vector<int>{5});
        // Taken last, so that the open file belongs to the baseline.
        before = kt::IdSnapshot();
    }
    // Runs while the fixture's members still exist, so file is open here just as it was in the
    // snapshot. Handles local to a test body are gone by now.
    void TearDown() override { EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0); }

    // Every output given; the path buffer is `room` bytes long inside a
    // larger one, so a write past it shows.
    struct Info {
        size_t path_len = 0;
        char path[32];
        // Not -1, so that storing an invalid identifier or an error value would still show as a
        // write.
        int rank = -7;
        hid_t dtype = -7;
        H5S_sel_type sel = H5S_SEL_ERROR;
        size_t n = unset_count;
        // A block in two dimensions takes 2 x 2 = 4 values; the two left over reveal a write of a
        // second block.
        hsize_t buf[6];
        Info() { std::memset(path, '#', sizeof path); for (hsize_t &b : buf) b = unset; }
    };
    kt::Outcome info(const kt::RegionRef &ref, Info &out, size_t room)
    {
        // The length goes both ways: the buffer's size going in, the length the whole path needs
        // coming out.
        out.path_len = room;
        return kt::run([&] {
            return QVABget_region_info(file, ref, &out.path_len, out.path, &out.rank, &out.dtype,
                                       &out.sel, &out.n, out.buf);
        });
    }

    kt::TempDir dir;
    kt::H5Id file;
    kt::IdSnapshot before;
};

TEST_F(GetRegionInfo, TwoBlocksGiveTheBlockCountAndTheFirstBlockOnly)
{
    // The first block spans rows 0 to 1 and columns 1 to 3, the second rows 4 to 5 and all seven
    // columns.
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{0, 1}, {1, 3}}, {{4, 0}, {5, 6}}});
    Info out;
    ASSERT_TRUE(kt::Succeeded(info(ref, out, sizeof out.path)));
    EXPECT_EQ(out.sel, H5S_SEL_HYPERSLABS);
    EXPECT_EQ(out.n, 2u);
    EXPECT_EQ(out.rank, 2);
    EXPECT_STREQ(out.path, "/g1/data");
    // Eight characters of "/g1/data" plus the terminator.
    EXPECT_EQ(out.path_len, 9u);
    EXPECT_EQ(std::vector<hsize_t>(out.buf, out.buf + 6),
              (std::vector<hsize_t>{0, 1, 1, 3, unset, unset}));
    // H5Tequal and H5Tclose below need a real identifier, so the test stops here if none was
    // stored.
    ASSERT_GT(out.dtype, 0);
    EXPECT_GT(H5Tequal(out.dtype, H5T_NATIVE_INT), 0);
    // The call hands over an open datatype; left open, it would fail the count in TearDown.
    H5Tclose(out.dtype);
}

TEST_F(GetRegionInfo, PointsGiveThePointCountAndTheFirstPointOnly)
{
    // The first point listed is not the smallest, so a result in sorted order, starting with (0,
    // 0), would fail.
    kt::RegionRef ref = kt::points_ref(file, "/g1/data", {{4, 2}, {0, 0}, {5, 6}, {1, 1}, {2, 3}});
    Info out;
    ASSERT_TRUE(kt::Succeeded(info(ref, out, sizeof out.path)));
    EXPECT_EQ(out.sel, H5S_SEL_POINTS);
    EXPECT_EQ(out.n, 5u);
    EXPECT_EQ(out.rank, 2);
    // A point has one coordinate per dimension, so two values are written and the third stays
    // unset.
    EXPECT_EQ(std::vector<hsize_t>(out.buf, out.buf + 3), (std::vector<hsize_t>{4, 2, unset}));
    H5Tclose(out.dtype);
}

TEST_F(GetRegionInfo, PathLengthProtocol)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 0}}});
    // With a null path the call only reports the length needed, so the size passed in may be zero.
    size_t len = 0;
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABget_region_info(file, ref, &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    })));
    EXPECT_EQ(len, 9u);

    // A short buffer gets a cut, terminated path and nothing past its end
    // (HDF5 itself writes the whole name into a buffer of one byte or none).
    struct Case { size_t room; const char *want; };
    // Nine bytes fit exactly. Eight hold seven characters and the terminator, one holds the
    // terminator alone, and with none the buffer keeps its sixteen marks.
    for (Case c : {Case{16, "/g1/data"}, Case{9, "/g1/data"}, Case{8, "/g1/dat"}, Case{5, "/g1/"},
                   Case{2, "/"}, Case{1, ""}, Case{0, "################"}}) {
        SCOPED_TRACE(c.room);
        char path[17];
        std::memset(path, '#', sizeof path);
        // A terminator outside the checked area: with a room of 0 nothing else would end the
        // string for EXPECT_STREQ.
        path[16] = '\0';
        // Set again on each pass, because the previous call replaced it with 9.
        len = c.room;
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABget_region_info(file, ref, &len, path, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
        })));
        EXPECT_STREQ(path, c.want);
        // Every byte from the stated size up to 16 must keep its mark; a room of 5 leaves 11 of
        // them.
        EXPECT_EQ(std::string(path + c.room, path + 16), std::string(16 - c.room, '#'))
            << "written past the buffer";
        // The full length comes back even when the path was cut, so a caller can allocate that
        // much and call again.
        EXPECT_EQ(len, 9u);
    }
}

TEST_F(GetRegionInfo, PathWithoutLengthFailsAfterTheEarlierOutputs)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{2, 2}, {3, 3}}});
    Info out;
    kt::Outcome o = kt::run([&] {
        return QVABget_region_info(file, ref, nullptr, out.path, &out.rank, &out.dtype, &out.sel,
                                   &out.n, out.buf);
    });
    EXPECT_TRUE(kt::FailedWith(o, "QVABget_region_info",
                               "QVAB: Failed to find the name associated with the region reference; "
                               "length of the buffer to store the name is not provided",
                               H5E_CANTGET, kt::QVAB_FILE));
    // The selection kind, count, rank and datatype are stored before the path is handled, the
    // corners after it. A failure at the path thus leaves the first four set.
    EXPECT_EQ(out.sel, H5S_SEL_HYPERSLABS);
    EXPECT_EQ(out.n, 1u);
    EXPECT_EQ(out.rank, 2);
    EXPECT_EQ(out.path[0], '#');
    EXPECT_EQ(out.buf[0], unset);
    // The datatype stored before the failure is open, and the caller's.
    ASSERT_GT(H5Iis_valid(out.dtype), 0);
    EXPECT_GT(H5Tequal(out.dtype, H5T_NATIVE_INT), 0);
    // The failed call does not close the datatype it stored, so a caller must do so on this path
    // too.
    H5Tclose(out.dtype);
}

TEST_F(GetRegionInfo, OnlyHyperslabsAndPointsAreDescribed)
{
    struct Case { const char *what; kt::RegionRef ref; H5S_sel_type sel; };
    Case cases[] = {
        {"whole dataset", kt::all_ref(file, "/g1/data"), H5S_SEL_ALL},
        {"empty selection", kt::none_ref(file, "/g1/data"), H5S_SEL_NONE},
        {"scalar dataset", kt::all_ref(file, "/scalar"), H5S_SEL_ALL},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Info out;
        EXPECT_TRUE(kt::FailedWith(info(c.ref, out, sizeof out.path), "QVABget_region_info",
                                   "QVAB: Failed to find selection type", H5E_BADSELECT,
                                   kt::QVAB_FILE));
        // The kind is stored before it is refused, so a caller can see which selection was not
        // described.
        EXPECT_EQ(out.sel, c.sel);
        // Nothing after the selection kind was written.
        EXPECT_EQ(out.n, unset_count);
        EXPECT_EQ(out.rank, -7);
        EXPECT_EQ(out.dtype, -7);
        EXPECT_EQ(out.path[0], '#');
        EXPECT_EQ(out.buf[0], unset);
    }
}

// The first output is stored after the reference is resolved (the bad
// references and locations themselves are in bad_input_test.cpp).
TEST_F(GetRegionInfo, UnresolvableReferenceFailsBeforeAnyOutput)
{
    // A default-constructed reference, which resolves to no region.
    kt::RegionRef zero;
    Info out;
    kt::Outcome o = kt::run([&] {
        return QVABget_region_info(file, zero, &out.path_len, out.path, &out.rank, &out.dtype, &out.sel,
                                   &out.n, out.buf);
    });
    EXPECT_TRUE(kt::FailedWith(o, "QVABget_region_info", "QVAB: Failed to open region referenced",
                               H5E_NOTFOUND, kt::QVAB_FILE));
    // The selection kind is the first output stored, so if it is untouched the later ones should
    // be too.
    EXPECT_EQ(out.sel, H5S_SEL_ERROR);
    EXPECT_EQ(out.dtype, -7);
}

TEST_F(GetRegionInfo, NoOutputsAndAnyObjectOfTheFileAsLocation)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{1, 1}, {2, 2}}});
    // A null length is accepted here because the path is null as well; it is an error only when a
    // path is wanted.
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABget_region_info(file, ref, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    })));

    // The location only has to lie in the same file; the reference finds the dataset from the
    // group as well as from the file.
    kt::H5Id group(H5Gopen2(file, "/g1", H5P_DEFAULT));
    size_t n = 0;
    // Exactly twice the rank, which is what one block fills: start (1, 1), then end (2, 2).
    hsize_t corners[4];
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABget_region_info(group, ref, nullptr, nullptr, nullptr, nullptr, nullptr, &n,
                                   corners);
    })));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::vector<hsize_t>(corners, corners + 4), (std::vector<hsize_t>{1, 1, 2, 2}));
}

}  // namespace
