// kovix_read_regions: the count and data calls against plain HDF5 reads of
// each reference, every kind of region, references of several files, and
// failures at one reference or for want of room.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// What reading `ref` one at a time with plain HDF5 gives.
std::vector<int> plain_read(hid_t file, const kt::RegionRef &ref)
{
    // Dereferencing gives the dataset and the region call gives its dataspace with the selection
    // already made. Both come from the same reference, so the file space always fits the dataset.
    kt::H5Id dset(H5Rdereference1(file, H5R_DATASET_REGION, ref));
    kt::H5Id space(H5Rget_region(dset, H5R_DATASET_REGION, ref));
    std::vector<int> out(static_cast<std::size_t>(H5Sget_select_npoints(space)));
    hsize_t n = out.size();
    // A flat memory space with as many elements as are selected, because H5Dread needs equal
    // counts on both sides. For an empty selection n is 0 and so is the size of the result.
    kt::H5Id mem(H5Screate_simple(1, &n, nullptr));
    EXPECT_GE(H5Dread(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, out.data()), 0);
    return out;
}

// Two files are open in each test, and both hold a /grid with different values, so a read that
// went to the wrong file would show in the data. Tests collect references, and expect_plain()
// compares the library's count and data calls with plain_read() on the same references.
// Identifiers are counted from the end of SetUp to TearDown, so a test must release what it opens
// itself before its body ends.
class ReadRegions : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        other = kt::create_file(dir.path("other.h5"));
        // The value ranges do not overlap: 0 to 41 here, 1000 to 1023 in the cube and 500 to 541
        // in the other file's /grid. A wrong element thus tells where it came from.
        kt::write_dataset(file, "/grid", {6, 7}, kt::iota_values({6, 7}));
        kt::write_dataset(file, "/g/cube", {2, 3, 4}, kt::iota_values({2, 3, 4}, 1000));
        kt::write_dataset(other, "/grid", {6, 7}, kt::iota_values({6, 7}, 500));
        // Text that no integer type converts from: its read fails.
        hid_t text = H5Tcopy(H5T_C_S1);
        // Four characters for each element, so the 12 letters below fill the three elements
        // exactly.
        H5Tset_size(text, 4);
        kt::write_dataset(file, "/text", {3}, text, text, "abcdefghijkl");
        H5Tclose(text);
        // Comes last, so that the two files the fixture keeps open count as already there.
        before = kt::IdSnapshot();
    }
    void TearDown() override { EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0); }

    // The number of references is taken from the vector, and room is counted in elements, not
    // bytes.
    kt::Outcome read(hid_t loc, const std::vector<kt::RegionRef> &refs, size_t *counts,
                     size_t room, int *buf)
    {
        return kt::run([&] {
            return kovix_read_regions(loc, refs.size(), kt::ref_array(refs), H5T_NATIVE_INT,
                                      counts, room, buf);
        });
    }

    // The count call, then the data call into a buffer of exactly the sum,
    // each checked against plain reads.
    void expect_plain(hid_t loc, const std::vector<kt::RegionRef> &refs)
    {
        // 99 marks a count that was not stored; no region read through this helper has 99
        // elements.
        std::vector<size_t> counts(refs.size(), 99);
        // A null buffer with no room makes this the count call. It has to succeed before the
        // counts can size the buffer.
        ASSERT_TRUE(kt::Succeeded(read(loc, refs, counts.data(), 0, nullptr)));
        std::vector<int> want;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            std::vector<int> one = plain_read(loc, refs[i]);
            EXPECT_EQ(counts[i], one.size()) << i;
            want.insert(want.end(), one.begin(), one.end());
        }
        std::size_t total = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
        // One element more than the call is told about: room is passed as total, so the last -1
        // must survive.
        std::vector<int> got(total + 1, -1);
        std::vector<size_t> again(refs.size(), 99);
        ASSERT_TRUE(kt::Succeeded(read(loc, refs, again.data(), total, got.data())));
        EXPECT_EQ(again, counts);
        EXPECT_EQ(got.back(), -1) << "written past the regions";
        // The guard element goes before the comparison, since want holds only the regions'
        // elements.
        got.pop_back();
        EXPECT_EQ(got, want);
    }

    kt::TempDir dir;
    // Declared after dir, so both files are closed before the directory goes.
    kt::H5Id file, other;
    kt::IdSnapshot before;
};

TEST_F(ReadRegions, EveryKindOfRegionOfSeveralDatasets)
{
    // The counts are 12, 3, 42, 0, 12 and 7, or 76 in all. The empty region sits in the middle, so
    // the one after it must start at the same offset, 57. The two datasets also alternate, and
    // differ in rank.
    std::vector<kt::RegionRef> refs{
        kt::block_ref(file, "/grid", {{{0, 0}, {1, 2}}, {{3, 4}, {4, 6}}}),
        kt::points_ref(file, "/g/cube", {{1, 2, 3}, {0, 0, 0}, {1, 0, 2}}),
        kt::all_ref(file, "/grid"),
        kt::none_ref(file, "/g/cube"),
        kt::block_ref(file, "/g/cube", {{{0, 1, 1}, {1, 2, 3}}}),
        kt::block_ref(file, "/grid", {{{5, 0}, {5, 6}}}),
    };
    expect_plain(file, refs);
}

TEST_F(ReadRegions, ReferencesOfSeveralFiles)
{
    // Each file's references through that file, in one call each, and the
    // same dataset path in both reads each file's own data.
    std::vector<kt::RegionRef> mine{kt::block_ref(file, "/grid", {{{1, 1}, {2, 3}}}),
                                    kt::points_ref(file, "/grid", {{0, 6}})};
    // The block is the same as in mine, but its values are 508 to 510 and 515 to 517 instead of 8
    // to 10 and 15 to 17.
    std::vector<kt::RegionRef> theirs{kt::block_ref(other, "/grid", {{{1, 1}, {2, 3}}}),
                                      kt::all_ref(other, "/grid")};
    expect_plain(file, mine);
    expect_plain(other, theirs);
    // An object of the file stands for it.
    kt::H5Id group(H5Gopen2(file, "/g", H5P_DEFAULT));
    // The group /g does not contain /grid, so the group serves only to name the file.
    expect_plain(group, mine);
}

TEST_F(ReadRegions, FailureAtAMiddleReference)
{
    // The regions have 3, 1, 2 and 4 elements, so in the buffer of 10 they start at 0, 3, 4 and 6.
    // The reference at index 2 is the one that cannot be converted.
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/grid", {{{0, 0}, {0, 2}}}),
                                    kt::points_ref(file, "/g/cube", {{1, 1, 1}}),
                                    kt::block_ref(file, "/text", {{{0}, {1}}}),
                                    kt::block_ref(file, "/grid", {{{2, 0}, {2, 3}}})};
    std::vector<size_t> counts(4, 99);
    std::vector<int> got(10, -1);
    EXPECT_TRUE(kt::FailedWith(read(file, refs, counts.data(), got.size(), got.data()),
                               "kovix_read_regions",
                               "QVAB: Unable to retrieve elements (reference 2)", H5E_READERROR,
                               kt::QVAB_FILE));
    // All four counts are there although the data call failed, including that of the reference
    // after the failing one.
    EXPECT_EQ(counts, (std::vector<size_t>{3, 1, 2, 4}));
    // Elements 0 to 3 belong to the two regions read before the failure. Elements 4 and 5 belong
    // to the failed one and are left unchecked; from 6 on nothing may be written.
    std::vector<int> head(got.begin(), got.begin() + 4);
    std::vector<int> want = plain_read(file, refs[0]);
    want.push_back(plain_read(file, refs[1])[0]);
    EXPECT_EQ(head, want);
    EXPECT_EQ(std::vector<int>(got.begin() + 6, got.end()), std::vector<int>(4, -1))
        << "written past the failed reference";

    // A reference that names nothing fails in the count call, at its index.
    refs[2] = kt::RegionRef{};
    // With no buffer nothing is read as data, so the failure comes from resolving the reference,
    // and has another text and error code than the one above.
    EXPECT_TRUE(kt::FailedWith(read(file, refs, counts.data(), 0, nullptr), "kovix_read_regions",
                               "QVAB: Retrieving dataspace referenced failed (reference 2)",
                               H5E_CANTGET, kt::QVAB_FILE));
}

TEST_F(ReadRegions, ManyDatasetsInTurn)
{
    // More datasets than the call keeps open, met in turn, and more
    // references than it keeps the regions of.
    std::vector<kt::RegionRef> refs;
    // Dataset k holds 10 * k to 10 * k + 2, so each value names its dataset and its element.
    for (int k = 0; k < 20; ++k)
        kt::write_dataset(file, "/many/d" + std::to_string(k), {3}, kt::iota_values({3}, 10 * k));
    // 20 and 3 have no common factor, so the pairs of dataset and element repeat only after 60
    // references. The last one, n = 1099, is element 1 of d19 and reads 191.
    for (int n = 0; n < 1100; ++n)
        refs.push_back(kt::points_ref(file, "/many/d" + std::to_string(n % 20), {{hsize_t(n % 3)}}));
    // Taken again after the setup above, so that TearDown counts only what the calls under test
    // leave open.
    before = kt::IdSnapshot();
    expect_plain(file, refs);
}

TEST_F(ReadRegions, TooSmallABufferIsRefusedBeforeAnythingIsWritten)
{
    // The block has 4 elements and the cube 2 * 3 * 4 = 24, so 28 are needed and a room of 27 is
    // one short. The buffer really has 28, so a call that ignored room would show as changed
    // elements, not as a write out of bounds.
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/grid", {{{0, 0}, {1, 1}}}),
                                    kt::all_ref(file, "/g/cube")};
    std::vector<size_t> counts(2, 99);
    std::vector<int> got(28, -1);
    EXPECT_TRUE(kt::FailedWith(read(file, refs, counts.data(), 27, got.data()), "kovix_read_regions",
                               "QVAB: The regions hold more elements than the buffer has room for",
                               H5E_NOSPACE, kt::QVAB_FILE));
    // The counts are stored even though the call is refused, so a caller can learn the room it
    // needs from them.
    EXPECT_EQ(counts, (std::vector<size_t>{4, 24}));
    EXPECT_EQ(got, std::vector<int>(28, -1));
    // Without counts the check is the same.
    EXPECT_TRUE(kt::FailedWith(read(file, refs, nullptr, 27, got.data()), "kovix_read_regions",
                               "QVAB: The regions hold more elements than the buffer has room for",
                               H5E_NOSPACE, kt::QVAB_FILE));
    EXPECT_EQ(got, std::vector<int>(28, -1));
    // Exactly enough room, and no counts wanted.
    ASSERT_TRUE(kt::Succeeded(read(file, refs, nullptr, 28, got.data())));
    // The last element is the cube's last, 1000 + 23.
    EXPECT_EQ(got[27], 1023);
}

TEST_F(ReadRegions, MissingArgumentsAndNoReferences)
{
    // The reference is good, so the refusal can only come from the missing outputs.
    std::vector<kt::RegionRef> refs{kt::all_ref(file, "/grid")};
    EXPECT_TRUE(kt::FailedWith(read(file, refs, nullptr, 0, nullptr), "kovix_read_regions",
                               "QVAB: Neither counts nor a buffer given", H5E_BADVALUE,
                               kt::QVAB_FILE));
    size_t n = 0;
    // Calls the function directly, because read() would pass a real array and here the array must
    // be null while the number says 1.
    EXPECT_TRUE(kt::FailedWith(kt::run([&] {
                                   return kovix_read_regions(file, 1, nullptr, H5T_NATIVE_INT, &n,
                                                             0, nullptr);
                               }),
                               "kovix_read_regions", "QVAB: No references given", H5E_BADVALUE,
                               kt::QVAB_FILE));
    int untouched = -5;
    // With zero references neither the null array nor the null counts is an error, and nothing is
    // written.
    EXPECT_TRUE(kt::Succeeded(kt::run(
        [&] { return kovix_read_regions(file, 0, nullptr, H5T_NATIVE_INT, nullptr, 0, &untouched); })));
    EXPECT_EQ(untouched, -5);
}

}  // namespace
