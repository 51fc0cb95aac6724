// SPDX-License-Identifier: BSD-3-Clause
// QVADread_bitfield_value: field layouts against a direct computation on
// random bytes, the four selection kinds, and the refusals.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include "../src/bitfield.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

// The rule written out with 64-bit arithmetic, independently of the
// library's 32-bit form.
std::vector<int> expected_fields(const std::vector<std::uint8_t> &bytes,
                                 const std::vector<unsigned> &offsets,
                                 const std::vector<unsigned> &lengths)
{
    // The result is flat: all fields of the first byte, then all fields of the next, so field j of
    // byte i sits at i * offsets.size() + j. Every comparison in the tests relies on this order.
    std::vector<int> out;
    for (std::uint8_t b : bytes)
        for (std::size_t j = 0; j < offsets.size(); ++j) {
            // Offsets and lengths count modulo 32. A length of 32 becomes 0 and gives an empty
            // field, an offset of 33 becomes 1, and 0xFFFFFFE5 becomes 5.
            std::uint64_t shift = offsets[j] & 31u, width = lengths[j] & 31u;
            // The width is at most 31 here, so the shift stays inside 64 bits and the mask inside
            // a non-negative int. A width of 0 gives mask 0, hence the value 0.
            std::uint64_t mask = (std::uint64_t(1) << width) - 1;
            // For 0xB5 with offset 2 and length 3: 0xB5 >> 2 is 45, binary 101101, and masking
            // with 7 leaves 5. Shifting by 8 or more leaves 0, because a byte has no bits there.
            out.push_back(static_cast<int>((std::uint64_t(b) >> shift) & mask));
        }
    return out;
}

// Holds one open file with its dataset and dataspace. A test calls make() first, after which
// extract() can run without naming a dataset or a space.
class Bitfield : public testing::Test {
protected:
    // A 1-D dataset /bytes of the given bytes.
    void make(const std::vector<std::uint8_t> &values, hid_t type = H5T_STD_U8LE)
    {
        // Every call reuses the same file name, and HDF5 can keep a file open while objects inside
        // it are open. The space and the dataset are therefore released before the file, and all
        // three before it is created again.
        space.reset();
        dset.reset();
        file.reset();
        file = kt::create_file(dir.path("f.h5"));
        // Written as stored, so that bit-field types need no conversion.
        kt::write_dataset(file, "/bytes", {values.size()}, type, type, values.data());
        dset = kt::H5Id(H5Dopen2(file, "/bytes", H5P_DEFAULT));
        space = kt::H5Id(H5Dget_space(dset));
    }

    // The field count is taken from offsets, so lengths needs at least as many entries. The caller
    // must size values for the selected elements times the fields, as nothing here checks it.
    kt::Outcome extract(const std::vector<unsigned> &offsets, const std::vector<unsigned> &lengths,
                        std::vector<int> &values, hid_t space_id = 0, hid_t dset_id = 0)
    {
        // 0 (never an identifier) stands for the fixture's own.
        hid_t d = dset_id == 0 ? dset.get() : dset_id;
        // Only 0 is replaced. H5I_INVALID_HID is negative and goes through unchanged, which lets
        // the refusal cases hand in a bad identifier.
        hid_t s = space_id == 0 ? space.get() : space_id;
        int n = static_cast<int>(offsets.size());
        return kt::run_closing_all([&] {
            return QVADread_bitfield_value(d, n, offsets.data(), lengths.data(), s, values.data());
        });
    }

    // Members are destroyed in reverse order, so the directory has to be declared before the
    // identifiers: it then outlives the open file inside it.
    kt::TempDir dir;
    kt::H5Id file, dset, space;
};

TEST_F(Bitfield, LayoutsMatchTheRuleOnRandomBytes)
{
    // Fields may overlap, be empty or reach past the byte. Offset 7 with length 4 yields just bit
    // 7, as 0 or 1, and offset 40 counts as 8 and yields 0.
    struct Layout {
        const char *what;
        std::vector<unsigned> offsets, lengths;
    } layouts[] = {
        {"three fields", {0, 2, 5}, {2, 3, 3}},
        {"every bit", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"whole byte, empty, past bit 7", {0, 3, 7, 5}, {8, 0, 4, 31}},
        {"offsets of 8 and more", {8, 9, 15, 31, 31}, {8, 1, 30, 1, 31}},
        {"offsets and lengths of 32 and more", {32, 33, 36, 64, 0xFFFFFFFFu, 40},
         {8, 3, 33, 32, 2, 0xFFFFFFE5u}},
        {"one field", {4}, {4}},
        {"two fields", {1, 30}, {6, 3}},
        {"seven fields", {0, 1, 3, 6, 8, 32, 2}, {1, 2, 3, 2, 1, 8, 0}},
        {"overlapping fields", {0, 0, 1, 1, 2}, {3, 5, 7, 2, 6}},
    };
    std::vector<Layout> all(std::begin(layouts), std::end(layouts));
    // More fields than fit in one lookup row, in a pattern that covers
    // every offset and width below 40.
    Layout many{"forty fields", {}, {}};
    // 7 and 11 share no factor with 40, so over 40 steps each offset and each length from 0 to 39
    // turns up exactly once. For j = 6 the field has offset 2 and length 26.
    for (unsigned j = 0; j < 40; ++j) {
        many.offsets.push_back((j * 7) % 40);
        many.lengths.push_back((j * 11) % 40);
    }
    all.push_back(many);

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // Sizes below and above the point where the bytes are handled in bulk,
    // a whole number of 16-byte blocks among them.
    for (std::size_t size : {std::size_t(1), std::size_t(37), std::size_t(4096), std::size_t(5003)}) {
        std::vector<std::uint8_t> bytes(size);
        for (auto &b : bytes) b = static_cast<std::uint8_t>(rng());
        make(bytes);
        for (const Layout &l : all) {
            SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(size) + " bytes");
            // One extra slot at the end detects a write past the output. A field has at most 31
            // bits and is never negative, so -7 can't be mistaken for a result.
            std::vector<int> values(size * l.offsets.size() + 1, -7);
            ASSERT_TRUE(kt::Succeeded(extract(l.offsets, l.lengths, values)));
            EXPECT_EQ(values.back(), -7);
            // The guard slot has to go before the comparison, since vectors of different sizes are
            // never equal.
            values.pop_back();
            EXPECT_EQ(values, expected_fields(bytes, l.offsets, l.lengths));
        }
    }
}

// Large outputs are written with aligned streaming stores, so the values
// before the caller's first 16-byte boundary, those before its first 64-byte
// line, the seams between aligned stores and the values after the last one
// are each handled on their own: outputs just below and at the size where
// that starts, and past it with a few elements left over, written from 0 to
// 15 values past a 64-byte boundary of the caller's buffer.
TEST_F(Bitfield, LargeOutputsMatchTheRuleAtEveryAlignment)
{
    struct Layout {
        const char *what;
        std::vector<unsigned> offsets, lengths;
    } layouts[] = {
        {"one field", {3}, {4}},
        {"two fields", {0, 4}, {4, 4}},
        {"three fields", {0, 2, 5}, {2, 3, 3}},
        {"four fields", {0, 3, 5, 7}, {3, 2, 2, 1}},
        {"nine fields", {0, 1, 2, 3, 4, 5, 6, 7, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 8}},
        {"sixteen fields", {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6, 0, 4, 8, 33},
         {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 8, 7}},
        {"seventeen fields", {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6, 0, 4, 8, 33, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 8, 7, 6}},
    };
    // The one-field layout needs the most elements: streaming_bytes / sizeof(int) plus 53 in its
    // longest run. The 64 spare bytes cover that, so one dataset serves all layouts.
    const std::size_t largest = kovix::streaming_bytes / sizeof(int) + 64;
    std::vector<std::uint8_t> bytes(largest);
    std::mt19937 rng(15);
    for (auto &b : bytes) b = static_cast<std::uint8_t>(rng());
    make(bytes);

    for (const Layout &l : layouts) {
        const std::size_t n = l.offsets.size();
        // The largest number of elements whose output doesn't exceed streaming_bytes, given n ints
        // per element.
        const std::size_t at = kovix::streaming_bytes / (n * sizeof(int));
        // Computed once for all bytes. Each run selects the first elements of the dataset, so its
        // expected output is a prefix of this vector.
        const std::vector<int> all = expected_fields(bytes, l.offsets, l.lengths);
        for (std::size_t elements : {at - 1, at, at + 16 * 3 + 5}) {
            hsize_t start = 0, count = elements;
            // The selection is made on a copy, which leaves the fixture's own space selecting
            // everything.
            kt::H5Id first(H5Scopy(space));
            H5Sselect_hyperslab(first, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
            const std::size_t size = elements * n;
            for (std::size_t head = 0; head < 16; ++head) {
                SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(elements) +
                             " elements, " + std::to_string(head) + " values past a boundary");
                // The lead is 16 to 31 values, so at least 17 of the 48 extra slots remain behind
                // the output as guards.
                std::vector<int> buffer(size + 48, -7);
                std::size_t misalign =
                    reinterpret_cast<std::uintptr_t>(buffer.data()) % 64 / sizeof(int);
                // Moves the output to head values past a 64-byte boundary, wherever the vector was
                // allocated. With misalign 4 and head 3 the lead is 15 + 16 = 31, and 4 + 31 = 35
                // is two lines of 16 plus 3. The added 16 keeps guard slots in front even when no
                // shift is needed.
                std::size_t lead = (16 - misalign + head) % 16 + 16;
                int n_fields = static_cast<int>(n);
                ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
                    return QVADread_bitfield_value(dset, n_fields, l.offsets.data(),
                                                   l.lengths.data(), first, buffer.data() + lead);
                })));
                EXPECT_TRUE(std::equal(buffer.begin() + lead, buffer.begin() + lead + size,
                                       all.begin()));
                // The guards on both sides must all still be -7, which shows that nothing was
                // stored outside the output.
                EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + lead, -7),
                          static_cast<std::ptrdiff_t>(lead));
                EXPECT_EQ(std::count(buffer.begin() + lead + size, buffer.end(), -7),
                          static_cast<std::ptrdiff_t>(buffer.size() - lead - size));
            }
        }
    }
}

TEST_F(Bitfield, WorkedExamples)
{
    // The middle field of 0xF0 shows the rule: 0xF0 >> 2 is 60, binary 111100, and its low three
    // bits give 4.
    make({0xB5, 0x0F, 0xF0});
    std::vector<int> values(3 * 3);
    ASSERT_TRUE(kt::Succeeded(extract({0, 2, 5}, {2, 3, 3}, values)));
    // 0xB5 = 1011 0101, 0x0F = 0000 1111, 0xF0 = 1111 0000.
    EXPECT_EQ(values, (std::vector<int>{1, 5, 5, 3, 3, 0, 0, 4, 7}));

    // This selects on the fixture's own space, which extract() uses by default. Elements 1 and 2,
    // 0x0F and 0xF0, are read, and 0xB5 is skipped.
    hsize_t start = 1, count = 2;
    H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
    std::vector<int> halves(4);
    ASSERT_TRUE(kt::Succeeded(extract({0, 4}, {4, 4}, halves)));
    EXPECT_EQ(halves, (std::vector<int>{15, 0, 0, 15}));
}

TEST_F(Bitfield, SelectionKindsDeliverElementsInTheirOrder)
{
    std::vector<std::uint8_t> bytes{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    // A bit-field type instead of the default unsigned integer: its elements are single bytes too,
    // and they must be accepted.
    make(bytes, H5T_STD_B8LE);
    const std::vector<unsigned> offsets{0, 4}, lengths{4, 4};

    // Points in listed order.
    hsize_t points[] = {5, 1, 3};
    kt::H5Id pts(H5Scopy(space));
    // Points 5, 1 and 3 must deliver 0x65, 0x21, 0x43. The list is deliberately not ascending, so
    // a read in file order would give 0x21 first and fail.
    H5Sselect_elements(pts, H5S_SELECT_SET, 3, points);
    std::vector<int> values(6);
    ASSERT_TRUE(kt::Succeeded(extract(offsets, lengths, values, pts)));
    EXPECT_EQ(values, expected_fields({0x65, 0x21, 0x43}, offsets, lengths));

    // The whole dataset.
    values.assign(16, -7);
    ASSERT_TRUE(kt::Succeeded(extract(offsets, lengths, values)));
    EXPECT_EQ(values, expected_fields(bytes, offsets, lengths));

    // Nothing selected: success, nothing stored.
    kt::H5Id none(H5Scopy(space));
    H5Sselect_none(none);
    values.assign(4, -7);
    ASSERT_TRUE(kt::Succeeded(extract(offsets, lengths, values, none)));
    EXPECT_EQ(values, std::vector<int>(4, -7));

    // No fields: success, nothing stored.
    for (int n : {0, -3}) {
        // Called directly because extract() derives the count from the offsets and couldn't pass 0
        // or -3 along with filled arrays. A negative count is treated like 0.
        kt::Outcome o = kt::run_closing_all([&] {
            return QVADread_bitfield_value(dset, n, offsets.data(), lengths.data(), space,
                                           values.data());
        });
        EXPECT_TRUE(kt::Succeeded(o));
        EXPECT_EQ(values, std::vector<int>(4, -7));
    }
}

TEST_F(Bitfield, RegionOfAReferenceIsReadInRowMajorOrder)
{
    file = kt::create_file(dir.path("f.h5"));
    std::vector<std::uint8_t> grid(4 * 5);
    // The values run from 7 to 254 in steps of 13, so no two cells are equal and a cell taken from
    // the wrong place shows up.
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<std::uint8_t>(13 * i + 7);
    kt::write_dataset(file, "/grid", {4, 5}, grid);
    // The block spans rows 1 to 2 and columns 2 to 4: 6 elements, or 12 values with two fields.
    // Its first cell has index 7 and holds 98, which gives 1 for bits 1 to 3 and 1 for bits 6 to
    // 7.
    kt::RegionRef ref = kt::block_ref(file, "/grid", {{{1, 2}, {2, 4}}});
    kt::H5Id d(H5Rdereference2(file, H5P_DEFAULT, H5R_DATASET_REGION, ref));
    kt::H5Id region(H5Rget_region(d, H5R_DATASET_REGION, ref));

    const std::vector<unsigned> offsets{1, 6}, lengths{3, 2};
    std::vector<int> values(12, -7);
    ASSERT_TRUE(kt::Succeeded(extract(offsets, lengths, values, region, d)));
    std::vector<std::uint8_t> block = kt::block_of(grid, {4, 5}, {{1, 2}, {2, 4}});
    EXPECT_EQ(values, expected_fields(block, offsets, lengths));
    // The caller keeps ownership: the dataset and the region must still be open after the call.
    EXPECT_GT(H5Iis_valid(d), 0);
    EXPECT_GT(H5Iis_valid(region), 0);
}

TEST_F(Bitfield, RefusalsLeaveValuesUntouchedAndCallersIdsOpen)
{
    make({1, 2, 3, 4});
    kt::H5Id wide_file = kt::create_file(dir.path("wide.h5"));
    kt::write_dataset(wide_file, "/shorts", {4}, std::vector<std::uint16_t>{1, 2, 3, 4});
    kt::H5Id wide(H5Dopen2(wide_file, "/shorts", H5P_DEFAULT));
    kt::H5Id outside(H5Scopy(space));
    hsize_t last = 3, two = 2;
    // Selects elements 3 and 4 of a dataset whose last index is 3. HDF5 accepts such a selection
    // when it is made, so the failure comes only with the read.
    H5Sselect_hyperslab(outside, H5S_SELECT_SET, &last, nullptr, &two, nullptr);

    // Each case spoils one argument and keeps the other usable, so the expected message and minor
    // code belong to that argument. The wide dataset also has 4 elements, so the space fits it and
    // only the element size is wrong.
    struct Case {
        const char *what;
        hid_t dset, space;
        const char *message;
        hid_t minor;
    } cases[] = {
        {"wider elements", wide, space, "QVAD: Dataset elements are not single bytes", H5E_BADTYPE},
        {"invalid space", dset, H5I_INVALID_HID, "QVAD: Failed to find selection type",
         H5E_BADSELECT},
        {"space that is a datatype", dset, H5T_NATIVE_INT, "QVAD: Failed to find selection type",
         H5E_BADSELECT},
        {"invalid dataset", H5I_INVALID_HID, space, "QVAD: Unable to determine datatype of dataset",
         H5E_CANTGET},
        {"selection past the extent", dset, outside, "QVAD: Unable to read region data",
         H5E_READERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> values(16, -7);
        kt::Outcome o = extract({0, 4}, {4, 4}, values, c.space, c.dset);
        EXPECT_TRUE(kt::FailedWith(o, "QVADread_bitfield_value", c.message, c.minor, kt::QVAD_FILE));
        EXPECT_EQ(values, std::vector<int>(16, -7));
    }
    EXPECT_GT(H5Iis_valid(wide), 0);
    EXPECT_GT(H5Iis_valid(space), 0);

    const unsigned field[] = {0};
    std::vector<int> values(4, -7);
    // Each pass leaves out one array: offsets, then lengths, then values. The count is 1, so all
    // three are needed, and the same message is expected whichever is null.
    for (int missing = 0; missing < 3; ++missing) {
        kt::Outcome o = kt::run_closing_all([&] {
            return QVADread_bitfield_value(dset, 1, missing == 0 ? nullptr : field,
                                           missing == 1 ? nullptr : field, space,
                                           missing == 2 ? nullptr : values.data());
        });
        EXPECT_TRUE(kt::FailedWith(o, "QVADread_bitfield_value",
                                   "QVAD: No field or value arrays given", H5E_BADVALUE,
                                   kt::QVAD_FILE));
    }
    EXPECT_EQ(values, std::vector<int>(4, -7));
}

}  // namespace
