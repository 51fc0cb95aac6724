// QVABmake_dataset and QVABmake_dataset_FORTRAN: regions stacked along the
// first or the last dimension, the destination and its parent groups, and
// the failures after the destination exists (those before it are among the
// bad inputs of bad_input_test.cpp). Expected contents are computed here
// from the fixtures' values.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using MakeFn = herr_t (*)(hid_t, const char *, hid_t, size_t, const hid_t *, const hdset_reg_ref_t *);

struct Variant {
    const char *name;
    MakeFn fn;
    bool stack_last;
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

const Variant C_ORDER{"QVABmake_dataset", QVABmake_dataset, false};
const Variant FORTRAN_ORDER{"QVABmake_dataset_FORTRAN", QVABmake_dataset_FORTRAN, true};

// A region stacked into a destination: its values in row-major order of its
// block, and the block's shape.
struct Piece {
    std::vector<int> values;
    std::vector<hsize_t> shape;
};

// The destination that stacking `pieces` along the first or last dimension
// must give: its extent and its values in row-major order (0 elsewhere).
std::pair<std::vector<hsize_t>, std::vector<int>> stacked(const std::vector<Piece> &pieces,
                                                          bool stack_last)
{
    std::size_t r = pieces.front().shape.size(), s = stack_last ? r - 1 : 0;
    std::vector<hsize_t> dims = pieces.back().shape;
    dims[s] = 0;
    for (const Piece &p : pieces) dims[s] += p.shape[s];
    hsize_t total = 1;
    for (hsize_t d : dims) total *= d;
    std::vector<int> out(total, 0);
    hsize_t offset = 0;
    for (const Piece &p : pieces) {
        std::vector<hsize_t> at(r, 0);
        for (int v : p.values) {
            hsize_t index = 0;
            for (std::size_t d = 0; d < r; ++d) index = index * dims[d] + at[d] + (d == s ? offset : 0);
            out.at(index) = v;
            for (std::size_t d = r; d-- > 0;) {
                if (++at[d] < p.shape[d]) break;
                at[d] = 0;
            }
        }
        offset += p.shape[s];
    }
    return {dims, out};
}

class MakeDataset : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        other = kt::create_file(dir.path("other.h5"));
        kt::write_dataset(file, "/src/grid", grid_dims, grid);
        kt::write_dataset(other, "/far/grid", grid_dims, far);
        kt::write_dataset(file, "/src/cube", {2, 3, 4}, kt::iota_values({2, 3, 4}));
        kt::write_dataset(file, "/src/line", {20}, line);
        before = kt::IdSnapshot();
    }
    void TearDown() override { EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0); }

    kt::Outcome make(const Variant &v, hid_t loc, const char *path, std::vector<hid_t> ids,
                     const std::vector<kt::RegionRef> &refs, hid_t type = H5T_NATIVE_INT)
    {
        return kt::run([&] { return v.fn(loc, path, type, refs.size(), ids.data(), kt::ref_array(refs)); });
    }
    kt::Outcome make(const char *path, const std::vector<kt::RegionRef> &refs)
    {
        return make(GetParam(), file, path, std::vector<hid_t>(refs.size(), file.get()), refs);
    }
    Piece grid_block(const kt::Block &b)
    {
        std::vector<hsize_t> shape;
        for (std::size_t d = 0; d < b.start.size(); ++d) shape.push_back(b.end[d] - b.start[d] + 1);
        return {kt::block_of(grid, grid_dims, b), shape};
    }

    kt::TempDir dir;
    kt::H5Id file, other;
    std::vector<hsize_t> grid_dims{6, 7};
    std::vector<int> grid = kt::iota_values(grid_dims), far = kt::iota_values(grid_dims, 500);
    std::vector<int> line = kt::iota_values({20}, 100);
    kt::IdSnapshot before;
};

TEST_P(MakeDataset, StacksBlocksFromSeveralFiles)
{
    kt::Block a{{0, 0}, {1, 3}}, b{{4, 3}, {5, 6}}, c{{2, 1}, {3, 4}};
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {a}),
                                    kt::block_ref(other, "/far/grid", {b}),
                                    kt::block_ref(file, "/src/grid", {c})};
    ASSERT_TRUE(kt::Succeeded(make(GetParam(), file, "/out", {file, other, file}, refs)));

    Piece pa = grid_block(a), pb = grid_block(b), pc = grid_block(c);
    pb.values = kt::block_of(far, grid_dims, b);
    auto [dims, values] = stacked({pa, pb, pc}, GetParam().stack_last);
    EXPECT_EQ(dims, GetParam().stack_last ? (std::vector<hsize_t>{2, 12}) : (std::vector<hsize_t>{6, 4}));
    EXPECT_EQ(kt::dataset_dims(file, "/out"), dims);
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), values);
}

TEST_P(MakeDataset, ManyDatasetsOfTwoFilesMetAgainAndAgain)
{
    // More datasets than a call keeps open, in two files whose datasets lie
    // at the same addresses, met in turn twice.
    const int datasets = 20;
    std::vector<kt::RegionRef> refs;
    std::vector<hid_t> ids;
    std::vector<Piece> pieces;
    for (int k = 0; k < datasets; ++k)
        for (hid_t f : {file.get(), other.get()})
            kt::write_dataset(f, "/many/d" + std::to_string(k), {2, 3},
                              kt::iota_values({2, 3}, 100 * k + (f == other ? 50 : 0)));
    for (int n = 0; n < 4 * datasets; ++n) {
        int k = n / 2 % datasets;
        hid_t f = n % 2 ? other.get() : file.get();
        kt::Block b{{0, hsize_t(n % 3)}, {1, hsize_t(n % 3)}};
        refs.push_back(kt::block_ref(f, "/many/d" + std::to_string(k), {b}));
        ids.push_back(f);
        pieces.push_back({kt::block_of(kt::iota_values({2, 3}, 100 * k + (n % 2 ? 50 : 0)), {2, 3}, b), {2, 1}});
    }
    before = kt::IdSnapshot();
    ASSERT_TRUE(kt::Succeeded(make(GetParam(), file, "/out", ids, refs)));
    auto [dims, values] = stacked(pieces, GetParam().stack_last);
    EXPECT_EQ(kt::dataset_dims(file, "/out"), dims);
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), values);
}

TEST_P(MakeDataset, RankOneRegionsBehaveAlikeInBothVariants)
{
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/line", {{{2}, {4}}}),
                                    kt::block_ref(file, "/src/line", {{{10}, {14}}})};
    ASSERT_TRUE(kt::Succeeded(make("/out", refs)));
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"),
              (std::vector<int>{102, 103, 104, 110, 111, 112, 113, 114}));
}

TEST_P(MakeDataset, OtherDimensionsComeFromTheLastRegion)
{
    // Rank 3, blocks of different shapes: the destination takes the last
    // block's extent off the stacking dimension, and each block is written
    // with its own shape at its offset.
    std::vector<hsize_t> cube_dims{2, 3, 4};
    std::vector<int> cube = kt::iota_values(cube_dims);
    kt::Block a{{0, 0, 0}, {0, 1, 1}}, b{{1, 0, 1}, {1, 2, 3}};
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/cube", {a}),
                                    kt::block_ref(file, "/src/cube", {b})};
    ASSERT_TRUE(kt::Succeeded(make("/out", refs)));
    auto [dims, values] = stacked({{kt::block_of(cube, cube_dims, a), {1, 2, 2}},
                                   {kt::block_of(cube, cube_dims, b), {1, 3, 3}}},
                                  GetParam().stack_last);
    EXPECT_EQ(kt::dataset_dims(file, "/out"), dims);
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), values);
}

TEST_P(MakeDataset, EarlierRegionWiderThanTheLastIsRefused)
{
    // The destination is as wide as the last region, so the first does not
    // fit in it: the write refuses it, and the created destination stays
    // empty.
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {{{0, 0}, {2, 2}}}),
                                    kt::block_ref(file, "/src/grid", {{{0, 0}, {1, 1}}})};
    EXPECT_TRUE(kt::FailedWith(make("/out", refs), GetParam().name, "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_EQ(kt::dataset_dims(file, "/out"),
              GetParam().stack_last ? (std::vector<hsize_t>{2, 5}) : (std::vector<hsize_t>{5, 2}));
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), std::vector<int>(10, 0));
}

TEST_P(MakeDataset, RegionOfTwoBlocksContributesItsFirstBlock)
{
    // Row-major order of the whole region runs across both blocks, so the
    // first block's 2x2 place receives (0,0) (0,1) (0,4) (0,5).
    kt::Block first{{0, 0}, {1, 1}}, second{{0, 4}, {1, 5}};
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {first, second})};
    ASSERT_TRUE(kt::Succeeded(make("/out", refs)));
    EXPECT_EQ(kt::dataset_dims(file, "/out"), (std::vector<hsize_t>{2, 2}));
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), (std::vector<int>{grid[0], grid[1], grid[4], grid[5]}));
}

TEST_P(MakeDataset, DestinationPathsAndParentGroups)
{
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/line", {{{0}, {1}}})};
    ASSERT_TRUE(kt::Succeeded(make("/g1/g2/data", refs)));
    EXPECT_EQ(kt::read_dataset<int>(file, "/g1/g2/data"), (std::vector<int>{100, 101}));

    ASSERT_TRUE(kt::Succeeded(make("plain", refs)));
    EXPECT_EQ(kt::read_dataset<int>(file, "/plain"), (std::vector<int>{100, 101}));

    // Relative to a group given as location.
    kt::H5Id group(H5Gopen2(file, "/src", H5P_DEFAULT));
    ASSERT_TRUE(kt::Succeeded(make(GetParam(), group, "sub/data", {file}, refs)));
    EXPECT_EQ(kt::read_dataset<int>(file, "/src/sub/data"), (std::vector<int>{100, 101}));

    // A one-character parent part is never created.
    EXPECT_TRUE(kt::FailedWith(make("a/data", refs), GetParam().name, "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_FALSE(kt::exists(file, "/a"));

    // A dataset in the way of the parent group.
    EXPECT_TRUE(kt::FailedWith(make("/plain/sub/data", refs), GetParam().name,
                               "QVAB: Failed to create destination group", H5E_CANTOPENOBJ,
                               kt::QVAB_FILE));
    // A group at the path itself.
    EXPECT_TRUE(kt::FailedWith(make("/g1/g2", refs), GetParam().name, "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
}

TEST_P(MakeDataset, ExistingDestinationIsWrittenIntoNotRecreated)
{
    kt::Block a{{0, 0}, {1, 1}}, b{{3, 3}, {4, 4}};
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {a}),
                                    kt::block_ref(file, "/src/grid", {b})};
    auto [dims, values] = stacked({grid_block(a), grid_block(b)}, GetParam().stack_last);
    // Stored as double: a re-created destination would be int.
    kt::write_dataset(file, "/out", dims, std::vector<double>(values.size(), -1.0));
    ASSERT_TRUE(kt::Succeeded(make("/out", refs)));
    EXPECT_EQ(kt::read_dataset<double>(file, "/out"), std::vector<double>(values.begin(), values.end()));
    kt::H5Id dset(H5Dopen2(file, "/out", H5P_DEFAULT));
    kt::H5Id type(H5Dget_type(dset));
    EXPECT_GT(H5Tequal(type, H5T_NATIVE_DOUBLE), 0);
}

TEST_P(MakeDataset, ExistingDestinationOfAnotherShape)
{
    // Each region lands where it would in a destination of the gathered
    // shape, measured in the existing dataset's own extent; one that does
    // not fit is refused, never written elsewhere.
    kt::Block a{{0, 0}, {1, 1}}, b{{3, 3}, {4, 4}}, c{{2, 5}, {3, 6}};
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {a}),
                                    kt::block_ref(file, "/src/grid", {b}),
                                    kt::block_ref(file, "/src/grid", {c})};
    bool last = GetParam().stack_last;
    std::vector<hsize_t> big = last ? std::vector<hsize_t>{5, 9} : std::vector<hsize_t>{9, 5};
    kt::write_dataset(file, "/big", big, std::vector<int>(45, 0));
    ASSERT_TRUE(kt::Succeeded(make("/big", refs)));
    std::vector<int> want(45, 0);
    for (std::size_t p = 0; p < 3; ++p) {
        std::vector<int> v = grid_block(std::vector<kt::Block>{a, b, c}[p]).values;
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t k = 0; k < 2; ++k) {
                std::size_t row = last ? i : 2 * p + i, col = last ? 2 * p + k : k;
                want[row * big[1] + col] = v[2 * i + k];
            }
    }
    EXPECT_EQ(kt::read_dataset<int>(file, "/big"), want);

    // Room for two of the three regions: the first two are written.
    std::vector<hsize_t> small = last ? std::vector<hsize_t>{2, 4} : std::vector<hsize_t>{4, 2};
    kt::write_dataset(file, "/small", small, std::vector<int>(8, 0));
    EXPECT_TRUE(kt::FailedWith(make("/small", refs), GetParam().name, "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
    std::vector<int> first_two(8);
    for (std::size_t i = 0; i < 8; ++i) first_two[i] = want[(i / small[1]) * big[1] + i % small[1]];
    EXPECT_EQ(kt::read_dataset<int>(file, "/small"), first_two);

    // Another rank: nothing is written.
    kt::write_dataset(file, "/flat", {12}, std::vector<int>(12, 0));
    EXPECT_TRUE(kt::FailedWith(make("/flat", refs), GetParam().name, "QVAB: Failed to select hyperslab",
                               H5E_CANTSELECT, kt::QVAB_FILE));
    EXPECT_EQ(kt::read_dataset<int>(file, "/flat"), std::vector<int>(12, 0));
}

TEST_P(MakeDataset, FailedInnerReadLeavesTheRegionsWrittenSoFar)
{
    // HDF5 stores a reference to a block past the dataset's extent; reading
    // it fails inside QVABread_region, which prints its own stack first.
    kt::Block a{{0, 0}, {1, 3}};
    kt::RegionRef past = kt::block_ref(file, "/src/grid", {{{0, 0}, {6, 6}}});
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {a}), past};
    kt::Outcome o = make("/out", refs);
    EXPECT_TRUE(kt::FailedWith(o, GetParam().name, "QVAB: Failed in internal QVABread_region",
                               H5E_NONE_MINOR, kt::QVAB_FILE));
    std::vector<kt::Stack> stacks = kt::parse_stacks(o.printed);
    ASSERT_EQ(stacks.size(), 2u) << o.printed;
    std::vector<kt::Record> inner = kt::library_records(stacks[0]);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].function, "QVABread_region");
    EXPECT_EQ(inner[0].message, "QVAB: Unable to retrieve elements");

    // The destination was created from both blocks' extents.
    auto [dims, values] = stacked({grid_block(a), {std::vector<int>(49, 0), {7, 7}}}, GetParam().stack_last);
    EXPECT_EQ(kt::dataset_dims(file, "/out"), dims);
    EXPECT_EQ(kt::read_dataset<int>(file, "/out"), values);
}

TEST_P(MakeDataset, FailedWriteIntoAnExistingDestination)
{
    hid_t str = H5Tcopy(H5T_C_S1);
    H5Tset_size(str, 8);
    kt::write_dataset(file, "/text", {2, 2}, str, str, nullptr);
    H5Tclose(str);
    std::vector<kt::RegionRef> refs{kt::block_ref(file, "/src/grid", {{{0, 0}, {1, 1}}})};
    EXPECT_TRUE(kt::FailedWith(make("/text", refs), GetParam().name, "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
}

// A chunked dataset of 2^62 ints: it exists without storage, and a region
// of it cannot be held in memory.
void write_huge(hid_t file, const char *path)
{
    hsize_t dims = hsize_t(1) << 62, chunk = 1024;
    kt::H5Id space(H5Screate_simple(1, &dims, nullptr));
    kt::H5Id dcpl(H5Pcreate(H5P_DATASET_CREATE));
    H5Pset_chunk(dcpl, 1, &chunk);
    kt::H5Id dset(H5Dcreate2(file, path, H5T_NATIVE_INT, space, H5P_DEFAULT, dcpl, H5P_DEFAULT));
    ASSERT_GE(dset.get(), 0);
}

TEST_P(MakeDataset, SizesThatDoNotFitAreRefused)
{
    write_huge(file, "/huge");
    kt::RegionRef whole = kt::block_ref(file, "/huge", {{{0}, {(hsize_t(1) << 62) - 1}}});

    // 2^62 elements of 4 bytes: the byte count overflows, so no buffer is
    // made (a wrapped count would be a tiny one).
    std::vector<kt::RegionRef> one{whole};
    EXPECT_TRUE(kt::FailedWith(make("/huge", one), GetParam().name, "QVAB: Failed to allocate enough memory",
                               H5E_CANTALLOC, kt::QVAB_FILE));

    // Four such regions stacked: the extent itself overflows, before any
    // dataset is created.
    std::vector<kt::RegionRef> four(4, whole);
    EXPECT_TRUE(kt::FailedWith(make("/g/out", four), GetParam().name, "QVAB: Unable to create dataspace",
                               H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_FALSE(kt::exists(file, "/g"));
}

INSTANTIATE_TEST_SUITE_P(Variants, MakeDataset, testing::Values(C_ORDER, FORTRAN_ORDER),
                         [](const testing::TestParamInfo<Variant> &info) {
                             return std::string(info.param.stack_last ? "Fortran" : "C");
                         });

}  // namespace
