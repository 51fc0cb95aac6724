// SPDX-License-Identifier: BSD-3-Clause
// QVABcopy_region: creating a missing destination (parent groups, shape,
// stored type) and writing into an existing one through its corners; the
// bindings' entry points of both reference copies. Its bad inputs are in
// bad_input_test.cpp.
#include "kovix.h"
#include "kovix/bindings.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// Each test starts with a fresh source file held open in src and a destination file that is closed
// again. The library is handed the destination by name, so the tests reopen it read-only
// afterwards to look at the result.
class CopyRegion : public testing::Test {
protected:
    void SetUp() override
    {
        src = kt::create_file(dir.path("src.h5"));
        values = kt::iota_values(dims, 100);
        // Stored big-endian, so that a created destination shows whether it
        // got the stored type or the native one.
        kt::write_dataset(src, "/g/data", dims, values, H5T_STD_I32BE);
        kt::write_dataset(src, "/g/short", {4}, std::vector<std::int16_t>{1, 2, 3, 4});
        // Both corners are inclusive: rows 2 to 3 and columns 3 to 5, hence a 2 x 3 block of six
        // elements. Destination blocks in the tests below are sized against that six.
        block = kt::block_ref(src, "/g/data", {two_by_three});
        make_destination();
    }

    // A fresh destination file: two datasets full of -1 and a group.
    void make_destination()
    {
        // The handle is local, so it is gone before the library opens the file by name. Tests call
        // this again in their loops, which relies on create_file replacing a file of the same
        // name.
        kt::H5Id dst = kt::create_file(dst_name());
        kt::write_dataset(dst, "/grid", {4, 6}, std::vector<int>(24, -1));
        // Stored as double while the sources are integers, so a copy into /line also needs a type
        // conversion.
        kt::write_dataset(dst, "/line", {20}, std::vector<double>(20, -1));
        H5Gclose(H5Gcreate2(dst, "/grp", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    }

    std::string dst_name() const { return dir.path("dst.h5"); }

    // A null file_name stands for the usual destination, so a null name cannot reach the library
    // through this helper. An empty string is not null and is passed on as it is.
    kt::Outcome copy(const kt::RegionRef &ref, const char *path, const hsize_t *corners,
                     const char *file_name = nullptr)
    {
        // dst_name() returns a temporary; the named copy keeps the characters behind c_str() alive
        // until the call inside the lambda is over.
        std::string name = dst_name();
        return kt::run_closing_all([&] {
            return QVABcopy_region(src, ref, file_name ? file_name : name.c_str(), path, corners);
        });
    }

    // Members are destroyed in reverse order, so the directory must stay declared before src: the
    // file handle then goes first and the directory last.
    kt::TempDir dir;
    kt::H5Id src;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
    kt::Block two_by_three{{2, 3}, {3, 5}};
    kt::RegionRef block;
};

TEST_F(CopyRegion, CreatesMissingDestinationWithSourceShapeAndStoredType)
{
    struct Case {
        const char *path;
        const char *first_link;  // the one new link of the root group
    };
    // The paths cover two missing parents, a name directly below the root, and a name without a
    // leading slash. In the first case g2 and data lie below g1, so the root still gains a single
    // link.
    for (Case c : {Case{"/g1/g2/data", "g1"}, Case{"/data", "data"}, Case{"plain", "plain"}}) {
        SCOPED_TRACE(c.path);
        make_destination();
        // No corners: they are not read when the destination is created, and
        // the failed probe for the dataset is not reported.
        ASSERT_TRUE(kt::Succeeded(copy(block, c.path, nullptr)));

        kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
        EXPECT_EQ(kt::dataset_dims(dst, c.path), (std::vector<hsize_t>{2, 3}));
        // Reading as int converts from whatever type is stored, so equal values say nothing about
        // byte order. That is why the stored type is compared separately below.
        EXPECT_EQ(kt::read_dataset<int>(dst, c.path), kt::block_of(values, dims, two_by_three));
        kt::H5Id dset(H5Dopen2(dst, c.path, H5P_DEFAULT));
        kt::H5Id type(H5Dget_type(dset));
        // H5Tequal returns a negative value on failure and 0 for different types, so only a result
        // above 0 means equal.
        EXPECT_GT(H5Tequal(type, H5T_STD_I32BE), 0);

        H5G_info_t root;
        ASSERT_GE(H5Gget_info(dst, &root), 0);
        EXPECT_EQ(root.nlinks, 4u);  // grid, line, grp and the new one
        EXPECT_TRUE(kt::exists(dst, c.first_link));
    }
}

TEST_F(CopyRegion, WritesIntoTheGivenBlockOfAnExistingDestination)
{
    struct Case {
        const char *path;
        std::vector<hsize_t> dims;
        std::vector<hsize_t> corners;
    };
    const std::vector<int> source = kt::block_of(values, dims, two_by_three);
    // Corners list the start coordinates and then the opposite, inclusive ones. {1, 2, 2, 4} is
    // rows 1 to 2 by columns 2 to 4, and {10, 15} is a run of six. The second shows that source
    // and destination need the same element count, not the same shape.
    for (const Case &c : {Case{"/grid", {4, 6}, {1, 2, 2, 4}}, Case{"/line", {20}, {10, 15}}}) {
        SCOPED_TRACE(c.path);
        make_destination();
        ASSERT_TRUE(kt::Succeeded(copy(block, c.path, c.corners.data())));

        // Expected: -1 everywhere but the block, which holds the source
        // values in row-major order of the block.
        std::size_t rank = c.dims.size();
        std::vector<double> want;
        // Advances only for cells inside the block. In /grid, cell (1, 2) at index 8 takes source
        // value 0, and cell (2, 2) at index 14 takes value 3. A block of more than six cells would
        // make at() throw.
        std::size_t next = 0;
        for (hsize_t i = 0; i < c.dims[0]; ++i)
            for (hsize_t j = 0; j < (rank == 2 ? c.dims[1] : 1); ++j) {
                bool inside = rank == 2 ? i >= c.corners[0] && i <= c.corners[2] &&
                                              j >= c.corners[1] && j <= c.corners[3]
                                        : i >= c.corners[0] && i <= c.corners[1];
                want.push_back(inside ? source.at(next++) : -1);
            }
        kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<double>(dst, c.path), want);
    }
}

// The destination is not remade between the two calls, because the second one depends on the
// dataset left by the first. It therefore has to give corners, which the first call could omit.
TEST_F(CopyRegion, SecondCallWritesIntoTheDatasetTheFirstCreated)
{
    ASSERT_TRUE(kt::Succeeded(copy(block, "/out/copy", nullptr)));
    kt::Block row{{5, 0}, {5, 2}};
    // Row 1, columns 0 to 2 of the 2 x 3 copy: three elements, as many as the source row holds.
    hsize_t second_row[] = {1, 0, 1, 2};
    ASSERT_TRUE(kt::Succeeded(copy(kt::block_ref(src, "/g/data", {row}), "/out/copy", second_row)));

    std::vector<int> want = kt::block_of(values, dims, two_by_three);
    std::vector<int> last = kt::block_of(values, dims, row);
    // The copy is three columns wide, so in row-major order its second row starts at index 3.
    // Indexes 0 to 2 must keep the values of the first call.
    std::copy(last.begin(), last.end(), want.begin() + 3);
    kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(dst, "/out/copy"), want);
}

TEST_F(CopyRegion, ConvertsThroughTheSourcesNativeType)
{
    // Elements 1 to 3 of {1, 2, 3, 4}, that is 2, 3 and 4, go from 16-bit integers to doubles.
    kt::RegionRef shorts = kt::block_ref(src, "/g/short", {{{1}, {3}}});
    hsize_t corners[] = {0, 2};
    ASSERT_TRUE(kt::Succeeded(copy(shorts, "/line", corners)));
    kt::H5Id dst = kt::open_file(dst_name(), H5F_ACC_RDONLY);
    std::vector<double> got = kt::read_dataset<double>(dst, "/line");
    // The fourth element lies just past the block 0 to 2, so its -1 shows that the write stopped
    // where it should.
    EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 4),
              (std::vector<double>{2, 3, 4, -1}));
}

// The bindings' entry points of QVABcopy_region and QVABcopy_reference: a
// corner list of another length than an existing destination's rank needs
// stops the call before anything is written, with the rank and no record;
// one of the right length, or any list for a destination that is created,
// copies as the counterpart does.
TEST_F(CopyRegion, BindingsEntryPointsCheckTheListsLength)
{
    const hsize_t corners[] = {1, 2, 2, 4, 99, 99};
    const std::string name = dst_name();
    hdset_reg_ref_t made;
    using Entry = std::function<herr_t(const char *path, std::size_t length, int *rank)>;
    struct Named {
        const char *label;
        Entry call;
    };
    const Named entries[] = {
        {"kovix__copy_ref_region",
         [&](const char *path, std::size_t length, int *rank) {
             return kovix__copy_ref_region(src, block, name.c_str(), path, corners, length, rank);
         }},
        {"kovix__copy_reference",
         [&](const char *path, std::size_t length, int *rank) {
             return kovix__copy_reference(src, block, name.c_str(), path, corners, length, &made, rank);
         }},
    };
    struct Refused {
        const char *path;
        std::size_t length;
        int rank;
    };
    for (const Named &e : entries) {
        SCOPED_TRACE(e.label);
        for (Refused c : {Refused{"/grid", 2, 2}, Refused{"/grid", 6, 2}, Refused{"/grid", 0, 2},
                          Refused{"/line", 4, 1}}) {
            SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
            make_destination();
            kt::Snapshot before = kt::snapshot_file(name);
            int rank = -1;
            kt::Outcome o = kt::run_closing_all([&] { return e.call(c.path, c.length, &rank); });
            EXPECT_EQ(o.result, 2);
            EXPECT_EQ(o.printed, "");
            EXPECT_EQ(rank, c.rank);
            EXPECT_TRUE(kt::changed(before, kt::snapshot_file(name)).empty());
        }

        make_destination();
        int rank = -1;
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] { return e.call("/grid", 4, &rank); })));
        EXPECT_EQ(rank, -1);
        kt::H5Id dst = kt::open_file(name, H5F_ACC_RDONLY);
        std::vector<int> want(24, -1);
        const std::vector<int> source = kt::block_of(values, dims, two_by_three);
        for (std::size_t k = 0; k < source.size(); ++k) want[(1 + k / 3) * 6 + 2 + k % 3] = source[k];
        EXPECT_EQ(kt::read_dataset<int>(dst, "/grid"), want);
    }

    // A destination that is created reads no corner, whatever the length.
    make_destination();
    int rank = -1;
    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] { return entries[0].call("/new", 6, &rank); })));
    EXPECT_EQ(rank, -1);
    EXPECT_EQ(kt::dataset_dims(kt::open_file(name, H5F_ACC_RDONLY), "/new"), (std::vector<hsize_t>{2, 3}));

    // Failures are the counterparts' own.
    const std::string absent = dir.path("absent.h5");
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return kovix__copy_ref_region(src, block, absent.c_str(), "/grid", corners, 4,
                                                                 &rank);
                               }),
                               "QVABcopy_region", "QVAB: Failed to open file", H5E_CANTOPENFILE, kt::QVAB_FILE));
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return kovix__copy_reference(src, block, name.c_str(), "/none", corners, 4,
                                                                &made, &rank);
                               }),
                               "QVABcopy_reference", "QVAB: Failed to open dataset", H5E_CANTOPENOBJ,
                               kt::QVAB_FILE));
    EXPECT_EQ(rank, -1);
}

}  // namespace
