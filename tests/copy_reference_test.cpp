// QVABcopy_reference: the data land in the destination block whatever its
// shape and the new reference selects exactly that block. Its bad inputs are
// in bad_input_test.cpp.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>


namespace {

class CopyReference : public testing::Test {
protected:
    void SetUp() override
    {
        src = kt::create_file(dir.path("src.h5"));
        values = kt::iota_values(dims, 7);
        kt::write_dataset(src, "/s/data", dims, values);
        block = kt::block_ref(src, "/s/data", {two_by_three});
        make_destination();
    }

    // A fresh destination file of datasets full of -1 and a group.
    void make_destination()
    {
        kt::H5Id dst = kt::create_file(dst_name());
        kt::write_dataset(dst, "/d/grid", {4, 5}, std::vector<int>(20, -1));
        kt::write_dataset(dst, "/line", {10}, std::vector<int>(10, -1));
        // The new group's identifier is closed at once, as an open object would keep the HDF5 file
        // open beyond its own identifier.
        H5Gclose(H5Gcreate2(dst, "/grp", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    }

    std::string dst_name() const { return dir.path("dst.h5"); }

    // Copies into the fresh destination file unless file_name names another. The name is kept in a
    // local string, so that the pointer passed on stays valid during the call.
    kt::Outcome copy(const kt::RegionRef &ref, const char *path, const hsize_t *corners,
                     kt::RegionRef &out, const char *file_name = nullptr)
    {
        std::string name = dst_name();
        return kt::run_closing_all([&] {
            return QVABcopy_reference(src, ref, file_name ? file_name : name.c_str(), path, corners,
                                      out.out());
        });
    }

    kt::TempDir dir;
    kt::H5Id src;
    std::vector<hsize_t> dims{5, 6};
    std::vector<int> values;
    kt::Block two_by_three{{1, 2}, {2, 4}};
    kt::RegionRef block;
};

// The contents of a dataset of `dims` full of -1 after `source` was laid
// into `dest` in row-major order of the block.
std::vector<int> laid_into(const std::vector<hsize_t> &dims, const kt::Block &dest,
                           const std::vector<int> &source)
{
    // Finds the block's positions with block_of itself: a dataset whose elements hold their own
    // flat index is cut by the block, and what comes out are the indices to fill. For dims {4, 5}
    // and the block {0, 0} to {2, 1} these are 0, 1, 5, 6, 10, 11, which take source[0] to
    // source[5] in turn.
    hsize_t n = 1;
    for (hsize_t d : dims) n *= d;
    std::vector<int> all(n);
    for (hsize_t i = 0; i < n; ++i) all[i] = static_cast<int>(i);
    std::vector<int> positions = kt::block_of(all, dims, dest);
    std::vector<int> out(n, -1);
    // The checked at() throws when the source has fewer elements than the block, so a mismatched
    // case cannot pass unnoticed.
    for (std::size_t k = 0; k < positions.size(); ++k) out[positions[k]] = source.at(k);
    return out;
}

TEST_F(CopyReference, FillsTheBlockAndReferencesExactlyIt)
{
    struct Case {
        const char *path;
        std::vector<hsize_t> dims;
        kt::Block dest;
    };
    const std::vector<int> source = kt::block_of(values, dims, two_by_three);
    // Each destination block holds six elements, as many as the 2 x 3 source: 3 x 2, 2 x 3, and 3
    // to 8 on the line. Only the count has to agree, not the shape or the rank.
    for (const Case &c : {Case{"/d/grid", {4, 5}, {{0, 0}, {2, 1}}},  // 3 x 2
                          Case{"/d/grid", {4, 5}, {{2, 1}, {3, 3}}},  // same shape
                          Case{"/line", {10}, {{3}, {8}}}}) {         // another rank
        SCOPED_TRACE(c.path);
        // Two cases write into /d/grid, and each expects -1 outside its own block, so the file is
        // made anew every time.
        make_destination();
        // Joins the starts and the inclusive ends into one list, as the C function takes them: {0,
        // 0, 2, 1} for the first case.
        std::vector<hsize_t> corners = c.dest.start;
        corners.insert(corners.end(), c.dest.end.begin(), c.dest.end.end());
        kt::RegionRef made;
        ASSERT_TRUE(kt::Succeeded(copy(block, c.path, corners.data(), made)));

        kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(dst, c.path), laid_into(c.dims, c.dest, source));

        kt::RegionTarget target = kt::region_target(dst, made);
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.selection, H5S_SEL_HYPERSLABS);
        ASSERT_EQ(target.blocks.size(), 1u);
        EXPECT_EQ(target.blocks[0].start, c.dest.start);
        EXPECT_EQ(target.blocks[0].end, c.dest.end);

        // Reading through the new reference must return the source's values in their order,
        // although the block may have another shape.
        std::vector<int> back(source.size(), 0);
        ASSERT_TRUE(kt::Succeeded(kt::run(
            [&] { return QVABread_region(dst, made, H5T_NATIVE_INT, nullptr, back.data()); })));
        EXPECT_EQ(back, source);
    }
}

TEST_F(CopyReference, CopiesOnlyTheFirstBlockOfTheSource)
{
    // Both blocks have three elements, and so has the destination, 0 to 2. The values tell which
    // block was copied, and the count of 3 shows that the second was not added.
    kt::Block first{{0, 0}, {0, 2}}, second{{4, 3}, {4, 5}};
    kt::RegionRef two = kt::block_ref(src, "/s/data", {first, second});
    hsize_t corners[] = {0, 2};
    kt::RegionRef made;
    ASSERT_TRUE(kt::Succeeded(copy(two, "/line", corners, made)));

    kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(dst, "/line"),
              laid_into({10}, {{0}, {2}}, kt::block_of(values, dims, first)));
    kt::RegionTarget target = kt::region_target(dst, made);
    EXPECT_EQ(target.elements, 3);
    EXPECT_EQ(target.blocks.size(), 1u);
}

// Without a place for the new reference the data are written, then the
// reference cannot be made (the bad inputs that change nothing are in
// bad_input_test.cpp).
TEST_F(CopyReference, WithoutRoomForTheReferenceTheDataAreWrittenFirst)
{
    // Rows 0 to 1 and columns 0 to 2, a valid 2 x 3 block, so the missing place for the reference
    // is the only thing wrong with the call.
    const hsize_t six[] = {0, 0, 1, 2};
    std::string name = dst_name();
    EXPECT_TRUE(kt::FailedWith(
        kt::run_closing_all(
            [&] { return QVABcopy_reference(src, block, name.c_str(), "/d/grid", six, nullptr); }),
        "QVABcopy_reference", "QVAB: Failed to create region reference to dataset", H5E_CANTCREATE,
        kt::QVAB_FILE));
    // The call reported failure, yet the block is filled: a caller cannot take an error from this
    // function to mean that the destination is unchanged.
    kt::H5Id dst = kt::open_file(name, H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(dst, "/d/grid"),
              laid_into({4, 5}, {{0, 0}, {1, 2}}, kt::block_of(values, dims, two_by_three)));
}

}  // namespace
