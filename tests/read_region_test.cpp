// QVABread_region: the four combinations of the optional outputs, the kinds
// of region and conversion. Its named bad inputs are in bad_input_test.cpp.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Each test starts from a new file whose dataset /g1/data is 6 by 7 and holds ints counting up
// from 0 in row-major order. The element at {r, c} is therefore 7 * r + c, so {2, 3} holds 17, and
// expected values can be worked out from coordinates alone. Tests build a reference into that
// dataset, pass it through read(), and compare the buffer and the count with values taken from the
// fixture's own copy.
class ReadRegion : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g1/data", dims, values);
    }

    // Passes n and buf through untouched, null included, because which of the two is null is what
    // several tests vary. The open file serves as the location.
    kt::Outcome read(const kt::RegionRef &ref, hid_t type, size_t *n, void *buf)
    {
        return kt::run([&] { return QVABread_region(file, ref, type, n, buf); });
    }

    // Members are destroyed in reverse order, so the file handle goes before the directory that
    // holds the file. Keep dir declared first.
    kt::TempDir dir;
    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
};

TEST_F(ReadRegion, CountThenFillTwoBlocks)
{
    // Both blocks are 2 by 3, which gives the 12 elements expected below. Block b covers 25 to 27
    // and 32 to 34.
    kt::Block a{{0, 0}, {1, 2}}, b{{3, 4}, {4, 6}};
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {a, b});
    size_t n = 0;
    ASSERT_TRUE(kt::Succeeded(read(ref, H5T_NATIVE_INT, &n, nullptr)));
    EXPECT_EQ(n, 12u);

    // Sized from the first call's count, so a wrong count would also give the second call a wrong
    // buffer; that is why the count is checked first.
    std::vector<int> got(n, -1);
    size_t again = 0;
    ASSERT_TRUE(kt::Succeeded(read(ref, H5T_NATIVE_INT, &again, got.data())));
    EXPECT_EQ(again, 12u);
    std::vector<int> want = kt::block_of(values, dims, a);
    std::vector<int> second = kt::block_of(values, dims, b);
    // The elements of a come first, then those of b. Both rows of a lie above those of b, so block
    // order and row-major order agree here.
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(got, want);
}

TEST_F(ReadRegion, FillWithoutCountPointer)
{
    kt::Block a{{2, 1}, {4, 3}};
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {a});
    // Rows 2 to 4 and columns 1 to 3 make 9 elements: 15 to 17, 22 to 24 and 29 to 31.
    std::vector<int> got(9, -1);
    ASSERT_TRUE(kt::Succeeded(read(ref, H5T_NATIVE_INT, nullptr, got.data())));
    EXPECT_EQ(got, kt::block_of(values, dims, a));
}

TEST_F(ReadRegion, NeitherOutputOnlyChecksTheReference)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 0}}});
    EXPECT_TRUE(kt::Succeeded(read(ref, H5T_NATIVE_INT, nullptr, nullptr)));
    // With no output wanted the reference is still resolved, so one that was never filled in fails
    // instead of passing unnoticed.
    kt::RegionRef zero;
    EXPECT_TRUE(kt::FailedWith(read(zero, H5T_NATIVE_INT, nullptr, nullptr), "QVABread_region",
                               "QVAB: Failed to open object referenced", H5E_NOTFOUND, kt::QVAB_FILE));
}

TEST_F(ReadRegion, WholeDatasetPointsAndEmptySelections)
{
    size_t n = 0;
    std::vector<int> got(values.size(), -1);
    ASSERT_TRUE(kt::Succeeded(read(kt::all_ref(file, "/g1/data"), H5T_NATIVE_INT, &n, got.data())));
    EXPECT_EQ(n, values.size());
    EXPECT_EQ(got, values);

    // Points arrive in the order they were listed.
    std::vector<int> pts(3, -1);
    // Row 5, column 6 is 41, then 0, then 2 * 7 + 3 = 17. Sorted output would give 0, 17, 41.
    kt::RegionRef p = kt::points_ref(file, "/g1/data", {{5, 6}, {0, 0}, {2, 3}});
    ASSERT_TRUE(kt::Succeeded(read(p, H5T_NATIVE_INT, &n, pts.data())));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(pts, (std::vector<int>{41, 0, 17}));

    // An empty selection counts 0 and reads nothing, successfully.
    int untouched = -5;
    // n still holds 3 from the call before, so reading 0 below shows that the count was stored and
    // not skipped.
    ASSERT_TRUE(kt::Succeeded(read(kt::none_ref(file, "/g1/data"), H5T_NATIVE_INT, &n, &untouched)));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(untouched, -5);
}

TEST_F(ReadRegion, ConvertsToTheMemoryType)
{
    kt::Block a{{1, 1}, {1, 4}};
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {a});
    std::vector<double> got(4);
    ASSERT_TRUE(kt::Succeeded(read(ref, H5T_NATIVE_DOUBLE, nullptr, got.data())));
    EXPECT_EQ(got, (std::vector<double>{8, 9, 10, 11}));
}

TEST_F(ReadRegion, UnconvertibleTypeFailsAfterTheCountWasStored)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 1}}});
    // The starting 99 differs from the real count of 4, so the check at the end can tell a stored
    // count from an untouched one.
    size_t n = 99;
    char buf[64];
    hid_t str = H5Tcopy(H5T_C_S1);
    // The dataset holds ints and HDF5 has no conversion from integers to strings, so the failure
    // comes from the read itself, after the region has been counted.
    H5Tset_size(str, 4);
    EXPECT_TRUE(kt::FailedWith(read(ref, str, &n, buf), "QVABread_region",
                               "QVAB: Unable to retrieve elements", H5E_READERROR, kt::QVAB_FILE));
    EXPECT_EQ(n, 4u);
    H5Tclose(str);
}

// Reference bytes that name nothing: whatever HDF5 makes of them, one
// record and nothing left open (the named bad inputs are in
// bad_input_test.cpp).
TEST_F(ReadRegion, RandomReferenceBytesFailWithOneRecord)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(20261222);
    std::vector<kt::RegionRef> bad(16);
    for (auto &ref : bad)
        for (std::size_t i = 0; i < sizeof ref.bytes; ++i) ref.raw()[i] = static_cast<unsigned char>(rng());

    // Taken once the references exist and compared after the loop, so an identifier left open by
    // one of the 16 calls shows up.
    kt::IdSnapshot before;
    // Larger than the 42 elements of the dataset.
    int buf[1000];
    size_t n = 0;
    for (const kt::RegionRef &ref : bad) {
        kt::Outcome o = read(ref, H5T_NATIVE_INT, &n, buf);
        EXPECT_EQ(o.result, -1);
        // Must be an ASSERT, since the next line takes the first stack and there would be none to
        // take.
        ASSERT_EQ(kt::parse_stacks(o.printed).size(), 1u) << o.printed;
        EXPECT_EQ(kt::library_records(kt::parse_stacks(o.printed)[0]).size(), 1u);
    }
    EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0);
}

TEST_F(ReadRegion, CallersIdentifiersStayOpen)
{
    kt::RegionRef ref = kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 1}}});
    // A copy is used because HDF5's predefined types cannot be closed by a caller, so a call that
    // closed its type argument would go unnoticed with H5T_NATIVE_INT.
    hid_t type = H5Tcopy(H5T_NATIVE_INT);
    int buf[2];
    ASSERT_TRUE(kt::Succeeded(read(ref, type, nullptr, buf)));
    EXPECT_GT(H5Iis_valid(type), 0);
    EXPECT_GT(H5Iis_valid(file), 0);
    H5Tclose(type);
}

}  // namespace
