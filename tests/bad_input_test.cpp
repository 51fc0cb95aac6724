// Bad input to every exported function: invalid or closed identifiers,
// references from another file, missing and empty names, corners out of
// order, past the extent or overflowing, destinations that are not HDF5 files
// or cannot be written. Each must fail with one record that names the
// problem, leave every file and identifier as it was, and never crash.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>

namespace {

// With inclusive corners an extent is end - start + 1 in unsigned arithmetic, so corners at or
// near this value reach the edge cases: 0 to MAX wraps to an extent of 0, and 0 to MAX - 1 gives
// an extent of MAX, whose product over two dimensions overflows.
constexpr hsize_t MAX = std::numeric_limits<hsize_t>::max();

// One row of a table of bad inputs. `what` only labels the trace. The message and the minor number
// are what the error record must hold. The minor is a plain run-time member because HDF5's H5E_
// minors are identifiers registered when the library starts, not compile-time constants.
struct Case {
    std::string what;
    // Runs long after the row is built, once for its row, between the two snapshots that
    // expect_all takes. What it captures by reference or through a pointer has to live until
    // expect_all returns.
    std::function<herr_t()> call;
    std::string message;
    hid_t minor;
};

// Each test builds the files that its function can reach and watches only
// those: every case is framed by snapshots of all of them.
class BadInput : public testing::Test {
protected:
    // Prepares what every test shares: stale identifiers, one identifier of the wrong kind, and
    // the file names. It creates no file that a test watches. Each test then calls the make_
    // helpers it needs, before it builds its table, because the rows copy identifiers and pointers
    // out of the members.
    void SetUp() override
    {
        values = kt::iota_values({4, 5});
        {
            // The wrappers go out of scope before the test body starts, while their raw numbers
            // stay behind in the members. The cases called closed rely on HDF5 not giving these
            // numbers to something opened later.
            kt::H5Id closed = kt::create_file(dir.path("closed.h5"));
            closed_id = closed.get();
            kt::H5Id type(H5Tcopy(H5T_NATIVE_INT));
            closed_type = type.get();
            kt::H5Id space(H5Screate(H5S_SCALAR));
            closed_space = space.get();
        }
        const hsize_t space_dims[] = {4};
        // A live dataspace, so that a call given it as a datatype meets an identifier that is
        // valid but of the wrong kind. That is a different case from a closed identifier or -1.
        a_space = kt::H5Id(H5Screate_simple(1, space_dims, nullptr));
        // These are names only. The helpers create the first three files on request. No helper
        // creates `missing`, and the cases that use it depend on its absence.
        dst = dir.path("dst.h5");
        path_file = dir.path("p.h5");
        text = dir.path("notes.txt");
        missing = dir.path("missing.h5");
    }

    // The file of the references (a.h5, open as `file`) and another file
    // (other.h5, open as `other`) that a foreign reference points into.
    void make_sources()
    {
        // Both source files stay open for the whole test, since the functions that take a location
        // are handed `file` itself. The references made below can be resolved only through the
        // file they were made in.
        file = kt::create_file(dir.path("a.h5"));
        kt::write_dataset(file, "/src/a", {4, 5}, values);
        kt::write_dataset(file, "/src/line", {8}, std::vector<int>(8, 3));
        kt::write_dataset(file, "/src/cube", {2, 2, 2}, std::vector<int>(8, 4));
        kt::write_dataset(file, "/bytes", {6}, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
        // An empty dimension list gives rank 0, so there is no dimension for a pair of corners to
        // select in.
        kt::write_dataset(file, "/scalar", {}, std::vector<int>{5});
        kt::write_dataset(file, "/dangling/d", {2}, kt::iota_values({2}));
        // A soft link may be created although its target does not exist. A visit of /dangling
        // therefore meets one link that resolves, `d`, and one that does not, for which
        // ref_to_all_cb gets no object information and returns -1.
        H5Lcreate_soft("/nowhere", file, "/dangling/lost", H5P_DEFAULT, H5P_DEFAULT);
        H5Gclose(H5Gcreate2(file, "/g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        // Rows 1 to 2 and columns 1 to 3, both ends included, make 6 elements. The corners {1, 1,
        // 2, 3} in the tests describe the same block, so a copy to them matches in size and fails
        // only for the reason its row names.
        ref = kt::block_ref(file, "/src/a", {{{1, 1}, {2, 3}}});  // 2 x 3
        // Rank 3, to be paired with the rank 2 of `ref` where all the references of one call must
        // agree in rank.
        cube_ref = kt::block_ref(file, "/src/cube", {{{0, 0, 0}, {1, 1, 1}}});
        points = kt::points_ref(file, "/src/a", {{0, 0}, {3, 4}});
        // HDF5 takes a coordinate equal to the extent for a valid point.
        edge_point = kt::points_ref(file, "/src/a", {{1, 1}, {4, 0}});
        // The whole extent is selected without any hyperslab, so there is no list of blocks to ask
        // HDF5 for. The same holds for the empty selection below and for the point selections
        // above.
        all = kt::all_ref(file, "/src/a");
        none = kt::none_ref(file, "/src/a");
        // Three elements of row 0 and three of row 3 make 6, as many as `ref` selects. A check of
        // sizes alone would accept this reference, so its refusal has to come from the number of
        // blocks.
        two_blocks = kt::block_ref(file, "/src/a", {{{0, 0}, {0, 2}}, {{3, 2}, {3, 4}}});  // 3 + 3

        other = kt::create_file(dir.path("other.h5"));
        kt::write_dataset(other, "/a/b/c/far", {100}, std::vector<int>(100, 1));
        // Selects elements 90 to 95 of `far`. The reference is an address within other.h5, and the
        // cases that resolve it against `file` expect nothing usable at that address in a.h5. A
        // change to what either file holds can move addresses, so check those cases after one.
        foreign = kt::block_ref(other, "/a/b/c/far", {{{90}, {95}}});
        // These snapshots go through the identifiers that are already open, whereas the helpers
        // below watch their files by name. The prefix tells the files apart once state() has
        // joined their entries.
        watched.push_back([this] { return kt::snapshot(file, "a:"); });
        watched.push_back([this] { return kt::snapshot(other, "other:"); });
    }

    // The destination file of the copies.
    void make_destination()
    {
        // The wrapper is local, so the file is closed when the helper returns and the function
        // under test opens it by name. If it stayed open for writing, the read-only open in
        // unwritable_destinations would share that writable file and no longer stand in the way.
        kt::H5Id d = kt::create_file(dst);
        // Rows 0 to 2 and columns 0 to 3. A block from {1, 1} to {2, 3} just fits its far corner,
        // while one from {2, 2} to {3, 4} has the same 6 elements but runs one past the extent in
        // both dimensions.
        kt::write_dataset(d, "/d", {3, 4}, std::vector<int>(12, -1));
        kt::write_dataset(d, "/line", {20}, std::vector<double>(20, -1));
        kt::H5Id str(H5Tcopy(H5T_C_S1));
        // Each element takes 3 bytes, two letters and a null. Six elements need 18 bytes, which is
        // the 17 characters written in the literal plus its own terminating null.
        H5Tset_size(str, 3);
        kt::write_dataset(d, "/text", {6}, str, str, "aa\0bb\0cc\0dd\0ee\0ff");
        H5Gclose(H5Gcreate2(d, "/g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        watched.push_back([this] { return kt::snapshot_file(dst, "dst:"); });
    }

    // A file that is not an HDF5 file, and the name of one that does not exist.
    void make_text_and_missing()
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any snapshot reads it.
        std::ofstream(text) << "not an HDF5 file\n";
        watched.push_back([this] { return kt::snapshot_file(text, "text:"); });
        // Watching a name with no file behind it shows when a call that should have failed created
        // the file. This matters for QVADcopy_region, which creates a destination file that does
        // not exist.
        watched.push_back([this] { return kt::snapshot_file(missing, "missing:"); });
    }

    // The source of the path-based functions, with a dataset of 2^62 rows
    // when `huge`.
    void make_path_file(bool huge)
    {
        // Closed again on return, as the functions tested with it take a file name and open the
        // file themselves. `/d` has the shape 4 x 5, and `/line` holds 10 elements, so its last
        // valid index is 9.
        kt::H5Id p = kt::create_file(path_file);
        kt::write_dataset(p, "/d", {4, 5}, values);
        kt::write_dataset(p, "/line", {10}, kt::iota_values({10}));
        if (huge) {
            // Sparse and of huge extent: blocks inside it can overflow sizes.
            const hsize_t dims[] = {hsize_t(1) << 62, 4}, chunk[] = {1, 4};
            kt::H5Id space(H5Screate_simple(2, dims, nullptr));
            kt::H5Id dcpl(H5Pcreate(H5P_DATASET_CREATE));
            // Chunked storage is allocated as chunks are written, and nothing is written to this
            // dataset. The file therefore stays small in spite of the 2^62 rows that its extent
            // declares.
            H5Pset_chunk(dcpl, 2, chunk);
            kt::H5Id set(H5Dcreate2(p, "/huge", H5T_NATIVE_INT, space, H5P_DEFAULT, dcpl, H5P_DEFAULT));
        }
        H5Gclose(H5Gcreate2(p, "/g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        watched.push_back([this] { return kt::snapshot_file(path_file, "p:"); });
    }

    // Takes a fresh snapshot of every watched file and joins them in the order in which the
    // helpers registered them. It sees only what was registered, so a file that a new test can
    // reach must be added to `watched` or a change to it goes unnoticed.
    kt::Snapshot state()
    {
        // This local hides the fixture's member `all`, the whole-dataset reference, inside this
        // function.
        kt::Snapshot all;
        for (const auto &snapshot : watched) all = kt::join(std::move(all), snapshot());
        return all;
    }

    // Every case fails with its record and changes nothing.
    void expect_all(const std::string &function, const char *source, const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(function + ": " + c.what);
            // Taken before the identifiers are recorded, so that whatever the snapshot opens for
            // itself falls outside the span in which identifiers are counted. For the same reason
            // the second state() comes after that count.
            kt::Snapshot before = state();
            kt::IdSnapshot open;
            kt::Outcome o = kt::run(c.call);
            EXPECT_TRUE(kt::FailedWith(o, function, c.message, c.minor, source));
            // A failed call has to close whatever it opened on the way to its error. The count is
            // of identifiers open now that were not open just before the call.
            EXPECT_EQ(kt::IdSnapshot().opened_since(open), 0);
            // Comparing with an empty list, rather than testing for emptiness, makes a failing
            // check print the entries that differ.
            EXPECT_EQ(kt::changed(before, state()), std::vector<std::string>{});
            // Counts each case that was run, whether or not its expectations held, since the
            // EXPECT macros do not leave the loop.
            ++tried;
        }
    }

    void TearDown() override
    {
        // The property goes into the test's entry in the report that GoogleTest writes on request,
        // and the line below shows the same number on the console. For a skipped test it holds the
        // cases that were finished before the skip.
        RecordProperty("bad_inputs", tried);
        std::cout << "[ inputs   ] " << tried << " bad inputs tried\n";
    }

    // Declared first and so destroyed last: the wrappers of the open files below are gone before
    // the folder's own destructor runs.
    kt::TempDir dir;
    kt::H5Id file, other;
    std::vector<int> values;
    // Default-constructed until make_sources assigns them, so a test that reads them must call it
    // first. `zero` is assigned nowhere and keeps its default contents, which the tables call the
    // all-zero reference.
    kt::RegionRef ref, cube_ref, points, edge_point, all, none, two_blocks, foreign, zero;
    hid_t closed_id = -1, closed_type = -1, closed_space = -1;
    kt::H5Id a_space;
    std::string dst, path_file, text, missing;
    std::vector<std::function<kt::Snapshot()>> watched;
    int tried = 0;
};

// The rows fall into two stages. A bad location or reference fails when the referenced object is
// opened, a bad memory type only when the elements are read. The point on the edge belongs to the
// second: row 4 of 4 rows passes as a selection and is refused by the read.
TEST_F(BadInput, ReadRegion)
{
    make_sources();
    const char *open = "QVAB: Failed to open object referenced";
    const char *read = "QVAB: Unable to retrieve elements";
    // Shared by all the rows and larger than any selection they use, the largest being the 6
    // elements of `ref`. What ends up in it is not compared.
    int buf[64];
    size_t n;
    // The inner closure copies the pointer `r`, not the reference behind it. That works because
    // the rows pass members of the fixture, which outlive the table. The buffer and the count are
    // captured by reference and belong to the test body.
    auto read_region = [&](hid_t loc, const hdset_reg_ref_t *r, hid_t type) {
        return [=, &buf, &n] { return QVABread_region(loc, r, type, &n, buf); };
    };
    expect_all("QVABread_region", kt::QVAB_FILE,
               {
                   {"invalid location", read_region(-1, ref, H5T_NATIVE_INT), open, H5E_NOTFOUND},
                   {"location 0", read_region(0, ref, H5T_NATIVE_INT), open, H5E_NOTFOUND},
                   {"closed location", read_region(closed_id, ref, H5T_NATIVE_INT), open, H5E_NOTFOUND},
                   {"datatype as location", read_region(H5T_NATIVE_INT, ref, H5T_NATIVE_INT), open,
                    H5E_NOTFOUND},
                   {"null reference", read_region(file, nullptr, H5T_NATIVE_INT), open, H5E_NOTFOUND},
                   {"all-zero reference", read_region(file, zero, H5T_NATIVE_INT), open, H5E_NOTFOUND},
                   {"reference from another file", read_region(file, foreign, H5T_NATIVE_INT), open,
                    H5E_NOTFOUND},
                   {"point on the edge of the extent", read_region(file, edge_point, H5T_NATIVE_INT),
                    read, H5E_READERROR},
                   {"invalid memory type", read_region(file, ref, -1), read, H5E_READERROR},
                   {"closed memory type", read_region(file, ref, closed_type), read, H5E_READERROR},
                   {"closed file as memory type", read_region(file, ref, closed_id), read,
                    H5E_READERROR},
                   {"file as memory type", read_region(file, ref, file), read, H5E_READERROR},
               });
}

TEST_F(BadInput, ReadRegions)
{
    make_sources();
    // Appends the zero-based position of the reference that failed, so at(region, 1) ends in
    // "(reference 1)". The rows that place a good reference before the bad one thereby check that
    // the record names the right one.
    auto at = [](std::string what, int i) { return what + " (reference " + std::to_string(i) + ")"; };
    const std::string region = "QVAB: Retrieving dataspace referenced failed";
    int buf[64];
    size_t counts[2];
    // The list of references is copied into the closure, and ref_array builds the array from that
    // copy when the row runs. `counts` has two entries because no row passes more than two
    // references, and 64 is the length of `buf`.
    auto read_regions = [&](hid_t loc, std::vector<kt::RegionRef> refs, hid_t type) {
        return [=, &buf, &counts] {
            return kovix_read_regions(loc, refs.size(), kt::ref_array(refs), type, counts, 64, buf);
        };
    };
    // A bad memory type gives a message without a reference number, because it concerns the whole
    // call and not one entry of the list.
    expect_all("kovix_read_regions", kt::QVAB_FILE,
               {
                   {"invalid location", read_regions(-1, {ref}, H5T_NATIVE_INT), at(region, 0),
                    H5E_CANTGET},
                   {"closed location", read_regions(closed_id, {ref}, H5T_NATIVE_INT), at(region, 0),
                    H5E_CANTGET},
                   {"reference that names nothing", read_regions(file, {ref, kt::RegionRef{}}, H5T_NATIVE_INT),
                    at(region, 1), H5E_CANTGET},
                   {"point on the edge of the extent",
                    read_regions(file, {points, edge_point}, H5T_NATIVE_INT),
                    at("QVAB: Unable to retrieve elements", 1), H5E_READERROR},
                   {"invalid memory type", read_regions(file, {ref}, -1),
                    "QVAB: Unable to find the size of the memory datatype", H5E_BADTYPE},
                   {"file as memory type", read_regions(file, {ref}, file),
                    "QVAB: Unable to find the size of the memory datatype", H5E_BADTYPE},
               });
}

TEST_F(BadInput, GetRegionInfo)
{
    make_sources();
    const char *open = "QVAB: Failed to open region referenced";
    size_t len = 64;
    char path[64];
    // The length and the buffer are separate arguments so that the last row can pass a buffer and
    // leave out its length. The null pointers at the end of the call stand for the outputs that no
    // row asks for.
    auto info = [&](hid_t loc, const hdset_reg_ref_t *r, size_t *l, char *p) {
        return [=] {
            return QVABget_region_info(loc, r, l, p, nullptr, nullptr, nullptr, nullptr, nullptr);
        };
    };
    expect_all(
        "QVABget_region_info", kt::QVAB_FILE,
        {
            {"invalid location", info(-1, ref, &len, path), open, H5E_NOTFOUND},
            {"closed location", info(closed_id, ref, &len, path), open, H5E_NOTFOUND},
            {"datatype as location", info(H5T_NATIVE_INT, ref, &len, path), open, H5E_NOTFOUND},
            {"null reference", info(file, nullptr, &len, path), open, H5E_NOTFOUND},
            {"all-zero reference", info(file, zero, &len, path), open, H5E_NOTFOUND},
            {"reference from another file", info(file, foreign, &len, path), open, H5E_NOTFOUND},
            {"path buffer without its length", info(file, ref, nullptr, path),
             "QVAB: Failed to find the name associated with the region reference; length of the "
             "buffer to store the name is not provided",
             H5E_CANTGET},
        });
}

TEST_F(BadInput, CreateRegionReferences)
{
    make_sources();
    const char *open = "QVAB: Failed to open dataset for given path";
    const char *select = "QVAB: Failed to select hyperslab";
    // No case stores a reference.
    kt::RegionRef out;
    // A marker byte that the check at the end of the test looks for. All the rows share `out`, so
    // a reference stored over it by any of them shows there, although only this first byte is
    // compared.
    out.raw()[0] = 0xAB;
    // Paths and corners are held by value in the closure. The three flags replace an array with a
    // null pointer, which a vector cannot stand for reliably: data() of an empty one may be null
    // or not.
    auto create = [&](hid_t loc, std::vector<const char *> paths, std::vector<hsize_t> corners,
                      bool null_paths = false, bool null_corners = false, bool null_refs = false) {
        // Without `mutable` the captured vectors would be const and data() would give pointers to
        // const elements. The count passed is 1 in every row, so each row has one path and one
        // pair of corners.
        return [=, &out]() mutable {
            return QVABcreate_region_references(loc, 1, null_paths ? nullptr : paths.data(),
                                                null_corners ? nullptr : corners.data(),
                                                null_refs ? nullptr : out.out());
        };
    };
    // The start corner first, then the opposite corner, one value per dimension: rows 1 to 2 and
    // columns 1 to 3 of /src/a.
    const std::vector<hsize_t> good{1, 1, 2, 3};
    // The extents behind the selection rows: {2, 1, 1, 3} has 1 - 2 + 1 = 0 rows. {3, 1, 0, 3} has
    // 0 - 3 + 1, which wraps to MAX - 1. {0, 0, MAX, MAX} wraps to 0 in both dimensions. {1, 1,
    // MAX - 1, MAX - 1} gives MAX - 1 twice, a product that does not fit. {3, 4, 4, 5} starts on
    // the last element and runs one past it each way.
    expect_all("QVABcreate_region_references", kt::QVAB_FILE,
               {
                   {"invalid location", create(-1, {"/src/a"}, good), open, H5E_CANTOPENOBJ},
                   {"closed location", create(closed_id, {"/src/a"}, good), open, H5E_CANTOPENOBJ},
                   {"null path array", create(file, {"/src/a"}, good, true), open, H5E_CANTOPENOBJ},
                   {"null path", create(file, {nullptr}, good), open, H5E_CANTOPENOBJ},
                   {"empty path", create(file, {""}, good), open, H5E_CANTOPENOBJ},
                   {"path of a group", create(file, {"/g"}, good), open, H5E_CANTOPENOBJ},
                   {"null corners", create(file, {"/src/a"}, good, false, true), select,
                    H5E_CANTSELECT},
                   {"corners out of order", create(file, {"/src/a"}, {2, 3, 1, 1}), select,
                    H5E_CANTSELECT},
                   {"end one before the start", create(file, {"/src/a"}, {2, 1, 1, 3}), select,
                    H5E_CANTSELECT},
                   {"end far before the start", create(file, {"/src/a"}, {3, 1, 0, 3}), select,
                    H5E_CANTSELECT},
                   {"start past the extent", create(file, {"/src/line"}, {10, 10}), select, H5E_CANTSELECT},
                   {"scalar dataset", create(file, {"/scalar"}, {0, 0}), select, H5E_CANTSELECT},
                   {"corners past the extent", create(file, {"/src/a"}, {3, 4, 4, 5}), select,
                    H5E_CANTSELECT},
                   {"extent that wraps to 0", create(file, {"/src/a"}, {0, 0, MAX, MAX}), select,
                    H5E_CANTSELECT},
                   {"extents whose product overflows", create(file, {"/src/a"}, {1, 1, MAX - 1, MAX - 1}),
                    select, H5E_CANTSELECT},
                   {"null reference array", create(file, {"/src/a"}, good, false, false, true),
                    "QVAB: Failed to create region reference to dataset", H5E_CANTCREATE},
               });
    EXPECT_EQ(out.raw()[0], 0xAB);
}

TEST_F(BadInput, MakeDataset)
{
    make_sources();
    const char *open = "QVAB: Failed to open object referenced";
    const char *create_failed = "QVAB: Unable to create dataset";
    // Both variants must refuse the same inputs with the same messages, and only the function
    // named in the record differs. They run one after the other on the same open file.
    for (bool fortran : {false, true}) {
        auto f = fortran ? QVABmake_dataset_FORTRAN : QVABmake_dataset;
        // Entry i of `ids` is the file in which entry i of `refs` is looked up, so the two lists
        // have equal lengths. The count comes from `refs` even when a flag replaces an array with
        // null, so the function is told of entries that it has no array for.
        auto make = [&](hid_t loc, const char *path, hid_t type, std::vector<hid_t> ids,
                        std::vector<kt::RegionRef> refs, bool null_ids = false,
                        bool null_refs = false) {
            return [=] {
                return f(loc, path, type, refs.size(), null_ids ? nullptr : ids.data(),
                         null_refs ? nullptr : kt::ref_array(refs));
            };
        };
        const hid_t a = file;
        // Nearly every row aims at /new, which must not exist. Should one row succeed by mistake,
        // the dataset it leaves behind would make later rows fail for another reason than their
        // own, so look at the first failing row first. The references are resolved before the
        // dataset is created: rows with a bad reference expect its message and no trace of /new.
        expect_all(
            fortran ? "QVABmake_dataset_FORTRAN" : "QVABmake_dataset", kt::QVAB_FILE,
            {
                {"no references", make(a, "/new", H5T_NATIVE_INT, {}, {}),
                 "QVAB: Unable to create dataspace", H5E_CANTCREATE},
                {"null file identifiers", make(a, "/new", H5T_NATIVE_INT, {a}, {ref}, true), open,
                 H5E_NOTFOUND},
                {"null references", make(a, "/new", H5T_NATIVE_INT, {a}, {ref}, false, true), open,
                 H5E_NOTFOUND},
                {"invalid file identifier", make(a, "/new", H5T_NATIVE_INT, {-1}, {ref}), open,
                 H5E_NOTFOUND},
                {"closed file identifier", make(a, "/new", H5T_NATIVE_INT, {closed_id}, {ref}), open,
                 H5E_NOTFOUND},
                {"reference from another file", make(a, "/new", H5T_NATIVE_INT, {a, a}, {ref, foreign}),
                 open, H5E_NOTFOUND},
                {"ranks that differ", make(a, "/new", H5T_NATIVE_INT, {a, a}, {ref, cube_ref}),
                 "QVAB: data associated with a list of region references must all have the same "
                 "dataspace ranks",
                 H5E_BADSELECT},
                {"point selection", make(a, "/new", H5T_NATIVE_INT, {a, a}, {ref, points}),
                 "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
                {"whole-dataset selection", make(a, "/new", H5T_NATIVE_INT, {a}, {all}),
                 "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
                {"empty selection", make(a, "/new", H5T_NATIVE_INT, {a}, {none}),
                 "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
                {"all-zero reference after a good one", make(a, "/new", H5T_NATIVE_INT, {a, a}, {ref, zero}),
                 open, H5E_NOTFOUND},
                {"invalid location", make(-1, "/new", H5T_NATIVE_INT, {a}, {ref}), create_failed,
                 H5E_CANTCREATE},
                {"null path", make(a, nullptr, H5T_NATIVE_INT, {a}, {ref}), create_failed,
                 H5E_CANTCREATE},
                {"empty path", make(a, "", H5T_NATIVE_INT, {a}, {ref}), create_failed, H5E_CANTCREATE},
                {"path under a dataset", make(a, "/src/a/new", H5T_NATIVE_INT, {a}, {ref}),
                 create_failed, H5E_CANTCREATE},
                {"invalid datatype", make(a, "/new", -1, {a}, {ref}), create_failed, H5E_CANTCREATE},
                {"dataspace as datatype", make(a, "/new", a_space, {a}, {ref}), create_failed,
                 H5E_CANTCREATE},
                {"closed datatype", make(a, "/new", closed_type, {a}, {ref}), create_failed,
                 H5E_CANTCREATE},
                {"closed file as datatype", make(a, "/new", closed_id, {a}, {ref}), create_failed,
                 H5E_CANTCREATE},
            });
    }
}

// Destinations that cannot be written: a missing file, one that is not an
// HDF5 file, one held open read-only, a null or empty name.
template <class Call>
std::vector<Case> unwritable_destinations(const std::string &missing, const std::string &text,
                                          const std::string &held, const char *message, Call call)
{
    // The closures own copies of the file names, and of `call` too. What `call` itself captured by
    // reference still belongs to the calling test, which must keep it until the rows have run.
    return {
        {"missing destination file", [=] { return call(missing.c_str()); }, message,
         H5E_CANTOPENFILE},
        {"destination not an HDF5 file", [=] { return call(text.c_str()); }, message,
         H5E_CANTOPENFILE},
        {"destination held open read-only",
         [=] {
             // HDF5 refuses to open a file for writing while the same process holds it open
             // read-only. The file is opened and closed inside the row, so the count of open
             // identifiers is even again when the row ends.
             hid_t ro = H5Fopen(held.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
             herr_t result = call(held.c_str());
             H5Fclose(ro);
             return result;
         },
         message, H5E_CANTOPENFILE},
        {"null destination name", [=] { return call(nullptr); }, message, H5E_CANTOPENFILE},
        {"empty destination name", [=] { return call(""); }, message, H5E_CANTOPENFILE},
    };
}

TEST_F(BadInput, CopyRegion)
{
    make_sources();
    make_destination();
    make_text_and_missing();
    const hsize_t corners[] = {1, 1, 2, 3};
    // The defaults stand for good arguments, so a row spells out only what is bad in it. A
    // location of -2 means `file`, since -1 is itself a value under test. A null `r` means `ref`,
    // which is why the row for a null reference cannot use this helper and makes its call
    // directly.
    auto to = [&](const char *path, std::vector<hsize_t> c, const kt::RegionRef *r = nullptr,
                  hid_t loc = -2, bool null_corners = false) {
        const hdset_reg_ref_t *which = r ? static_cast<const hdset_reg_ref_t *>(*r) : ref;
        hid_t where = loc == -2 ? file.get() : loc;
        std::string name = dst;
        return [=] {
            return QVABcopy_region(where, which, name.c_str(), path,
                                   null_corners ? nullptr : c.data());
        };
    };
    // Everything but the file name is valid here, so the rows from unwritable_destinations can
    // fail only at opening the destination.
    auto into_dst = [&](const char *name) {
        return QVABcopy_region(file, ref, name, "/d", corners);
    };
    const char *open = "QVAB: Failed to open object referenced";
    const char *sizes = "QVAB: Different sized source and destination regions";
    std::vector<Case> cases = unwritable_destinations(missing, text, dst, "QVAB: Failed to open file",
                                                      into_dst);
    // The source block has 6 elements. {0, 0, 1, 1} offers 4, {10, 9} has an extent of 9 - 10 + 1
    // = 0, and {0, 0, MAX - 1, MAX - 1} has two extents of MAX whose product overflows; all fail
    // as different sizes. {2, 2, 3, 4} offers 2 x 3 = 6 and passes that comparison, so it fails
    // later, at the 3 x 4 extent of /d.
    std::vector<Case> more = {
        {"invalid location", to("/d", {1, 1, 2, 3}, nullptr, -1), open, H5E_NOTFOUND},
        {"null reference", [&] { return QVABcopy_region(file, nullptr, dst.c_str(), "/d", corners); },
         open, H5E_NOTFOUND},
        {"reference from another file", to("/d", {1, 1, 2, 3}, &foreign), open, H5E_NOTFOUND},
        {"all-zero reference", to("/new", {}, &zero), open, H5E_NOTFOUND},
        {"point selection", to("/d", {1, 1, 2, 3}, &points),
         "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
        {"whole-dataset selection", to("/new", {}, &all), "QVAB: Failed to find list of hyperslab blocks",
         H5E_CANTSELECT},
        {"two blocks", to("/new", {}, &two_blocks), "QVAB: Source region holds more than one hyperslab block",
         H5E_BADSELECT},
        {"two blocks into an existing block of their total size", to("/d", {0, 0, 1, 2}, &two_blocks),
         "QVAB: Source region holds more than one hyperslab block", H5E_BADSELECT},
        {"null destination path", to(nullptr, {}), "QVAD: Failed to create destination dataset",
         H5E_CANTOPENOBJ},
        {"one-character parent missing", to("a/data", {}), "QVAD: Failed to create destination dataset",
         H5E_CANTOPENOBJ},
        {"parent under a dataset", to("/d/sub/data", {}), "QVAD: Failed to create destination group",
         H5E_CANTOPENOBJ},
        {"empty destination path", to("", {}), "QVAD: Failed to create destination dataset",
         H5E_CANTOPENOBJ},
        {"destination path of a group", to("/g", {}), "QVAD: Failed to create destination dataset",
         H5E_CANTOPENOBJ},
        {"null corners for an existing destination", to("/d", {}, nullptr, -2, true),
         "QVAB: No destination block given", H5E_BADVALUE},
        {"corners out of order", to("/d", {2, 3, 1, 1}), sizes, H5E_BADSELECT},
        {"fewer elements", to("/d", {0, 0, 1, 1}), sizes, H5E_BADSELECT},
        {"opposite corner before the start", to("/line", {10, 9}), sizes, H5E_BADSELECT},
        {"extents whose product overflows", to("/d", {0, 0, MAX - 1, MAX - 1}), sizes, H5E_BADSELECT},
        {"corners past the extent", to("/d", {2, 2, 3, 4}), "QVAB: Unable to create dataset",
         H5E_CANTCREATE},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expect_all("QVABcopy_region", kt::QVAB_FILE, cases);
}

// Takes the same sources and destinations as CopyRegion, with one difference in the rules: the
// destination dataset has to exist already, so /none is bad input here. Corners are therefore
// needed in every call.
TEST_F(BadInput, CopyReference)
{
    make_sources();
    make_destination();
    make_text_and_missing();
    const hsize_t corners[] = {1, 1, 2, 3};
    kt::RegionRef out;
    // As in CopyRegion, -2 stands for `file` and a null `r` for `ref`. The reference that the
    // function would store goes to `out`, captured by reference and shared by all the rows.
    auto to = [&](const char *path, std::vector<hsize_t> c, const kt::RegionRef *r = nullptr,
                  hid_t loc = -2, bool null_corners = false) {
        const hdset_reg_ref_t *which = r ? static_cast<const hdset_reg_ref_t *>(*r) : ref;
        hid_t where = loc == -2 ? file.get() : loc;
        std::string name = dst;
        return [=, &out] {
            return QVABcopy_reference(where, which, name.c_str(), path,
                                      null_corners ? nullptr : c.data(), out.out());
        };
    };
    auto into_dst = [&](const char *name) {
        return QVABcopy_reference(file, ref, name, "/d", corners, out.out());
    };
    const char *open = "QVAB: Failed to open object referenced";
    const char *sizes = "QVAB: Different sized source and destination regions";
    const char *no_dataset = "QVAB: Failed to open dataset";
    std::vector<Case> cases = unwritable_destinations(missing, text, dst, "QVAB: Failed to open file",
                                                      into_dst);
    // The row with a missing file combines two bad inputs on purpose: the message has to be that
    // of the selection, which pins the order of the checks. The watch on `missing` also shows that
    // no file was created.
    std::vector<Case> more = {
        {"invalid location", to("/d", {1, 1, 2, 3}, nullptr, -1), open, H5E_NOTFOUND},
        {"closed location", to("/d", {1, 1, 2, 3}, nullptr, closed_id), open, H5E_NOTFOUND},
        {"null reference",
         [&] { return QVABcopy_reference(file, nullptr, dst.c_str(), "/d", corners, out.out()); }, open,
         H5E_NOTFOUND},
        {"all-zero reference", to("/d", {1, 1, 2, 3}, &zero), open, H5E_NOTFOUND},
        {"reference from another file", to("/d", {1, 1, 2, 3}, &foreign), open, H5E_NOTFOUND},
        {"point selection", to("/d", {1, 1, 2, 3}, &points),
         "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
        // Refused before the destination file is opened.
        {"point selection into a missing file",
         [&] { return QVABcopy_reference(file, points, missing.c_str(), "/d", corners, out.out()); },
         "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT},
        {"null destination path", to(nullptr, {1, 1, 2, 3}), no_dataset, H5E_CANTOPENOBJ},
        {"empty destination path", to("", {1, 1, 2, 3}), no_dataset, H5E_CANTOPENOBJ},
        {"missing destination dataset", to("/none", {1, 1, 2, 3}), no_dataset, H5E_CANTOPENOBJ},
        {"destination path of a group", to("/g", {1, 1, 2, 3}), no_dataset, H5E_CANTOPENOBJ},
        {"null corners", to("/d", {}, nullptr, -2, true), "QVAB: No destination block given",
         H5E_BADVALUE},
        {"corners out of order", to("/d", {2, 3, 1, 1}), sizes, H5E_BADSELECT},
        {"fewer elements", to("/d", {0, 0, 1, 1}), sizes, H5E_BADSELECT},
        {"opposite corner before the start", to("/line", {10, 9}), sizes, H5E_BADSELECT},
        {"extents whose product overflows", to("/d", {0, 0, MAX - 1, MAX - 1}), sizes, H5E_BADSELECT},
        {"corners past the extent", to("/d", {2, 2, 3, 4}), "QVAB: Unable to create dataset",
         H5E_CANTCREATE},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expect_all("QVABcopy_reference", kt::QVAB_FILE, cases);
}

TEST_F(BadInput, CreateRefToAll)
{
    make_sources();
    const char *visit = "QVAB: Failure in internal callback routine H5Oget_info_by_name";
    const char *regions = "QVAB: Unable to create region references to datasets";
    const char *objects = "QVAB: Unable to create region references to objects";
    // The defaults describe a valid visit by name in increasing order for region references, so
    // each row changes only the argument it is about.
    auto refs = [&](hid_t loc, const char *group, const char *out, H5R_type_t kind = H5R_DATASET_REGION,
                    H5_index_t index = H5_INDEX_NAME, H5_iter_order_t order = H5_ITER_INC) {
        return [=] { return QVABcreate_ref_to_all(loc, group, out, index, order, kind); };
    };
    const H5R_type_t region = H5R_DATASET_REGION, object = H5R_OBJECT;
    // Problems with the visited group, the index or the order give the visit's message whatever
    // the kind; problems with the output give a message that depends on the kind. H5_INDEX_N and
    // H5_ITER_N are not usable values, yet visit_in_own_file turns away only values beyond them,
    // so the visit itself has to refuse them. For /src/a/sub/refs the parent group would have to
    // be created under a dataset, hence the different message.
    expect_all("QVABcreate_ref_to_all", kt::QVAB_FILE,
               {
                   {"invalid location", refs(-1, "/src", "/out"), visit, H5E_CANTCREATE},
                   {"closed location", refs(closed_id, "/src", "/out"), visit, H5E_CANTCREATE},
                   {"null group path", refs(file, nullptr, "/out"), visit, H5E_CANTCREATE},
                   {"empty group path", refs(file, "", "/out"), visit, H5E_CANTCREATE},
                   {"missing group", refs(file, "/none", "/out"), visit, H5E_CANTCREATE},
                   {"group path of a dataset", refs(file, "/src/a", "/out", object), visit, H5E_CANTCREATE},
                   {"dangling soft link, regions", refs(file, "/dangling", "/out", region), visit,
                    H5E_CANTCREATE},
                   {"dangling soft link, objects", refs(file, "/dangling", "/out", object), visit,
                    H5E_CANTCREATE},
                   {"invalid index type", refs(file, "/src", "/out", region, H5_INDEX_N), visit,
                    H5E_CANTCREATE},
                   {"invalid order", refs(file, "/src", "/out", region, H5_INDEX_NAME, H5_ITER_N), visit,
                    H5E_CANTCREATE},
                   {"null output path, regions", refs(file, "/src", nullptr), regions, H5E_CANTCREATE},
                   {"null output path, objects", refs(file, "/src", nullptr, object), objects, H5E_CANTCREATE},
                   {"empty output path", refs(file, "/src", ""), regions, H5E_CANTCREATE},
                   {"existing output path, regions", refs(file, "/src", "/src/a"), regions, H5E_CANTCREATE},
                   {"existing output path, objects", refs(file, "/src", "/src/a", object), objects,
                    H5E_CANTCREATE},
                   {"output under a dataset", refs(file, "/src", "/src/a/refs", object), objects,
                    H5E_CANTCREATE},
                   {"output parent under a dataset", refs(file, "/src", "/src/a/sub/refs", object),
                    "QVAB: Failed to create destination group", H5E_CANTOPENOBJ},
               });
}

TEST_F(BadInput, PathReadRegion)
{
    make_path_file(false);
    make_text_and_missing();
    // No case writes a single element.
    std::vector<int> buf(64, -7);
    kt::H5Id string_type(H5Tcopy(H5T_C_S1));
    // HDF5 has no conversion between integers and strings. The type is valid and the block is
    // good, so the read itself is what fails.
    H5Tset_size(string_type, 4);
    // The corners are copied into the closure, while the names stay plain pointers. They point to
    // literals or to strings of the fixture, which outlive the table.
    auto read = [&](const char *name, const char *path, std::vector<hsize_t> corners,
                    hid_t type = H5T_NATIVE_INT, bool null_corners = false) {
        return [=, &buf] {
            return QVADread_region(name, path, null_corners ? nullptr : corners.data(), type, buf.data());
        };
    };
    const char *p = path_file.c_str();
    const std::vector<hsize_t> good{1, 1, 2, 3};
    const char *open = "QVAD: Failed to open file";
    const char *dataset = "QVAD: Failed to open dataset";
    const char *read_failed = "QVAD: Unable to retrieve elements";
    // The extents decide which step fails. {2, 3, 1, 1} has 1 - 3 + 1 columns, which wraps to MAX.
    // That is the value of H5S_UNLIMITED, which H5Screate_simple refuses as a current size. {5, 2}
    // wraps to MAX - 1, which passes there and fails at the selection, as does an extent of 0. MAX
    // >> 32 is 2^32 - 1, so those extents are 2^32 each and their product is 2^64, which no size
    // can hold.
    expect_all("QVADread_region", kt::QVAD_FILE,
               {
                   {"null file name", read(nullptr, "/d", good), open, H5E_CANTOPENFILE},
                   {"empty file name", read("", "/d", good), open, H5E_CANTOPENFILE},
                   {"missing file", read(missing.c_str(), "/d", good), open, H5E_CANTOPENFILE},
                   {"not an HDF5 file", read(text.c_str(), "/d", good), open, H5E_CANTOPENFILE},
                   {"null path", read(p, nullptr, good), dataset, H5E_CANTOPENOBJ},
                   {"empty path", read(p, "", good), dataset, H5E_CANTOPENOBJ},
                   {"path of a group", read(p, "/g", good), dataset, H5E_CANTOPENOBJ},
                   {"missing dataset", read(p, "/g/none", good), dataset, H5E_CANTOPENOBJ},
                   {"null corners", read(p, "/d", good, H5T_NATIVE_INT, true),
                    "QVAD: No block corners given", H5E_BADVALUE},
                   {"corners out of order", read(p, "/d", {2, 3, 1, 1}),
                    "QVAD: Failed to create dataspace for retrieving elements", H5E_CANTCREATE},
                   // The end one before the start: a block of no elements.
                   {"corners one apart in reverse", read(p, "/d", {1, 3, 1, 2}),
                    "QVAD: Failed to select hyperslab", H5E_CANTSELECT},
                   {"extent that wraps to 0", read(p, "/d", {0, 1, MAX, 2}),
                    "QVAD: Failed to select hyperslab", H5E_CANTSELECT},
                   {"reversed corners, rank 1", read(p, "/line", {5, 2}), "QVAD: Failed to select hyperslab",
                    H5E_CANTSELECT},
                   {"corners past the extent", read(p, "/d", {3, 3, 4, 5}), read_failed,
                    H5E_READERROR},
                   {"start past the extent", read(p, "/line", {10, 10}), read_failed, H5E_READERROR},
                   {"extents whose product overflows", read(p, "/d", {0, 0, MAX - 1, MAX - 1}),
                    "QVAD: Failed to create dataspace for retrieving elements", H5E_CANTCREATE},
                   {"extents whose byte count overflows", read(p, "/d", {0, 0, MAX >> 32, MAX >> 32}),
                    "QVAD: Failed to allocate enough memory", H5E_CANTALLOC},
                   {"invalid memory type", read(p, "/d", good, -1), read_failed, H5E_READERROR},
                   {"unsupported conversion", read(p, "/d", good, string_type), read_failed, H5E_READERROR},
               });
    // The rows include reads that fail only after the file, the dataset and the selection were
    // accepted, and even those must leave the buffer alone.
    EXPECT_EQ(buf, std::vector<int>(64, -7));
}

TEST_F(BadInput, PathCopyRegion)
{
    // The huge dataset is needed for blocks that lie inside the extent and still overflow a size.
    // In /d such corners could be refused for being outside.
    make_path_file(true);
    make_destination();
    make_text_and_missing();
    const std::vector<hsize_t> good{1, 1, 2, 3};
    // Both pairs of corners are copied, each with a flag of its own to pass null instead, so a row
    // can leave out one side and keep the other valid.
    auto copy = [&](const char *src_name, const char *src_path, std::vector<hsize_t> src_corners,
                    const char *dst_name, const char *dst_path, std::vector<hsize_t> dst_corners,
                    bool null_src = false, bool null_dst = false) {
        return [=] {
            return QVADcopy_region(src_name, src_path, null_src ? nullptr : src_corners.data(),
                                   dst_name, dst_path, null_dst ? nullptr : dst_corners.data());
        };
    };
    const char *p = path_file.c_str(), *d = dst.c_str();
    const char *src_open = "QVAD: Failed to open source file";
    const char *src_dataset = "QVAD: Failed to open dataset for the given path";
    const char *alloc = "QVAD: Failed to allocate enough memory";
    const char *create = "QVAD: Failed to create destination dataset";
    const char *select = "QVAD: Failed to select hyperslab";
    auto into = [=](const char *name) {
        return QVADcopy_region(path_file.c_str(), "/d", good.data(), name, "/d", good.data());
    };
    // A missing destination file is created, so it is no bad input here.
    std::vector<Case> cases =
        unwritable_destinations(missing, text, dst, "QVAD: Failed to open destination file", into);
    // Removes a row by its position, so the missing file has to remain the first entry that
    // unwritable_destinations returns.
    cases.erase(cases.begin());
    // {3, 3, 1, 1} gives two extents of 1 - 3 + 1 = MAX, whose product overflows. {0, 3, 0, 1}
    // gives 1 x MAX elements, a count that fits but whose bytes do not. In /huge, rows 0 to 2^62 -
    // 1 by 4 columns make 2^64 elements, one more than the largest count, while rows 0 to 2^61
    // make 2^63 + 4, which overflows only when multiplied by the element size.
    std::vector<Case> more = {
        {"null source file name", copy(nullptr, "/d", good, d, "/d", good), src_open,
         H5E_CANTOPENFILE},
        {"empty source file name", copy("", "/d", good, d, "/d", good), src_open, H5E_CANTOPENFILE},
        {"missing source file", copy(missing.c_str(), "/d", good, missing.c_str(), "/d", good),
         src_open, H5E_CANTOPENFILE},
        {"source not an HDF5 file", copy(text.c_str(), "/d", good, d, "/d", good), src_open,
         H5E_CANTOPENFILE},
        {"null source path", copy(p, nullptr, good, d, "/d", good), src_dataset, H5E_CANTOPENOBJ},
        {"empty source path", copy(p, "", good, d, "/d", good), src_dataset, H5E_CANTOPENOBJ},
        {"source path of a group", copy(p, "/g", good, d, "/d", good), src_dataset,
         H5E_CANTOPENOBJ},
        {"null source corners", copy(p, "/d", good, d, "/d", good, true),
         "QVAD: No block corners given", H5E_BADVALUE},
        {"source corners out of order", copy(p, "/d", {2, 3, 1, 1}, d, "/d", good),
         "QVAD: Unable to create dataspace for retrieving elements", H5E_CANTCREATE},
        {"source corners one apart in reverse", copy(p, "/d", {1, 3, 1, 2}, d, "/new", good),
         select, H5E_CANTSELECT},
        {"source corners reversed, count overflows", copy(p, "/d", {3, 3, 1, 1}, d, "/d", good), alloc,
         H5E_CANTALLOC},
        {"source corners reversed, bytes overflow", copy(p, "/d", {0, 3, 0, 1}, d, "/d", good), alloc,
         H5E_CANTALLOC},
        {"source corners past the extent", copy(p, "/d", {3, 3, 4, 5}, d, "/d", good),
         "QVAD: Unable to retrieve elements in hyperslab", H5E_READERROR},
        // Refused before the block sizes a buffer of terabytes.
        {"source corners far past the extent", copy(p, "/d", {0, 0, 1ull << 40, 2}, d, "/d", good),
         "QVAD: Unable to retrieve elements in hyperslab", H5E_READERROR},
        {"source extents whose product overflows",
         copy(p, "/huge", {0, 0, (hsize_t(1) << 62) - 1, 3}, d, "/d", good), alloc, H5E_CANTALLOC},
        {"element count times element size overflows",
         copy(p, "/huge", {0, 0, hsize_t(1) << 61, 3}, d, "/d", good), alloc, H5E_CANTALLOC},
        {"null destination path", copy(p, "/d", good, d, nullptr, good), create, H5E_CANTOPENOBJ},
        {"empty destination path", copy(p, "/d", good, d, "", good), create, H5E_CANTOPENOBJ},
        {"destination path of a group", copy(p, "/d", good, d, "/g", good), create,
         H5E_CANTOPENOBJ},
        {"null destination corners", copy(p, "/d", good, d, "/d", good, false, true),
         "QVAD: No block corners given", H5E_BADVALUE},
        {"destination block larger than the source", copy(p, "/d", good, d, "/d", {0, 0, 2, 3}),
         "QVAD: Destination block holds more elements than the source block", H5E_BADVALUE},
        {"destination corners out of order", copy(p, "/d", good, d, "/d", {2, 3, 1, 1}),
         "QVAD: Unable to create dataspace for retrieving elements", H5E_CANTCREATE},
        {"destination corners one apart in reverse", copy(p, "/d", good, d, "/d", {1, 3, 1, 2}),
         select, H5E_CANTSELECT},
        {"destination corners past the extent", copy(p, "/d", good, d, "/d", {2, 2, 3, 4}),
         "QVAD: Unable to create dataset", H5E_CANTCREATE},
        {"destination of an unconvertible type", copy(p, "/d", {0, 0, 0, 4}, d, "/text", {0, 4}),
         "QVAD: Unable to create dataset", H5E_CANTCREATE},
    };
    // On the destination side, {0, 0, 2, 3} asks for 3 x 4 = 12 elements from a source of 6, and
    // {2, 2, 3, 4} matches the 6 but leaves the 3 x 4 extent. The row for /text copies 5 integers
    // to 5 strings, so the sizes agree and the type is all that stands in the way.
    cases.insert(cases.end(), more.begin(), more.end());
    expect_all("QVADcopy_region", kt::QVAD_FILE, cases);
}

// Exit statuses of call_unprivileged() beyond the call's own result.
constexpr int no_unprivileged_user = 77, permissions_do_not_bind = 78;

// Calls `call(name)` as a user whom the file's permissions bind: this
// process when it is unprivileged; for root, who may write to any file, a
// forked child that gives up root first. Returns 0 or 1 for the call's result
// 0 or -1 (2 for any other), or one of the statuses above. The child prints
// to the standard error it shares with this process, so a capture around
// this call sees its stack.
int call_unprivileged(const std::string &name, const std::function<herr_t(const char *)> &call)
{
    // Calls only if the file can be read and not written, as access() sees it for the real user of
    // the process. Otherwise the call could succeed, or fail for want of reading, and the test
    // would prove nothing. The result is mapped to 0, 1 or 2 because an exit status cannot carry
    // -1.
    auto call_if_bound = [&] {
        if (access(name.c_str(), R_OK) != 0 || access(name.c_str(), W_OK) == 0)
            return permissions_do_not_bind;
        herr_t result = call(name.c_str());
        return result == 0 ? 0 : result == -1 ? 1 : 2;
    };
    if (geteuid() != 0) return call_if_bound();
    const struct passwd *nobody = getpwnam("nobody");
    // Where the system has no such user, the number used for it on many Linux systems serves
    // instead. No account has to exist for a process to take on a numeric identifier.
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // Output still buffered at the fork would be copied into the child, which flushes standard
    // error itself, and could then appear twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return no_unprivileged_user;
    // The supplementary groups go first, then the group, then the user: once the user is given up,
    // the process no longer has the right to change the others. The last test confirms that root
    // is really gone, and any failure on the way becomes a status that the test turns into a skip.
    if (child == 0) {
        // _exit: the child must not run the parent's exit handlers (HDF5's
        // among them, which would flush the parent's open files).
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0)
            _exit(no_unprivileged_user);
        int status = call_if_bound();
        // _exit does not flush the standard streams, so text still buffered here would be lost to
        // the parent's capture.
        std::fflush(stderr);
        _exit(status);
    }
    int status = 0;
    // A child ended by a signal has no exit status of its own. It counts as 2, which the test
    // passes on as -2, so a crash does not look like the expected failure of -1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
}

// A destination file that exists and can be read but not written.
TEST_F(BadInput, DestinationWithoutWritePermission)
{
    make_sources();
    make_destination();
    make_path_file(false);
    const hsize_t corners[] = {1, 1, 2, 3};
    kt::RegionRef out;
    // Unlike a Case, the call takes the file name as a parameter, because call_unprivileged first
    // checks that name's permissions and then makes the call, possibly in a child. The message and
    // source differ by function; the minor number is the same for all.
    struct Row {
        const char *function, *source, *message;
        std::function<herr_t(const char *)> call;
    };
    const Row rows[] = {
        {"QVABcopy_region", kt::QVAB_FILE, "QVAB: Failed to open file",
         [&](const char *name) { return QVABcopy_region(file, ref, name, "/d", corners); }},
        {"QVABcopy_reference", kt::QVAB_FILE, "QVAB: Failed to open file",
         [&](const char *name) {
             // Uses `file`, opened before any fork, so a child reads the source through the
             // descriptor it inherits. Only the destination is opened with the reduced rights.
             return QVABcopy_reference(file, ref, name, "/d", corners, out.out());
         }},
        {"QVADcopy_region", kt::QVAD_FILE, "QVAD: Failed to open destination file",
         [&](const char *name) {
             // The source is opened by name as well, here under the reduced rights, so p.h5 has to
             // be readable for the call to get as far as the destination. Its permissions stay as
             // they were at creation.
             return QVADcopy_region(path_file.c_str(), "/d", corners, name, "/d", corners);
         }},
    };
    // The folder open to others, so that an unprivileged user reaches the
    // files at all; the destination readable by everyone, writable by none.
    const std::string folder = dst.substr(0, dst.rfind('/'));
    struct stat folder_stat;
    // Checked before any permission is changed: ASSERT leaves the test at once, and at this point
    // there is nothing to restore.
    ASSERT_EQ(stat(folder.c_str(), &folder_stat), 0);
    chmod(folder.c_str(), 0755);
    chmod(dst.c_str(), 0444);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.function);
        // Taken after the permissions were changed, so the two snapshots of a row see the files
        // under the same permissions.
        kt::Snapshot before = state();
        kt::IdSnapshot open;
        int status = 0;
        // The status is kept outside the closure because the two reasons for a skip and an
        // unexpected result all become -2 here and could not be told apart from the outcome
        // afterwards.
        kt::Outcome o = kt::run([&] {
            status = call_unprivileged(dst, row.call);
            return status == 0 ? 0 : status == 1 ? -1 : -2;
        });
        // GTEST_SKIP returns from the test, so the permissions are put back before it. The
        // decision comes before the expectations, which would otherwise fail for a call that was
        // not made.
        if (status == no_unprivileged_user || status == permissions_do_not_bind) {
            chmod(dst.c_str(), 0644);
            // st_mode also holds the file type; the mask keeps the permission bits with
            // set-user-ID, set-group-ID and sticky, which is what chmod takes.
            chmod(folder.c_str(), folder_stat.st_mode & 07777);
            GTEST_SKIP() << (status == no_unprivileged_user
                                 ? "cannot run as an unprivileged user here"
                                 : "file permissions do not bind this process");
        }
        EXPECT_TRUE(kt::FailedWith(o, row.function, row.message, H5E_CANTOPENFILE, row.source));
        EXPECT_EQ(kt::IdSnapshot().opened_since(open), 0);
        EXPECT_EQ(kt::changed(before, state()), std::vector<std::string>{});
        ++tried;
    }
    // Reached even when expectations failed, as EXPECT does not leave the loop. It gives the owner
    // write permission again and the folder its former mode before the fixture is torn down.
    chmod(dst.c_str(), 0644);
    chmod(folder.c_str(), folder_stat.st_mode & 07777);
}

TEST_F(BadInput, ReadBitfieldValue)
{
    make_sources();
    kt::H5Id bytes(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(bytes));
    kt::H5Id ints(H5Dopen2(file, "/src/line", H5P_DEFAULT));
    kt::H5Id int_space(H5Dget_space(ints));
    kt::H5Id wide(H5Dopen2(file, "/src/a", H5P_DEFAULT));
    kt::H5Id wide_space(H5Dget_space(wide));  // 20 elements: past the 6 bytes
    // Opened and closed by hand so that the number remains after the dataset is closed. It is a
    // dataset's own stale identifier, where the fixture has only those of a file, a datatype and a
    // dataspace.
    hid_t closed_dset = H5Dopen2(file, "/bytes", H5P_DEFAULT);
    H5Dclose(closed_dset);
    // Two fields of 4 bits, at bits 0 and 4, which together fill the 8 bits of one element.
    const unsigned offsets[] = {0, 4}, lengths[] = {4, 4};
    // Hides the fixture's `values` in this test. Two fields for each of 6 bytes need 12 entries,
    // and even the 20 elements of the space of another shape would need only 40.
    int values[64];
    // A null argument here means the valid default, so the rows that test null arrays cannot go
    // through this helper and call the function directly.
    auto fields = [&](hid_t dset, hid_t sp, const unsigned *o = nullptr, const unsigned *l = nullptr,
                      int *v = nullptr) {
        const unsigned *oo = o ? o : offsets, *ll = l ? l : lengths;
        int *vv = v ? v : values;
        return [=] { return QVADread_bitfield_value(dset, 2, oo, ll, sp, vv); };
    };
    // A null pointer with the type of the offset and length arrays. It hides the fixture's
    // reference `none` inside this test.
    static const unsigned *const none = reinterpret_cast<const unsigned *>(0);
    const char *type = "QVAD: Unable to determine datatype of dataset";
    const char *arrays = "QVAD: No field or value arrays given";
    // Each row leaves all but one argument valid, so the message shows which check refused it. The
    // rows of wider elements and of another shape use datasets and dataspaces that are valid in
    // themselves: the first is refused for its type, the second passes the type check and fails at
    // the read, since 4 x 5 does not match 6 bytes.
    expect_all(
        "QVADread_bitfield_value", kt::QVAD_FILE,
        {
            {"invalid dataset", fields(-1, space), type, H5E_CANTGET},
            {"closed dataset", fields(closed_dset, space), type, H5E_CANTGET},
            {"group as dataset", fields(file, space), type, H5E_CANTGET},
            {"invalid dataspace", fields(bytes, -1), "QVAD: Failed to find selection type",
             H5E_BADSELECT},
            {"closed dataspace", fields(bytes, closed_space), "QVAD: Failed to find selection type",
             H5E_BADSELECT},
            {"closed file as dataspace", fields(bytes, closed_id),
             "QVAD: Failed to find selection type", H5E_BADSELECT},
            {"elements wider than a byte", fields(ints, int_space),
             "QVAD: Dataset elements are not single bytes", H5E_BADTYPE},
            {"dataspace of another shape", fields(bytes, wide_space),
             "QVAD: Unable to read region data", H5E_READERROR},
            // HDF5 takes a coordinate equal to the extent for a valid point.
            {"point on the edge of the extent",
             [&] {
                 // Made inside the row, so that the wrapper releases the dataspace before the open
                 // identifiers are counted.
                 kt::H5Id edge(H5Dget_space(bytes));
                 // Two points in one dimension, elements 2 and 6. The dataset has 6 elements, so
                 // the last valid index is 5 and the second point is one past it.
                 const hsize_t at[] = {2, 6};
                 H5Sselect_elements(edge, H5S_SELECT_SET, 2, at);
                 return QVADread_bitfield_value(bytes, 2, offsets, lengths, edge, values);
             },
             "QVAD: Unable to read region data", H5E_READERROR},
            {"null offsets",
             [&] { return QVADread_bitfield_value(bytes, 2, none, lengths, space, values); }, arrays,
             H5E_BADVALUE},
            {"null lengths",
             [&] { return QVADread_bitfield_value(bytes, 2, offsets, none, space, values); }, arrays,
             H5E_BADVALUE},
            {"null values",
             [&] { return QVADread_bitfield_value(bytes, 2, offsets, lengths, space, nullptr); },
             arrays, H5E_BADVALUE},
        });
}

}  // namespace
