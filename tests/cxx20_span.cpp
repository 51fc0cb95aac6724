// The C++20 overloads of kovix.hpp: reading into a caller's span (and
// refusing one that is too short before anything is read), and lists given
// as arrays.
#include "kovix.hpp"

#include "expect.hpp"
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <span>

// A build without the overloads stops here with a clear message instead of failing at the calls
// below.
static_assert(KOVIX_HAS_SPAN, "C++20 build without std::span overloads");

namespace {

class CxxSpan : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(name);
        kt::write_dataset(file, "/d", dims, values);
        ref = kovix::region_ref(kt::block_ref(file, "/d", {block}).bytes);
    }

    kt::TempDir dir;
    // Initializers run in order of declaration: `name` needs `dir`, and `values` needs `dims`, so
    // these members cannot be reordered freely.
    std::string name = dir.path("f.h5");
    kt::H5Id file;
    std::vector<hsize_t> dims{4, 5};
    std::vector<int> values = kt::iota_values(dims);
    // Both corners are inside the block: rows 1 to 2 and columns 1 to 3 of the 4 by 5 dataset, 6
    // elements with the values 6, 7, 8, 11, 12, 13.
    kt::Block block{{1, 1}, {2, 3}};
    kovix::region_ref ref;
};

TEST_F(CxxSpan, ReadRegionIntoASpan)
{
    std::vector<int> want = kt::block_of(values, dims, block);
    std::array<int, 8> room;
    room.fill(-1);
    // The span may be longer than the region. The result is the number of elements read, 6 of 8
    // here, and the tail keeps its -1.
    EXPECT_EQ(kovix::read_region<int>(file, ref, room), 6u);
    EXPECT_EQ(std::vector<int>(room.begin(), room.begin() + 6), want);
    EXPECT_EQ(room[6], -1);

    // An exact fit, with the stored integers converted to double: the last one arrives as 13.0.
    std::array<double, 6> exact{};
    EXPECT_EQ(kovix::read_region(file, ref, std::span<double>(exact)), 6u);
    EXPECT_EQ(exact[5], static_cast<double>(want[5]));

    std::array<int, 6> as_bytes{};
    // With raw bytes the memory type has to be given, and the result still counts elements: 6, not
    // the size in bytes.
    EXPECT_EQ(kovix::read_region(file, ref, H5T_NATIVE_INT, std::as_writable_bytes(std::span(as_bytes))), 6u);
    EXPECT_EQ(std::vector<int>(as_bytes.begin(), as_bytes.end()), want);

    // Too short: refused before anything is read.
    std::array<int, 5> short_room;
    short_room.fill(-1);
    EXPECT_THROW(kovix::read_region<int>(file, ref, short_room), std::length_error);
    EXPECT_EQ(short_room[0], -1);
    // One byte less than six 4-byte integers need (24), so the limit is checked in bytes, not
    // rounded to whole elements.
    std::array<std::byte, 23> short_bytes{};
    EXPECT_THROW(kovix::read_region(file, ref, H5T_NATIVE_INT, short_bytes), std::length_error);
}

TEST_F(CxxSpan, ReadBlockIntoASpan)
{
    std::array<int, 6> room{};
    kovix::read_block<int>(name, "/d", {block.start, block.end}, room);
    EXPECT_EQ(std::vector<int>(room.begin(), room.end()), kt::block_of(values, dims, block));
    std::array<int, 5> short_room;
    // The last element is checked below: a read cut to five elements would have put 12 there.
    short_room.fill(-1);
    EXPECT_THROW(kovix::read_block<int>(name, "/d", {block.start, block.end}, short_room), std::length_error);
    EXPECT_EQ(short_room[4], -1);
}

TEST_F(CxxSpan, ListsAsArrays)
{
    const std::array<kovix::path_block, 2> blocks{{{"/d", {0, 0}, {0, 4}}, {"/d", {3, 0}, {3, 4}}}};
    std::vector<kovix::region_ref> refs = kovix::create_region_references(file, std::span(blocks));
    ASSERT_EQ(refs.size(), 2u);

    const kovix::region_ref pair[] = {refs[0], refs[1]};
    const hid_t files[] = {file.get(), file.get()};
    kovix::make_dataset(file, "/rows", H5T_NATIVE_INT, pair);
    // Takes one file for each reference. Rows 0 and 3 end up side by side as {1, 10}, with the
    // values in the same order as in /rows.
    kovix::make_dataset(file, "/columns", H5T_NATIVE_INT, files, pair, kovix::stacking::fortran);
    std::vector<int> rows = kt::block_of(values, dims, {{0, 0}, {0, 4}});
    std::vector<int> last = kt::block_of(values, dims, {{3, 0}, {3, 4}});
    rows.insert(rows.end(), last.begin(), last.end());
    EXPECT_EQ(kt::read_dataset<int>(file, "/rows"), rows);
    EXPECT_EQ(kt::dataset_dims(file, "/columns"), (std::vector<hsize_t>{1, 10}));
    EXPECT_EQ(kt::read_dataset<int>(file, "/columns"), rows);

    kt::write_dataset(file, "/bytes", {2}, std::vector<std::uint8_t>{0x0F, 0xF0}, H5T_STD_U8LE);
    kt::H5Id dset(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    // Each field is a first bit, counted from the lowest, and a length. 0x0F gives 15 then 0, and
    // 0xF0 gives 0 then 15.
    const kovix::bitfield fields[] = {{0, 4}, {4, 4}};
    EXPECT_EQ(kovix::bitfields(dset, space, fields).values(), (std::vector<int>{15, 0, 0, 15}));
}

TEST_F(CxxSpan, ReadRegionsWalksEachRegionAsASpan)
{
    // Regions of different sizes, 6 elements and all 20, so each span must have its own length.
    const kovix::region_ref refs[] = {ref, kovix::region_ref(kt::all_ref(file, "/d").bytes)};
    kovix::region_values<int> got = kovix::read_regions<int>(file, std::span(refs));
    ASSERT_EQ(got.size(), 2u);
    // A span owns nothing: `got` has to stay alive while these are used.
    std::span<const int> first = got[0], second = got[1];
    EXPECT_EQ(std::vector<int>(first.begin(), first.end()), kt::block_of(values, dims, block));
    EXPECT_EQ(std::vector<int>(second.begin(), second.end()), values);
}

}  // namespace
