// QVABcreate_ref_to_all: both kinds of reference in every visit order, the
// parent-part rule for the output, nothing created when nothing matches,
// independent consecutive calls (its bad inputs are in bad_input_test.cpp).
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

namespace {

// Creation order has to be chosen when a group is made, so the list is passed to H5Gcreate2 for
// both /g and /g/s. HDF5 accepts the indexed flag only together with the tracked one. The caller
// owns the list returned and must close it; SetUp hands it to a kt::H5Id.
hid_t tracked_gcpl()
{
    hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    return gcpl;
}

class CreateRefToAll : public testing::Test {
protected:
    // /g tracks creation order; its links are made in the order b, s, s/c,
    // t, a, so that name order and creation order differ.
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::H5Id gcpl(tracked_gcpl());
        // Each group is closed as soon as it is made; only its link in the file is needed, and
        // later writes reach it by path.
        H5Gclose(H5Gcreate2(file, "/g", H5P_DEFAULT, gcpl, H5P_DEFAULT));
        kt::write_dataset(file, "/g/b", {4}, kt::iota_values({4}));
        H5Gclose(H5Gcreate2(file, "/g/s", H5P_DEFAULT, gcpl, H5P_DEFAULT));
        kt::write_dataset(file, "/g/s/c", {3}, std::vector<double>{0.5, 1.5, 2.5});
        kt::H5Id type(H5Tcopy(H5T_NATIVE_INT));
        H5Tcommit2(file, "/g/t", type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        kt::write_dataset(file, "/g/a", {2, 3}, kt::iota_values({2, 3}));

        // No dataset below /empty; creation order not tracked.
        H5Gclose(H5Gcreate2(file, "/empty", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        // A subgroup and a committed datatype give the visit objects to pass over, so an empty
        // result for region references comes from the choice of datasets, not from an empty group.
        H5Gclose(H5Gcreate2(file, "/empty/sub", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Tcommit2(file, "/empty/t", type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);

        // A dataset and a soft link to nowhere.
        kt::write_dataset(file, "/dangling/d", {2}, kt::iota_values({2}));
        H5Lcreate_soft("/nowhere", file, "/dangling/lost", H5P_DEFAULT, H5P_DEFAULT);
    }

    kt::Outcome create(hid_t loc, const char *group, const char *refs, H5_index_t index,
                       H5_iter_order_t order, H5R_type_t kind)
    {
        return kt::run_closing_all(
            [&] { return QVABcreate_ref_to_all(loc, group, refs, index, order, kind); });
    }

    // The datasets that the region references stored at `path` select, each
    // of which must be selected whole.
    std::vector<std::string> region_targets(const std::string &path)
    {
        // Order is kept as stored, so callers can compare the list with a visit order. The checks
        // are EXPECT because gtest's ASSERT macros need a function returning void; a mismatch is
        // reported and the walk goes on.
        std::vector<std::string> names;
        for (const kt::RegionRef &ref : kt::read_region_refs(file, path)) {
            kt::RegionTarget target = kt::region_target(file, ref);
            std::vector<hsize_t> dims = kt::dataset_dims(file, target.path);
            // The product starts at 1, so {2, 3} gives 6 elements for /g/a. It is signed to match
            // the count it is compared with.
            hssize_t n = 1;
            for (hsize_t d : dims) n *= static_cast<hssize_t>(d);
            // A hyperslab over the full extent would have the right element count and still fail
            // here: the selection itself has to be H5S_SEL_ALL.
            EXPECT_EQ(target.selection, H5S_SEL_ALL) << target.path;
            EXPECT_EQ(target.elements, n) << target.path;
            names.push_back(target.path);
        }
        return names;
    }

    // "path:type" of every object that the object references at `path` name.
    std::vector<std::string> object_targets(const std::string &path)
    {
        std::vector<std::string> names;
        for (const hobj_ref_t &ref : kt::read_object_refs(file, path)) {
            kt::ObjectTarget target = kt::object_target(file, ref);
            // A type outside these three becomes "?", which equals no expected entry, so the
            // comparison fails and shows the path.
            const char *type = target.type == H5O_TYPE_GROUP            ? "group"
                               : target.type == H5O_TYPE_DATASET        ? "dataset"
                               : target.type == H5O_TYPE_NAMED_DATATYPE ? "datatype"
                                                                        : "?";
            names.push_back(target.path + ":" + type);
        }
        return names;
    }

    // Members are destroyed in reverse order, so the file identifier is released before the
    // directory that holds its file.
    kt::TempDir dir;
    kt::H5Id file;
};

using Names = std::vector<std::string>;

// One visit order with both results it must give: `datasets` for region references and `objects`
// for object references, each listed in the order of the visit.
struct OrderCase {
    const char *what;
    H5_index_t index;
    H5_iter_order_t order;
    Names datasets;
    Names objects;
};

// Decreasing order is no plain reversal: a group still comes before its contents. By decreasing
// name the visit gives t, s, s/c, b, a, with s ahead of s/c. The starting group /g is in none of
// the lists.
const OrderCase order_cases[] = {
    {"name, increasing",
     H5_INDEX_NAME,
     H5_ITER_INC,
     {"/g/a", "/g/b", "/g/s/c"},
     {"/g/a:dataset", "/g/b:dataset", "/g/s:group", "/g/s/c:dataset", "/g/t:datatype"}},
    {"name, decreasing",
     H5_INDEX_NAME,
     H5_ITER_DEC,
     {"/g/s/c", "/g/b", "/g/a"},
     {"/g/t:datatype", "/g/s:group", "/g/s/c:dataset", "/g/b:dataset", "/g/a:dataset"}},
    {"creation, increasing",
     H5_INDEX_CRT_ORDER,
     H5_ITER_INC,
     {"/g/b", "/g/s/c", "/g/a"},
     {"/g/b:dataset", "/g/s:group", "/g/s/c:dataset", "/g/t:datatype", "/g/a:dataset"}},
    {"creation, decreasing",
     H5_INDEX_CRT_ORDER,
     H5_ITER_DEC,
     {"/g/a", "/g/s/c", "/g/b"},
     {"/g/a:dataset", "/g/t:datatype", "/g/s:group", "/g/s/c:dataset", "/g/b:dataset"}},
};

TEST_F(CreateRefToAll, RegionReferencesSelectEveryDatasetWholeInVisitOrder)
{
    int i = 0;
    for (const OrderCase &c : order_cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a dataset of its own. The output lies outside /g, so later visits do
        // not meet it, and the first call has to make /out and /out/r while the others find them
        // there.
        std::string refs = "/out/r/regions" + std::to_string(i++);
        ASSERT_TRUE(
            kt::Succeeded(create(file, "/g", refs.c_str(), c.index, c.order, H5R_DATASET_REGION)));
        EXPECT_EQ(kt::dataset_dims(file, refs), (std::vector<hsize_t>{c.datasets.size()}));
        EXPECT_EQ(region_targets(refs), c.datasets);
    }
}

TEST_F(CreateRefToAll, ObjectReferencesNameEveryObjectInVisitOrder)
{
    int i = 0;
    for (const OrderCase &c : order_cases) {
        SCOPED_TRACE(c.what);
        std::string refs = "/out/r/objects" + std::to_string(i++);
        // The same tree gives five references here against three for regions, since the group /g/s
        // and the datatype /g/t count too.
        ASSERT_TRUE(kt::Succeeded(create(file, "/g", refs.c_str(), c.index, c.order, H5R_OBJECT)));
        EXPECT_EQ(object_targets(refs), c.objects);
    }
}

TEST_F(CreateRefToAll, NothingMatchingCreatesNothing)
{
    EXPECT_TRUE(kt::Succeeded(
        create(file, "/empty", "/out/refs", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    // /g has objects to offer, but neither value asks for object or region references, so nothing
    // matches and the call still succeeds.
    for (H5R_type_t other : {H5R_BADTYPE, H5R_MAXTYPE})
        EXPECT_TRUE(
            kt::Succeeded(create(file, "/g", "/out/refs", H5_INDEX_NAME, H5_ITER_INC, other)));
    // One check serves all three calls, as they share an output path. Looking for /out rather than
    // /out/refs shows that not even the parent group was made.
    EXPECT_FALSE(kt::exists(file, "/out"));
}

TEST_F(CreateRefToAll, OutputPathsFollowTheParentRule)
{
    // The output path starts from the location, not from the visited group: "top" lands at /top,
    // not at /g/s/top.
    ASSERT_TRUE(
        kt::Succeeded(create(file, "/g/s", "top", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    EXPECT_EQ(region_targets("/top"), Names{"/g/s/c"});

    ASSERT_TRUE(
        kt::Succeeded(create(file, "/g/s", "/at_root", H5_INDEX_NAME, H5_ITER_INC, H5R_OBJECT)));
    EXPECT_EQ(object_targets("/at_root"), Names{"/g/s/c:dataset"});

    // Paths relative to a group identifier.
    kt::H5Id g(H5Gopen2(file, "/g", H5P_DEFAULT));
    // Both paths start from /g here: "s" is visited and the output becomes /g/deep/er/refs, with
    // the missing deep and er created on the way.
    ASSERT_TRUE(kt::Succeeded(
        create(g, "s", "deep/er/refs", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    EXPECT_EQ(region_targets("/g/deep/er/refs"), Names{"/g/s/c"});

    // A missing one-character parent is never created.
    EXPECT_TRUE(kt::FailedWith(
        create(file, "/g", "x/refs", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION),
        "QVABcreate_ref_to_all", "QVAB: Unable to create region references to datasets",
        H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_FALSE(kt::exists(file, "/x"));
}

TEST_F(CreateRefToAll, EveryLinkToADatasetCounts)
{
    kt::write_dataset(file, "/h/d", {4}, kt::iota_values({4}));
    // One dataset is reached through three links: d, hard and soft. H5Ovisit would report the
    // object once, so the three references expected below show that links are counted, not
    // objects.
    H5Lcreate_hard(file, "/h/d", file, "/h/hard", H5P_DEFAULT, H5P_DEFAULT);
    H5Lcreate_soft("/h/d", file, "/h/soft", H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_TRUE(
        kt::Succeeded(create(file, "/h", "/refs", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    std::vector<kt::RegionRef> refs = kt::read_region_refs(file, "/refs");
    ASSERT_EQ(refs.size(), 3u);
    for (const kt::RegionRef &ref : refs) {
        // Filled with -1, which is not among the expected values 0 to 3, so a read that leaves the
        // buffer alone cannot pass.
        std::vector<int> got(4, -1);
        ASSERT_TRUE(kt::Succeeded(kt::run(
            [&] { return QVABread_region(file, ref, H5T_NATIVE_INT, nullptr, got.data()); })));
        EXPECT_EQ(got, kt::iota_values({4}));
    }
}

TEST_F(CreateRefToAll, ConsecutiveCallsHoldOnlyTheirOwnReferences)
{
    // The output is placed inside the visited group on purpose. Neither list names its own output:
    // r1 is missing from the first, r2 from the second. References carried over from the first
    // call would make the second list longer than its four entries.
    ASSERT_TRUE(
        kt::Succeeded(create(file, "/g", "/g/r1", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    ASSERT_TRUE(
        kt::Succeeded(create(file, "/g", "/g/r2", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION)));
    EXPECT_EQ(region_targets("/g/r1"), (Names{"/g/a", "/g/b", "/g/s/c"}));
    // The second visit meets the first call's output like any other dataset.
    EXPECT_EQ(region_targets("/g/r2"), (Names{"/g/a", "/g/b", "/g/r1", "/g/s/c"}));
}

// The visit's record keeps the closing blank of its message (the bad inputs
// themselves are in bad_input_test.cpp).
TEST_F(CreateRefToAll, TheVisitsRecordKeepsItsClosingBlank)
{
    // The blank before the closing quote is part of the text under test. FailedWith gets the
    // message without it, through substr.
    const std::string visit = "QVAB: Failure in internal callback routine H5Oget_info_by_name ";
    kt::Outcome o = create(file, "/none", "/out/new", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION);
    EXPECT_TRUE(kt::FailedWith(o, "QVABcreate_ref_to_all", visit.substr(0, visit.size() - 1), H5E_CANTCREATE,
                               kt::QVAB_FILE));
    // The newline is part of the search, so the blank must be the last character printed on that
    // line; the message without it would not be found.
    EXPECT_NE(o.printed.find(visit + "\n"), std::string::npos) << o.printed;
}

}  // namespace
