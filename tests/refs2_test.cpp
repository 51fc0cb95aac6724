// SPDX-License-Identifier: BSD-3-Clause
// The functions on references of HDF5 1.12 and later (H5R_ref_t), checked
// against plain HDF5 calls: reading, describing, creating, storing and
// converting references, and the cases where HDF5 itself is unsafe.
#include <hdf5.h>

#if H5_VERSION_GE(1, 12, 0)

#include "kovix.h"
#include "kovix/bindings.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "hdf5_compat.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Source path that the tests hand to kt::FailedWith together with the function name, the message
// and the minor code, so a failure record is expected to name the library file it came from.
const char *const REFS2_FILE = "src/kovix_refs2.cpp";
// Shared by the single and the batch functions. The tests of the batch functions append the
// position, as in " (reference 1)", so a change of this wording has to keep both forms in step.
const char *const NOT_REGION_REF =
    "QVAB: Not a region reference of HDF5 1.12 or later (null or of another kind)";

// A reference owned by the test: destroyed once when it goes away.
struct Ref {
    // Zeroed from the start, so zero() holds until a call fills it and the destructor meets
    // defined bytes when a test leaves early.
    H5R_ref_t r{};
    Ref() = default;
    // A copy would be a second owner of what the same bytes refer to, and two destructors would
    // destroy it. Tests that need the bytes elsewhere use memcpy and keep track of the owner
    // themselves.
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { H5Rdestroy(&r); }
    const H5R_ref_t *get() const { return &r; }
    // Compares the raw bytes with a value-initialized reference. This is how the tests tell that a
    // failing call cleared its output, as opposed to leaving a half-made reference or the old
    // bytes in it.
    bool zero() const
    {
        static const H5R_ref_t none{};
        return std::memcmp(&r, &none, sizeof r) == 0;
    }
};

// References read from a dataset of H5T_STD_REF, destroyed with the object.
struct Refs {
    std::vector<H5R_ref_t> r;
    Refs() = default;
    Refs(const Refs &) = delete;
    Refs &operator=(const Refs &) = delete;
    // Destroys the references one by one. An object of this type has to go out of scope before a
    // test expects open_files() to drop, which is why many tests put it in an inner block.
    ~Refs()
    {
        for (auto &one : r) H5Rdestroy(&one);
    }
};

// A region reference to the blocks (OR-ed, each made with a block size) or
// the points of `path`, made with plain HDF5 calls.
void region_ref(hid_t loc, const std::string &path, const std::vector<kt::Block> &blocks,
                H5R_ref_t *out, bool as_count = false)
{
    // An ASSERT that fails in this helper returns from the helper alone; the calling test goes on
    // with whatever is in `out`.
    kt::H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    bool first = true;
    for (const kt::Block &b : blocks) {
        std::vector<hsize_t> count(b.start.size(), 1), block(b.start.size());
        // The corners of a kt::Block are inclusive, hence the + 1. For {3, 4} to {4, 6} the block
        // is {4 - 3 + 1, 6 - 4 + 1} = {2, 3}, taken once in each dimension because count stays 1.
        for (std::size_t d = 0; d < b.start.size(); ++d) block[d] = b.end[d] - b.start[d] + 1;
        // The dataspace of a dataset starts with everything selected. The first block must
        // therefore replace the selection; OR-ing it in would leave the whole dataset selected.
        H5S_seloper_t op = first ? H5S_SELECT_SET : H5S_SELECT_OR;
        // The same elements described in another way: the extents go in as the count, and the null
        // stride and block stand for 1. A 2 by 3 region thus becomes six blocks of one element,
        // which lets tests see whether a function depends on how the selection was built.
        if (as_count)
            ASSERT_GE(H5Sselect_hyperslab(space, op, b.start.data(), nullptr, block.data(), nullptr), 0);
        else
            ASSERT_GE(H5Sselect_hyperslab(space, op, b.start.data(), nullptr, count.data(), block.data()), 0);
        first = false;
    }
    // The new reference belongs to the caller, who destroys it through Ref or with H5Rdestroy.
    ASSERT_GE(H5Rcreate_region(loc, path.c_str(), space, H5P_DEFAULT, out), 0);
}

// `coords` holds the n points one after another, one value per dimension: {5, 6, 0, 0, 2, 3} with
// n = 3 gives (5, 6), (0, 0) and (2, 3). HDF5 keeps points in the order given, and the expected
// values in the tests rely on that.
void points_ref(hid_t loc, const std::string &path, const std::vector<hsize_t> &coords,
                std::size_t n, H5R_ref_t *out)
{
    kt::H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    ASSERT_GE(H5Sselect_elements(space, H5S_SELECT_SET, n, coords.data()), 0);
    ASSERT_GE(H5Rcreate_region(loc, path.c_str(), space, H5P_DEFAULT, out), 0);
}

// Writes n references into a new one-dimensional dataset. The references in memory stay the
// caller's and still have to be destroyed after the write, as the callers here do.
void store_refs(hid_t loc, const std::string &path, const H5R_ref_t *refs, hsize_t n)
{
    kt::H5Id space(H5Screate_simple(1, &n, nullptr));
    kt::H5Id dset(H5Dcreate2(loc, path.c_str(), H5T_STD_REF, space, H5P_DEFAULT, H5P_DEFAULT,
                             H5P_DEFAULT));
    ASSERT_GE(H5Dwrite(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs), 0);
}

// `out` is expected to be empty: assign() overwrites its slots without destroying what they held.
// After the read the references belong to `out`.
void load_refs(hid_t loc, const std::string &path, Refs &out)
{
    kt::H5Id dset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    // One zeroed slot for each element of the dataset, so that if the read fails the destructor of
    // Refs works on null references and not on undefined bytes.
    out.r.assign(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)), H5R_ref_t{});
    ASSERT_GE(H5Dread(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.r.data()), 0);
}

// What a new reference points to, by plain HDF5 calls.
struct Target {
    std::string path;
    // The initial values of this and the next two fields mean "not determined". They remain for
    // references that are not regions, and `blocks` also stays -1 for a region that is not made of
    // hyperslabs.
    H5R_type_t kind = H5R_BADTYPE;
    H5S_sel_type selection = H5S_SEL_ERROR;
    hssize_t blocks = -1;
    // The lowest corner followed by the highest, both inclusive, so 2 * rank values. Rows 1 to 3
    // and columns 2 to 5 give {1, 2, 3, 5}.
    std::vector<hsize_t> bounds;
};
// Fills the kind and path for any reference and the selection fields for regions of the new kind.
// The casts are there because the HDF5 calls take a non-const reference; opening a region may
// attach a file to it, so the reference must be destroyed before files are counted.
Target target(const H5R_ref_t *ref)
{
    Target t;
    t.kind = H5Rget_type(ref);
    // Starts as an empty string, so when the name cannot be had the path is empty and the
    // comparison in the test fails, with no undefined characters read.
    char name[256] = "";
    H5Rget_obj_name(const_cast<H5R_ref_t *>(ref), H5P_DEFAULT, name, sizeof name);
    t.path = name;
    if (t.kind != H5R_DATASET_REGION2) return t;
    kt::H5Id space(H5Ropen_region(const_cast<H5R_ref_t *>(ref), H5P_DEFAULT, H5P_DEFAULT));
    t.selection = H5Sget_select_type(space);
    // HDF5 counts blocks for hyperslab selections and fails for others, so the type is tested
    // first. A selection of everything is recognized by `selection` instead.
    if (t.selection == H5S_SEL_HYPERSLABS) t.blocks = H5Sget_select_hyper_nblocks(space);
    int rank = H5Sget_simple_extent_ndims(space);
    t.bounds.resize(2 * static_cast<std::size_t>(rank));
    // Bounds exist only where at least one element is selected. An empty selection leaves 2 * rank
    // zeros.
    if (rank > 0 && H5Sget_select_npoints(space) > 0)
        H5Sget_select_bounds(space, t.bounds.data(), t.bounds.data() + rank);
    return t;
}

// Files of the process still open: a reference left undestroyed holds its
// file open after every identifier of it was closed.
ssize_t open_files() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE); }

// Gives each test a new file in a folder of its own, with a 6 by 7 integer dataset and a short one
// of four elements. The element at row i and column j of /g1/data is 7 * i + j, so (2, 3) holds 17
// and (5, 6) holds 41; the expected numbers in the tests follow from this.
class Refs2 : public testing::Test {
protected:
    void SetUp() override
    {
        name = dir.path("f.h5");
        file = kt::create_file(name);
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g1/data", dims, values);
        kt::write_dataset(file, "/g1/other", {4}, std::vector<int>{10, 11, 12, 13});
    }

    // The file closed and opened again, and the references of `path` read
    // from it, as a program that reads a file written earlier has them.
    void reopen_and_load(const std::string &path, Refs &out, unsigned flags = H5F_ACC_RDWR)
    {
        // Closed before the next line opens it again. In the assignment alone the new open would
        // come first, while the old identifier still held the file, and HDF5 would share the file
        // already open instead of reading it anew.
        file.reset();
        file = kt::open_file(name, flags);
        load_refs(file, path, out);
    }

    // Declared before `file` on purpose of order: members are destroyed in reverse, so the file is
    // closed before the folder object goes.
    kt::TempDir dir;
    std::string name;
    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
};

// ---------------------------------------------------------------------------
// kovix_read_region2

TEST_F(Refs2, ReadRegionOfEveryKindFreshAndStored)
{
    // Two blocks apart from each other: rows 0 to 1 with columns 0 to 2 (0, 1, 2, 7, 8, 9) and
    // rows 3 to 4 with columns 4 to 6 (25, 26, 27, 32, 33, 34).
    kt::Block a{{0, 0}, {1, 2}}, b{{3, 4}, {4, 6}};
    H5R_ref_t made[3];
    region_ref(file, "/g1/data", {a, b}, &made[0]);
    points_ref(file, "/g1/data", {5, 6, 0, 0, 2, 3}, 3, &made[1]);
    region_ref(file, "/g1/data", {{{0, 0}, {5, 6}}}, &made[2]);
    store_refs(file, "/refs", made, 3);
    // The dataset now holds the references, so the ones in memory can go. What is tested below are
    // the references read back after the file was closed and opened again.
    for (auto &m : made) H5Rdestroy(&m);

    std::vector<int> two = kt::block_of(values, dims, a);
    std::vector<int> second = kt::block_of(values, dims, b);
    two.insert(two.end(), second.begin(), second.end());
    // In the order of `made`: the two blocks one after the other, the points in their own order (5
    // * 7 + 6 = 41, then 0, then 2 * 7 + 3 = 17), and the whole dataset.
    const std::vector<std::vector<int>> want{two, {41, 0, 17}, values};

    Refs stored;
    reopen_and_load("/refs", stored);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        size_t n = 0;
        // Asked for the count first, without a buffer, and below for the data without a count.
        // Either output may be null, and a caller can size its buffer from the first call.
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_region2(file, &stored.r[i], H5T_NATIVE_INT, &n, nullptr);
        })));
        ASSERT_EQ(n, want[i].size());
        std::vector<int> got(n, -1);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_region2(file, &stored.r[i], H5T_NATIVE_INT, nullptr, got.data());
        })));
        EXPECT_EQ(got, want[i]);
    }

    // Converted to the memory type, through a fresh reference, without a
    // known location.
    Ref fresh;
    // Row 1, columns 1 to 4, so 7 + 1 = 8 up to 11. They are stored as integers and read as
    // doubles.
    region_ref(file, "/g1/data", {{{1, 1}, {1, 4}}}, &fresh.r);
    std::vector<double> got(4);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_read_region2(H5I_INVALID_HID, fresh.get(), H5T_NATIVE_DOUBLE, nullptr, got.data());
    })));
    EXPECT_EQ(got, (std::vector<double>{8, 9, 10, 11}));
}

// A zeroed reference, an object reference and a null pointer are told apart from a region
// reference before anything is read, and they share one message and one minor code in both
// functions.
TEST_F(Refs2, NullAndOtherKindsAreOneRecord)
{
    // `object` names the same dataset a region reference could, so its kind is the sole ground for
    // refusing it. `zero` is left as its constructor made it.
    Ref zero, object;
    ASSERT_GE(H5Rcreate_object(file, "/g1/data", H5P_DEFAULT, &object.r), 0);
    int buf[64];
    for (const Ref *ref : {&zero, &object}) {
        size_t n = 0;
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_read_region2(file, ref->get(), H5T_NATIVE_INT, &n, buf);
        }), "kovix_read_region2", NOT_REGION_REF, H5E_BADTYPE, REFS2_FILE));
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_get_region_info2(file, ref->get(), nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &n, nullptr);
        }), "kovix_get_region_info2", NOT_REGION_REF, H5E_BADTYPE, REFS2_FILE));
    }
    EXPECT_TRUE(kt::FailedWith(kt::run([&] {
        return kovix_read_region2(file, nullptr, H5T_NATIVE_INT, nullptr, buf);
    }), "kovix_read_region2", NOT_REGION_REF, H5E_BADTYPE, REFS2_FILE));
}

// HDF5 reads new references into an old reference type as raw bytes, with
// success; kovix refuses before the read.
TEST_F(Refs2, NewReferencesAreNotReadAsAnOldKind)
{
    H5R_ref_t inner;
    region_ref(file, "/g1/data", {{{0, 0}, {0, 1}}}, &inner);
    // A dataset whose elements are references themselves. Reading a region of it yields
    // references, which is the case where the memory type decides whether the bytes make sense.
    store_refs(file, "/inner", &inner, 1);
    H5Rdestroy(&inner);
    Ref ref;
    region_ref(file, "/inner", {{{0}, {0}}}, &ref.r);
    for (hid_t old : {H5T_STD_REF_OBJ, H5T_STD_REF_DSETREG}) {
        // A fill pattern, not zeros, so that any byte written by the refused call shows in the
        // comparison below.
        std::vector<unsigned char> buf(64, 0xAB);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_read_region2(file, ref.get(), old, nullptr, buf.data());
        }), "kovix_read_region2",
            "QVAB: References of HDF5 1.12 or later and of the older kinds do not convert into each other here",
            H5E_BADTYPE, REFS2_FILE));
        EXPECT_EQ(buf, std::vector<unsigned char>(64, 0xAB));
    }
    // Into their own kind they read, and are the reader's to destroy.
    H5R_ref_t back{};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_read_region2(file, ref.get(), H5T_STD_REF, nullptr, &back);
    })));
    EXPECT_EQ(target(&back).path, "/g1/data");
    H5Rdestroy(&back);
}

// The caller's reference is never opened (opening attaches a file to it)
// and every copy is destroyed: once the caller destroyed its own and closed
// the file, no file stays open.
TEST_F(Refs2, CallerReferenceUnchangedAndNothingLeftOpen)
{
    {
        // The inner block ends before the file is closed and the open files are counted, so the
        // test's own reference is gone by then.
        Ref ref;
        region_ref(file, "/g1/data", {{{0, 0}, {1, 1}}}, &ref.r);
        H5R_ref_t before;
        // A snapshot of the bytes for the comparison below. It is not a second owner and is not
        // destroyed.
        std::memcpy(&before, &ref.r, sizeof before);
        int buf[4];
        // Goes in as the room in `path`, terminator included.
        size_t len = 64;
        char path[64];
        hid_t type = -1;
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_region2(file, ref.get(), H5T_NATIVE_INT, nullptr, buf);
        })));
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_get_region_info2(file, ref.get(), &len, path, nullptr, &type, nullptr,
                                          nullptr, nullptr);
        })));
        // The type identifier handed out belongs to the caller; left open it would be one more
        // identifier tied to this test.
        H5Tclose(type);
        EXPECT_EQ(std::memcmp(&before, &ref.r, sizeof before), 0);
        // A failing call destroys its copy too.
        char text[8];
        // HDF5 has no conversion from integers to strings, so this read gets past the checks of
        // the reference and fails on the type.
        hid_t str = H5Tcopy(H5T_C_S1);
        H5Tset_size(str, 8);
        EXPECT_EQ(kt::run([&] { return kovix_read_region2(file, ref.get(), str, nullptr, text); }).result, -1);
        H5Tclose(str);
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// ---------------------------------------------------------------------------
// kovix_get_region_info2

TEST_F(Refs2, RegionInfoAgreesWithHdf5)
{
    Ref blocks, points;
    region_ref(file, "/g1/data", {{{0, 0}, {1, 2}}, {{3, 4}, {4, 6}}}, &blocks.r);
    points_ref(file, "/g1/data", {5, 6, 0, 0, 2, 3}, 3, &points.r);

    // With a null path the length serves as an output alone. The answer counts the terminator:
    // "/g1/data" has 8 characters, so 9.
    size_t len = 0, n = 0;
    int rank = -1;
    hid_t type = -1;
    H5S_sel_type sel = H5S_SEL_ERROR;
    // Larger than the four values that one block of rank 2 needs, so the zeros behind them show
    // that nothing else was written.
    std::vector<hsize_t> buf(12);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_get_region_info2(file, blocks.get(), &len, nullptr, &rank, &type, &sel, &n,
                                      buf.data());
    })));
    EXPECT_EQ(len, std::string("/g1/data").size() + 1);
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(sel, H5S_SEL_HYPERSLABS);
    // The count covers both blocks although the buffer receives the corners of the first.
    EXPECT_EQ(n, 2u);
    // The first block only, as QVABget_region_info gives.
    EXPECT_EQ(buf, (std::vector<hsize_t>{0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_GT(H5Tequal(type, H5T_NATIVE_INT), 0);
    H5Tclose(type);

    // Sized by the length the first call returned, which then goes in as the room available. The
    // name just fits.
    std::vector<char> path(len);
    // Room for three points of two coordinates. As with blocks, the count is 3 but only the first
    // point (5, 6) is written.
    std::vector<hsize_t> pts(6);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_get_region_info2(file, points.get(), &len, path.data(), nullptr, nullptr,
                                      &sel, &n, pts.data());
    })));
    EXPECT_STREQ(path.data(), "/g1/data");
    EXPECT_EQ(sel, H5S_SEL_POINTS);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(pts, (std::vector<hsize_t>{5, 6, 0, 0, 0, 0}));

    // A block made with a count alone is one block per element in a
    // reference made in memory; it still counts as the one block it is.
    Ref counted;
    // Rows 1 to 2 and columns 1 to 3 as a count, which HDF5 holds as 2 * 3 = 6 blocks of one
    // element.
    region_ref(file, "/g1/data", {{{1, 1}, {2, 3}}}, &counted.r, true);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_get_region_info2(file, counted.get(), nullptr, nullptr, nullptr, nullptr,
                                      &sel, &n, buf.data());
    })));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::vector<hsize_t>(buf.begin(), buf.begin() + 4), (std::vector<hsize_t>{1, 1, 2, 3}));

    // A name that does not fit is cut and terminated.
    char cut[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three characters and the terminator, so "/g1/data" becomes "/g1" and the
    // call still succeeds.
    size_t room = sizeof cut;
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_get_region_info2(file, points.get(), &room, cut, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
    })));
    EXPECT_STREQ(cut, "/g1");
}

// ---------------------------------------------------------------------------
// kovix_create_region_references2

TEST_F(Refs2, CreatedReferencesAreOneBlockEach)
{
    const char *paths[] = {"/g1/data", "/g1/other"};
    // The corners of all references in one list without gaps; how many belong to each follows from
    // the rank of its dataset. /g1/data takes four values, {1, 2} to {3, 5}, and /g1/other the
    // remaining two, {1} to {2}.
    std::vector<hsize_t> corners{1, 2, 3, 5, 1, 2};
    H5R_ref_t refs[2];
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_create_region_references2(file, 2, paths, corners.data(), refs);
    })));
    Target t0 = target(&refs[0]), t1 = target(&refs[1]);
    EXPECT_EQ(t0.path, "/g1/data");
    EXPECT_EQ(t0.blocks, 1);  // a count alone would make 12 blocks
    EXPECT_EQ(t0.bounds, (std::vector<hsize_t>{1, 2, 3, 5}));
    EXPECT_EQ(t1.path, "/g1/other");
    EXPECT_EQ(t1.blocks, 1);
    EXPECT_EQ(t1.bounds, (std::vector<hsize_t>{1, 2}));
    // Rows 1 to 3 by columns 2 to 5 make 3 * 4 = 12 elements. Reading them back checks that the
    // new reference works and not just that it describes the right place.
    std::vector<int> got(12);
    ASSERT_GE(kovix_read_region2(file, &refs[0], H5T_NATIVE_INT, nullptr, got.data()), 0);
    EXPECT_EQ(got, kt::block_of(values, dims, {{1, 2}, {3, 5}}));
    for (auto &r : refs) H5Rdestroy(&r);
}

// The second of three paths fails, so one reference has been made and one is not reached.
// Afterwards no slot may hold anything, because a caller cannot tell which ones it would have to
// destroy.
TEST_F(Refs2, CreateFailingPartWayLeavesEverySlotZeroed)
{
    kt::H5Id ext = kt::create_file(dir.path("ext.h5"));
    kt::write_dataset(ext, "/d", {4}, std::vector<int>{1, 2, 3, 4});
    // Through this link the dataset opens like a local one but lies in another file, which gets
    // the call as far as its last step.
    ASSERT_GE(H5Lcreate_external(dir.path("ext.h5").c_str(), "/d", file, "/link", H5P_DEFAULT,
                                 H5P_DEFAULT), 0);
    struct Case {
        const char *second;
        std::vector<hsize_t> corners;
        const char *message;
        hid_t minor;
    };
    // One case for each step that can fail, in the order they happen: opening the dataset,
    // selecting the block (start 3 lies behind end 1) and creating the reference. The first four
    // corner values are those of /g1/data, the next two those of the second path.
    const std::vector<Case> cases{
        {"/missing", {0, 0, 1, 1, 0, 0}, "QVAB: Failed to open dataset for given path", H5E_CANTOPENOBJ},
        {"/g1/other", {0, 0, 1, 1, 3, 1}, "QVAB: Failed to select hyperslab", H5E_CANTSELECT},
        {"/link", {0, 0, 1, 1, 0, 1},
         "QVAB: Failed to create region reference to dataset", H5E_CANTCREATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        const char *paths[] = {"/g1/data", c.second, "/g1/other"};
        Ref refs[3];
        std::memset(&refs[2].r, 0x5A, sizeof refs[2].r);  // garbage to be zeroed
        std::vector<hsize_t> corners = c.corners;
        // The corners of the third path, a valid block of one element, so that the second path
        // remains the only reason to fail.
        corners.insert(corners.end(), {0, 0});
        H5R_ref_t out[3];
        // Filled with a pattern, so that slots the call did not touch differ from slots it set to
        // zero.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_create_region_references2(file, 3, paths, corners.data(), out);
        }), "kovix_create_region_references2", c.message, c.minor, REFS2_FILE));
        for (auto &o : out) {
            // Borrowed as a place to call zero() on; `out` itself has no destructor that would act
            // on its bytes.
            std::memcpy(&refs[0].r, &o, sizeof o);
            EXPECT_TRUE(refs[0].zero());
        }
        // Cleared before the Ref destructors run at the end of the pass, which would otherwise
        // hand the copied or patterned bytes to H5Rdestroy.
        std::memset(&refs[0].r, 0, sizeof refs[0].r);
        std::memset(&refs[2].r, 0, sizeof refs[2].r);
    }
    // Closed as well, since open_files() counts the files of the whole process.
    ext.reset();
    file.reset();
    EXPECT_EQ(open_files(), 0);  // the one reference made was destroyed
}

// ---------------------------------------------------------------------------
// kovix_create_ref_to_all2

TEST_F(Refs2, RefToAllStoresNewReferences)
{
    // Adds a group and a dataset one level further down, so that the walk has to descend and meets
    // an object that is not a dataset.
    kt::write_dataset(file, "/g1/sub/deep", {2}, std::vector<int>{7, 8});
    struct Case {
        H5R_type_t kind;
        std::vector<std::string> names;
    };
    // Region references are made to datasets, so the group /g1/sub is in the second list alone.
    // The names are in increasing order, as asked for below, and /g1 itself is in neither list.
    const std::vector<Case> cases{
        {H5R_DATASET_REGION2, {"/g1/data", "/g1/other", "/g1/sub/deep"}},
        {H5R_OBJECT2, {"/g1/data", "/g1/other", "/g1/sub", "/g1/sub/deep"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Both outputs lie outside /g1 and so do not turn up among the objects walked. Their
        // parent groups do not exist yet and are made by the call.
        std::string out = c.kind == H5R_OBJECT2 ? "/o/refs" : "/r/refs";
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_create_ref_to_all2(file, "/g1", out.c_str(), H5_INDEX_NAME, H5_ITER_INC,
                                            c.kind);
        })));
        kt::H5Id dset(H5Dopen2(file, out.c_str(), H5P_DEFAULT));
        kt::H5Id type(H5Dget_type(dset));
        EXPECT_GT(H5Tequal(type, H5T_STD_REF), 0);
        Refs got;
        load_refs(file, out, got);
        std::vector<std::string> names;
        for (const auto &r : got.r) {
            Target t = target(&r);
            EXPECT_EQ(t.kind, c.kind);
            if (c.kind == H5R_DATASET_REGION2) {
                // The region covers the dataset as "everything selected", not as a hyperslab that
                // happens to have the same size.
                EXPECT_EQ(t.selection, H5S_SEL_ALL);
            }
            names.push_back(t.path);
        }
        EXPECT_EQ(names, c.names);
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// ---------------------------------------------------------------------------
// References into other files

class OtherFile : public Refs2 {
protected:
    // /refs of f.h5 holds one region reference into `target_name`, a file
    // made with the format bounds of `fapl`.
    void refer_into(const std::string &target_name, hid_t fapl = H5P_DEFAULT)
    {
        {
            kt::H5Id t(H5Fcreate(target_name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl));
            kt::write_dataset(t, "/d", {4}, std::vector<int>{1, 2, 3, 4});
            H5R_ref_t ref;
            // Elements 1 and 2, which hold the values 2 and 3. The tests built on this helper
            // expect these two numbers.
            region_ref(t, "/d", {{{1}, {2}}}, &ref);
            store_refs(file, "/refs", &ref, 1);
            // Must come before the count below: the reference made from the open target keeps that
            // file open even after `t` is closed.
            H5Rdestroy(&ref);
        }
        // The fixture's own file. The tests need the target closed at this point, so that how it
        // is opened next is up to them.
        ASSERT_EQ(open_files(), 1);
    }
};

// Every byte of a file, to tell that it was left as it was.
std::string bytes_of(const std::string &name)
{
    // Binary mode and stream buffer iterators take the bytes as they are, without skipping white
    // space or translating line ends.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain case: no one holds the target open, so it can be opened for the read, and it has to be
// closed again once the references and the file are gone.
TEST_F(OtherFile, ReadsATargetThatHdf5CanReopen)
{
    refer_into(dir.path("t.h5"));
    {
        Refs refs;
        reopen_and_load("/refs", refs);
        std::vector<int> got(2);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_region2(file, &refs.r[0], H5T_NATIVE_INT, nullptr, got.data());
        })));
        EXPECT_EQ(got, (std::vector<int>{2, 3}));
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

#if KT_REFERENCE_DRIVER
// HDF5 reopens a target for writing, which a target the program holds open
// read-only refuses; and every open for writing marks the superblock as
// open for writing, whatever its version (3 is the one that HDF5 checks).
// kovix reads such a target through its driver, leaving every byte as it
// was. (A target read-only on disk takes the same path, but cannot be made
// here: the tests run as root, whom permissions do not stop, and without a
// read-only mount of their own.)
TEST_F(OtherFile, TargetHeldReadOnlyIsReadLeavingItByteForByte)
{
    struct Case {
        const char *name;
        H5F_libver_t low, high;
        unsigned superblock;
    };
    // The last value is the superblock version expected from these bounds. It is checked on the
    // file made, and it also gives each target a name of its own.
    const Case cases[] = {{"default bounds", H5F_LIBVER_EARLIEST, H5F_LIBVER_LATEST, 0},
                          {"1.8 bounds", H5F_LIBVER_V18, H5F_LIBVER_V18, 2},
                          {"latest bounds", H5F_LIBVER_LATEST, H5F_LIBVER_LATEST, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = dir.path(std::string("t-") + std::to_string(c.superblock) + ".h5");
        kt::H5Id fapl(H5Pcreate(H5P_FILE_ACCESS));
        ASSERT_GE(H5Pset_libver_bounds(fapl, c.low, c.high), 0);
        // Each pass starts from a new f.h5, because /refs is created again. It is closed first so
        // that it is not created while still open.
        file.reset();
        file = kt::create_file(name);
        refer_into(target, fapl);
        // Taken while the target is closed, when all that was written has reached the file, and
        // before anything opens it again.
        std::string before = bytes_of(target);
        {
            kt::H5Id held = kt::open_file(target, H5F_ACC_RDONLY);
            H5F_info2_t info;
            ASSERT_GE(H5Fget_info2(held, &info), 0);
            // Confirms that the bounds gave the version this case stands for; otherwise three
            // passes could test the same format.
            EXPECT_EQ(info.super.version, c.superblock);
            Refs refs;
            reopen_and_load("/refs", refs, H5F_ACC_RDONLY);
            // What HDF5 does with the reference itself.
            {
                // Tried on a copy, since opening attaches a file to the reference used. The
                // failure is expected, so its error output is silenced. It shows that the success
                // below does not come from HDF5's ordinary way of opening.
                H5R_ref_t copy;
                ASSERT_GE(H5Rcopy(&refs.r[0], &copy), 0);
                hid_t obj = H5I_INVALID_HID;
                H5E_BEGIN_TRY { obj = H5Ropen_object(&copy, H5P_DEFAULT, H5P_DEFAULT); } H5E_END_TRY;
                EXPECT_LT(obj, 0);
                H5Rdestroy(&copy);
            }
            int got[2] = {0, 0};
            EXPECT_TRUE(kt::Succeeded(kt::run([&] {
                return kovix_read_region2(file, &refs.r[0], H5T_NATIVE_INT, nullptr, got);
            })));
            EXPECT_EQ(got[0], 2);
            EXPECT_EQ(got[1], 3);
            char path[8] = "";
            // Room for the name with its terminator; "/d" needs 3 of the 8 bytes.
            std::size_t length = sizeof path;
            EXPECT_TRUE(kt::Succeeded(kt::run([&] {
                return kovix_get_region_info2(file, &refs.r[0], &length, path, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
            })));
            EXPECT_STREQ(path, "/d");
            // f.h5 and the target held by the test.
            EXPECT_EQ(open_files(), 2);  // nothing of the calls' own
        }
        file.reset();
        EXPECT_EQ(open_files(), 0);
        // The comparison sits inside EXPECT_TRUE, so a difference is reported without printing two
        // whole files.
        EXPECT_TRUE(bytes_of(target) == before);
    }
}

// A target the program holds open for writing is reopened as HDF5 does, so
// that it is shared with the program's own open: a second open of the file
// would read what the first has not yet written out (and HDF5's lock keeps
// it from opening at all).
TEST_F(OtherFile, TargetHeldForWritingIsSharedWithTheProgramsOpen)
{
    refer_into(dir.path("t.h5"));
    kt::H5Id held = kt::open_file(dir.path("t.h5"), H5F_ACC_RDWR);
    {
        kt::H5Id d(H5Dopen2(held, "/d", H5P_DEFAULT));
        const int fresh[4] = {5, 6, 7, 8};
        // Written through the test's own open and not flushed to disk explicitly. The file holds 1
        // to 4 from before, so a result of 2 and 3 below would mean old data, while 6 and 7 are
        // the values just written.
        ASSERT_GE(H5Dwrite(d, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, fresh), 0);
    }
    Refs refs;
    reopen_and_load("/refs", refs);
    int got[2] = {0, 0};
    EXPECT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_read_region2(file, &refs.r[0], H5T_NATIVE_INT, nullptr, got);
    })));
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(got[1], 7);
    // f.h5 and the target, even though `refs` is still alive and has been used.
    EXPECT_EQ(open_files(), 2);
}

// The functions that reach many references: every reference into the held
// target shares one open of it through the driver (the datasets of the
// last references read stay open while the next ones are reopened).
TEST_F(OtherFile, ManyReferencesIntoATargetHeldReadOnly)
{
    std::string target = dir.path("t.h5");
    {
        kt::H5Id t = kt::create_file(target);
        kt::write_dataset(t, "/d", {4}, std::vector<int>{1, 2, 3, 4});
        H5R_ref_t made[3];
        // Three overlapping pairs, elements 0 to 1, 1 to 2 and 2 to 3. Their values 1 2, 2 3 and 3
        // 4 show both the order of the references and where each one starts.
        for (hsize_t i = 0; i < 3; ++i) region_ref(t, "/d", {{{i}, {i + 1}}}, &made[i]);
        store_refs(file, "/refs", made, 3);
        // Before `t` goes out of scope, so that the target is really closed when its bytes are
        // taken.
        for (H5R_ref_t &r : made) H5Rdestroy(&r);
    }
    std::string before = bytes_of(target);
    {
        kt::H5Id held = kt::open_file(target, H5F_ACC_RDONLY);
        Refs refs;
        reopen_and_load("/refs", refs, H5F_ACC_RDONLY);
        std::vector<size_t> counts(3);
        std::vector<int> got(6);
        EXPECT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_regions2(file, 3, refs.r.data(), H5T_NATIVE_INT, counts.data(), got.size(),
                                       got.data());
        })));
        EXPECT_EQ(got, (std::vector<int>{1, 2, 2, 3, 3, 4}));
        kt::H5Id out = kt::create_file(dir.path("out.h5"));
        // One location per reference: the file the reference was read from, not the one it points
        // into.
        const hid_t from[3] = {file, file, file};
        EXPECT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_make_dataset2(out, "/gathered", H5T_NATIVE_INT, 3, from, refs.r.data());
        })));
        EXPECT_EQ(kt::read_dataset<int>(out, "/gathered"), (std::vector<int>{1, 2, 2, 3, 3, 4}));
        // f.h5, the held target and out.h5; the shared open of the target has ended with the
        // calls.
        EXPECT_EQ(open_files(), 3);
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
    EXPECT_TRUE(bytes_of(target) == before);
}

// The copy into the target file itself: the source's open through the
// driver is over before the destination is opened for writing (a shared
// lock left on the file would refuse that open).
TEST_F(OtherFile, CopiesIntoTheTargetItself)
{
    // Source and destination are the same file, reached once through the reference and once by
    // name. The null corners ask for a new dataset of the region's shape.
    std::string target = dir.path("t.h5");
    refer_into(target);
    {
        Refs refs;
        reopen_and_load("/refs", refs, H5F_ACC_RDONLY);
        EXPECT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_copy_region2(file, &refs.r[0], target.c_str(), "/copy", nullptr);
        })));
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
    kt::H5Id t = kt::open_file(target, H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(t, "/copy"), (std::vector<int>{2, 3}));
}
#else
// HDF5 reopens the target for writing: a target the program holds open
// read-only fails, with a record that says why.
TEST_F(OtherFile, TargetOpenReadOnlyIsOneRecordThatSaysWhy)
{
    refer_into(dir.path("t.h5"));
    kt::H5Id held = kt::open_file(dir.path("t.h5"), H5F_ACC_RDONLY);
    Refs refs;
    reopen_and_load("/refs", refs);
    // Not a value the target holds, so an untouched buffer can be told from one that was read
    // into.
    int got[2] = {-1, -1};
    EXPECT_TRUE(kt::FailedWith(kt::run([&] {
        return kovix_read_region2(file, &refs.r[0], H5T_NATIVE_INT, nullptr, got);
    }), "kovix_read_region2",
        "QVAB: Reference into another file that is read-only (on disk or as opened here); HDF5 opens such a file only for writing",
        H5E_CANTOPENFILE, REFS2_FILE));
    EXPECT_EQ(got[0], -1);
}
#endif

// In the working folder (the test's folder, until the caller goes back to
// `cwd`): t.h5, stored by this relative name in a reference to its elements
// 1 and 2 that each of `referencing` holds in /refs, and another sub/t.h5.
void beside_and_elsewhere(const kt::TempDir &dir, char (&cwd)[4096],
                          const std::vector<std::string> &referencing)
{
    // The working folder belongs to the whole process. It is kept for the caller, who has to go
    // back to it once the relative names are no longer needed.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    // Opened by its bare name, which is what the reference stores. What "t.h5" means later depends
    // on the folder it is looked up in.
    kt::H5Id t = kt::create_file("t.h5");
    kt::write_dataset(t, "/d", {4}, std::vector<int>{1, 2, 3, 4});
    H5R_ref_t ref;
    region_ref(t, "/d", {{{1}, {2}}}, &ref);
    // Needed before the loop, as a referencing file may itself lie in sub.
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const std::string &name : referencing) {
        kt::H5Id f = kt::create_file(name);
        store_refs(f, "/refs", &ref, 1);
    }
    H5Rdestroy(&ref);
    kt::H5Id beside = kt::create_file("sub/t.h5");
    // Negative values in the second t.h5, so a result tells by its sign which of the two files was
    // read.
    kt::write_dataset(beside, "/d", {4}, std::vector<int>{-1, -2, -3, -4});
}

// A stored name relative to the working folder: kovix looks beside the
// referencing file first and reads the file there; without a known location
// the lookup is HDF5's own. Where the file beside is held open for writing,
// which HDF5 would share only if it found it, the call is refused rather
// than read another file.
TEST_F(OtherFile, LooksBesideTheReferencingFileFirst)
{
    char cwd[4096];
    beside_and_elsewhere(dir, cwd, {"sub/f.h5"});
    kt::H5Id other = kt::open_file("sub/f.h5");
    Refs refs;
    load_refs(other, "/refs", refs);
    auto read = [&](hid_t loc, int *got) {
        return kt::run([&] { return kovix_read_region2(loc, &refs.r[0], H5T_NATIVE_INT, nullptr, got); });
    };
    int beside[2] = {0, 0}, hdf5s[2] = {0, 0}, held[2] = {0, 0};
    // The three reads happen while the working folder is still the test's. Their outcomes are kept
    // and checked after going back, so a failing check does not leave the process in another
    // folder.
    kt::Outcome o = read(other, beside);
    // With no location there is no referencing file to look beside, so "t.h5" is taken in the
    // working folder and gives 2 and 3.
    kt::Outcome without_location = read(H5I_INVALID_HID, hdf5s);
    kt::Outcome refused;
    {
        // Held for this one read only. The first read above had the same reference and location,
        // so this open is the only difference between them.
        kt::H5Id writing = kt::open_file("sub/t.h5", H5F_ACC_RDWR);
        refused = read(other, held);
    }
    ASSERT_EQ(chdir(cwd), 0);
    const char *const elsewhere =
        "QVAB: Reference into another file that HDF5 would look up in the working folder, not beside the file it was read from";
    if (kt::compat::reference_driver) {
        EXPECT_TRUE(kt::Succeeded(o));
        // Elements 1 and 2 of sub/t.h5. The file in the working folder would have given 2 and 3.
        EXPECT_EQ(beside[0], -2);
        EXPECT_EQ(beside[1], -3);
    } else {
        EXPECT_TRUE(kt::FailedWith(o, "kovix_read_region2", elsewhere, H5E_NOTFOUND, REFS2_FILE));
    }
    EXPECT_TRUE(kt::Succeeded(without_location));
    EXPECT_EQ(hdf5s[0], 2);
    EXPECT_TRUE(kt::FailedWith(refused, "kovix_read_region2", elsewhere, H5E_NOTFOUND, REFS2_FILE));
    // The refusal comes before anything is written to the buffer.
    EXPECT_EQ(held[0], 0);
}

// One stored name, read from two files: what is beside each referencing
// file decides, even within one call that has learnt the answer for the
// other.
TEST_F(OtherFile, SameStoredNameAnsweredForEachReferencingFile)
{
    const std::string elsewhere =
        "QVAB: Reference into another file that HDF5 would look up in the working folder, not beside the file it was read from";
    char cwd[4096];
    // t.h5 beside g.h5 is the one in the working folder; the one beside
    // sub/f.h5 is another.
    beside_and_elsewhere(dir, cwd, {"g.h5", "sub/f.h5"});
    std::vector<kt::Outcome> runs;
    std::vector<std::vector<int>> made;
    {
        // For writing, as the three output datasets go into this file.
        kt::H5Id near = kt::open_file("g.h5", H5F_ACC_RDWR);
        kt::H5Id far = kt::open_file("sub/f.h5");
        Refs from_near, from_far;
        load_refs(near, "/refs", from_near);
        load_refs(far, "/refs", from_far);
        // Copies of the bytes for the call to use; `from_near` and `from_far` remain the owners
        // and destroy the references.
        const H5R_ref_t both[2] = {from_near.r[0], from_far.r[0]};
        // The same two references the other way round, so that each of the two answers is the
        // first one learnt in one of the calls.
        const H5R_ref_t reversed[2] = {from_far.r[0], from_near.r[0]};
        const hid_t files[2] = {near, far}, files_reversed[2] = {far, near};
        runs.push_back(kt::run([&] {
            return kovix_make_dataset2(near, "/out0", H5T_NATIVE_INT, 2, files, both);
        }));
        runs.push_back(kt::run([&] {
            return kovix_make_dataset2(near, "/out1", H5T_NATIVE_INT, 2, files_reversed, reversed);
        }));
        runs.push_back(kt::run([&] {
            return kovix_make_dataset2(near, "/out2", H5T_NATIVE_INT, 1, files, both);
        }));
        // A call that was refused leaves no dataset, which is recorded as an empty vector so that
        // the position in `made` still matches that in `runs`.
        for (const char *out : {"/out0", "/out1", "/out2"})
            made.push_back(H5Lexists(near, out, H5P_DEFAULT) > 0 ? kt::read_dataset<int>(near, out)
                                                                 : std::vector<int>{});
    }
    ASSERT_EQ(chdir(cwd), 0);
    if (kt::compat::reference_driver) {
        for (const kt::Outcome &o : runs) EXPECT_TRUE(kt::Succeeded(o));
        EXPECT_EQ(made[0], (std::vector<int>{2, 3, -2, -3}));
        EXPECT_EQ(made[1], (std::vector<int>{-2, -3, 2, 3}));
    } else {
        // Without the driver the reference read from sub/f.h5 is refused wherever it stands. Its
        // position in the message is 1 in the first call and 0 in the reversed one.
        EXPECT_TRUE(kt::FailedWith(runs[0], "kovix_make_dataset2", elsewhere + " (reference 1)", H5E_NOTFOUND,
                                   REFS2_FILE));
        EXPECT_TRUE(kt::FailedWith(runs[1], "kovix_make_dataset2", elsewhere + " (reference 0)", H5E_NOTFOUND,
                                   REFS2_FILE));
        EXPECT_TRUE(kt::Succeeded(runs[2]));
    }
    // Holds with and without the driver: the reference from g.h5 alone means the t.h5 that lies
    // beside g.h5 and in the working folder at once.
    EXPECT_EQ(made[2], (std::vector<int>{2, 3}));
}

// ---------------------------------------------------------------------------
// kovix_convert_references

// Old region and object references, made with HDF5's old calls.
void store_old_refs(hid_t file)
{
    kt::H5Id dset(H5Dopen2(file, "/g1/data", H5P_DEFAULT));
    kt::H5Id space(H5Dget_space(dset));
    hsize_t start[2] = {1, 2}, count[2] = {2, 3};
    // Rows 1 to 2 and columns 2 to 4. The tests expect the bounds {1, 2, 2, 4} from it after
    // conversion.
    H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
    hdset_reg_ref_t region[2];
    H5Rcreate(&region[0], file, "/g1/data", H5R_DATASET_REGION, space);
    // The second region is a selection of everything, which has to stay that and not turn into a
    // block of the same size.
    H5Sselect_all(space);
    H5Rcreate(&region[1], file, "/g1/data", H5R_DATASET_REGION, space);
    hsize_t two = 2;
    kt::H5Id s(H5Screate_simple(1, &two, nullptr));
    kt::H5Id d(H5Dcreate2(file, "/old_regions", H5T_STD_REF_DSETREG, s, H5P_DEFAULT, H5P_DEFAULT,
                          H5P_DEFAULT));
    H5Dwrite(d, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, region);
    hobj_ref_t obj[2];
    H5Rcreate(&obj[0], file, "/g1/other", H5R_OBJECT, -1);
    // A group, so that object references are not tested with datasets alone.
    H5Rcreate(&obj[1], file, "/g1", H5R_OBJECT, -1);
    kt::H5Id o(H5Dcreate2(file, "/old_objects", H5T_STD_REF_OBJ, s, H5P_DEFAULT, H5P_DEFAULT,
                          H5P_DEFAULT));
    H5Dwrite(o, H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, obj);
}

// Takes each kind through both directions. The new references are read after the file was closed
// and opened again, and the old ones made from them are checked through the older calls.
TEST_F(Refs2, ConvertsOldToNewAndBack)
{
    store_old_refs(file);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_convert_references(file, "/old_regions", "/new/regions", H5T_STD_REF);
    })));
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_convert_references(file, "/old_objects", "/new/objects", H5T_STD_REF);
    })));
    {
        Refs regions, objects;
        reopen_and_load("/new/regions", regions);
        load_refs(file, "/new/objects", objects);
        Target r0 = target(&regions.r[0]), r1 = target(&regions.r[1]);
        EXPECT_EQ(r0.path, "/g1/data");
        EXPECT_EQ(r0.bounds, (std::vector<hsize_t>{1, 2, 2, 4}));
        EXPECT_EQ(r1.selection, H5S_SEL_ALL);
        EXPECT_EQ(target(&objects.r[0]).path, "/g1/other");
        EXPECT_EQ(target(&objects.r[1]).path, "/g1");
        EXPECT_EQ(target(&objects.r[1]).kind, H5R_OBJECT2);
    }

    // And back to the old kinds, as h5py and older tools read them.
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_convert_references(file, "/new/regions", "/back/regions", H5T_STD_REF_DSETREG);
    })));
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_convert_references(file, "/new/objects", "/back/objects", H5T_STD_REF_OBJ);
    })));
    std::vector<kt::RegionRef> back = kt::read_region_refs(file, "/back/regions");
    ASSERT_EQ(back.size(), 2u);
    kt::RegionTarget b0 = kt::region_target(file, back[0]);
    EXPECT_EQ(b0.path, "/g1/data");
    // The selection was made from a count of 2 by 3 and comes back as a single block with
    // inclusive corners.
    ASSERT_EQ(b0.blocks.size(), 1u);
    EXPECT_EQ(b0.blocks[0].start, (std::vector<hsize_t>{1, 2}));
    EXPECT_EQ(b0.blocks[0].end, (std::vector<hsize_t>{2, 4}));
    EXPECT_EQ(kt::region_target(file, back[1]).selection, H5S_SEL_ALL);
    std::vector<hobj_ref_t> objs = kt::read_object_refs(file, "/back/objects");
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(kt::object_target(file, objs[0]).path, "/g1/other");
    EXPECT_EQ(kt::object_target(file, objs[1]).path, "/g1");
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// To an old kind, every target is checked before the first old reference is
// made (an old region reference writes into the file as it is made).
TEST_F(Refs2, ConvertRefusesWhatAnOldKindCannotHoldWithTheFileUnchanged)
{
    store_old_refs(file);
    {
        kt::H5Id t = kt::create_file(dir.path("t.h5"));
        kt::write_dataset(t, "/d", {4}, std::vector<int>{1, 2, 3, 4});
        // The first is fine for an old region, the second lies in another file and the third is an
        // object reference. Stored in this way, /mixed has its fault at position 1, behind a
        // reference that could have been converted.
        H5R_ref_t mixed[3]{};
        region_ref(file, "/g1/data", {{{0, 0}, {0, 0}}}, &mixed[0]);
        region_ref(t, "/d", {{{1}, {2}}}, &mixed[1]);
        store_refs(file, "/mixed", mixed, 2);
        H5Rcreate_object(file, "/g1", H5P_DEFAULT, &mixed[2]);
        store_refs(file, "/object_first", &mixed[2], 1);
        for (auto &m : mixed) H5Rdestroy(&m);
    }
    struct Case {
        const char *src;
        hid_t type;
        const char *message;
        hid_t minor;
    };
    // The first two fail on a single reference and name its position. The next three are wrong by
    // their types alone: old to old, new to new, and a source that holds no references.
    const std::vector<Case> cases{
        {"/mixed", H5T_STD_REF_DSETREG,
         "QVAB: Reference into another file; an older kind names objects of its own file only (reference 1)",
         H5E_CANTCREATE},
        {"/object_first", H5T_STD_REF_DSETREG,
         "QVAB: Null reference, or of another kind than the destination's (reference 0)", H5E_BADTYPE},
        {"/old_regions", H5T_STD_REF_OBJ,
         "QVAB: Only references of HDF5 1.12 or later into an older kind, or back, are converted",
         H5E_BADTYPE},
        {"/mixed", H5T_STD_REF,
         "QVAB: Only references of HDF5 1.12 or later into an older kind, or back, are converted",
         H5E_BADTYPE},
        {"/g1/data", H5T_STD_REF,
         "QVAB: Only references of HDF5 1.12 or later into an older kind, or back, are converted",
         H5E_BADTYPE},
        {"/old_regions", H5T_STD_REF, "QVAB: Unable to create dataset", H5E_CANTCREATE},  // exists
    };
    // Made before the snapshot, so that /dst exists as a destination without counting as a change.
    ASSERT_GE(H5Lcreate_hard(file, "/g1", file, "/dst", H5P_DEFAULT, H5P_DEFAULT), 0);
    // Pending data is written out here and again before the second measurement, so that both sizes
    // describe the same state.
    H5Fflush(file, H5F_SCOPE_GLOBAL);
    kt::Snapshot before = kt::snapshot(file);
    hsize_t size_before = 0;
    H5Fget_filesize(file, &size_before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        const char *dst = std::strcmp(c.message, "QVAB: Unable to create dataset") == 0 ? "/dst" : "/out";
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_convert_references(file, c.src, dst, c.type);
        }), "kovix_convert_references", c.message, c.minor, REFS2_FILE));
    }
    H5Fflush(file, H5F_SCOPE_GLOBAL);
    hsize_t size_after = 0;
    H5Fget_filesize(file, &size_after);
    // Old region references keep their selections in the file itself, so one made too early could
    // enlarge the file even if no dataset refers to it. The snapshot would not show that, the size
    // does.
    EXPECT_EQ(size_after, size_before);
    EXPECT_TRUE(kt::changed(before, kt::snapshot(file)).empty());
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// ---------------------------------------------------------------------------
// kovix_make_dataset2, kovix_copy_region2, kovix_copy_reference2

TEST_F(Refs2, MakeDatasetGathersFromSeveralFiles)
{
    std::string tname = dir.path("t.h5");
    {
        kt::H5Id t = kt::create_file(tname);
        // Counts from 100, so values from this file cannot be mistaken for those of /g1/data,
        // which end at 41.
        kt::write_dataset(t, "/d", {3, 7}, kt::iota_values({3, 7}, 100));
        H5R_ref_t refs[3];
        region_ref(file, "/g1/data", {{{0, 1}, {1, 3}}}, &refs[0]);
        region_ref(t, "/d", {{{1, 0}, {2, 2}}}, &refs[1], true);  // one block per element in memory
        region_ref(file, "/g1/data", {{{5, 4}, {5, 6}}}, &refs[2]);
        store_refs(file, "/refs", refs, 3);
        for (auto &r : refs) H5Rdestroy(&r);
    }
    {
        Refs refs;
        reopen_and_load("/refs", refs);
        const hid_t from[3] = {file, file, file};
        // Run without locations and with one per reference; both have to give the same dataset.
        for (const hid_t *ids : {static_cast<const hid_t *>(nullptr), from}) {
            std::string out = ids ? "/out/with_ids" : "/out/without";
            ASSERT_TRUE(kt::Succeeded(kt::run([&] {
                return kovix_make_dataset2(file, out.c_str(), H5T_NATIVE_INT, 3, ids, refs.r.data());
            })));
            // The regions are stacked along the first dimension: 2 + 2 + 1 = 5 rows, with the 3
            // columns they have in common.
            EXPECT_EQ(kt::dataset_dims(file, out), (std::vector<hsize_t>{5, 3}));
            std::vector<int> want = kt::block_of(values, dims, {{0, 1}, {1, 3}});
            for (int v : {107, 108, 109, 114, 115, 116}) want.push_back(v);
            for (int v : {39, 40, 41}) want.push_back(v);
            EXPECT_EQ(kt::read_dataset<int>(file, out), want);
        }

        // A null reference in the middle: one record, nothing left open.
        std::vector<H5R_ref_t> with_null{refs.r[0], H5R_ref_t{}, refs.r[2]};
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_make_dataset2(file, "/out/null", H5T_NATIVE_INT, 3, nullptr, with_null.data());
        }), "kovix_make_dataset2", std::string(NOT_REGION_REF) + " (reference 1)", H5E_BADTYPE,
            REFS2_FILE));
    }
    // The references were destroyed with the block above, so the count depends on what the calls,
    // the failing one included, left open.
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// More datasets than a call keeps open, in two files whose datasets lie at
// the same addresses, met in turn twice; the references read from one file.
TEST_F(Refs2, MakeDatasetOfManyDatasetsOfTwoFilesMetAgainAndAgain)
{
    const int datasets = 20;
    const std::string names[2] = {dir.path("a.h5"), dir.path("b.h5")};
    // Blocks of six consecutive values that do not overlap: dataset 3 gives 300 to 305 in the
    // first file and 350 to 355 in the second. A dataset taken from the wrong file or a wrong
    // number shows in the values.
    auto base = [](int k, int f) { return 100 * k + 50 * f; };
    std::vector<int> want;
    {
        kt::H5Id files[2] = {kt::create_file(names[0]), kt::create_file(names[1])};
        for (int k = 0; k < datasets; ++k)
            for (int f = 0; f < 2; ++f)
                kt::write_dataset(files[f], "/many/d" + std::to_string(k), {2, 3},
                                  kt::iota_values({2, 3}, base(k, f)));
        // Two files times 20 datasets, each met twice, make 80 references.
        std::vector<H5R_ref_t> refs(4 * datasets);
        for (int n = 0; n < 4 * datasets; ++n) {
            // The files alternate and the dataset advances every second step. For n = 5 this is d2
            // of the second file with column 2, so 252 and 255; n = 45 comes back to the same
            // dataset with column 0.
            int k = n / 2 % datasets, f = n % 2;
            kt::Block b{{0, hsize_t(n % 3)}, {1, hsize_t(n % 3)}};
            region_ref(files[f], "/many/d" + std::to_string(k), {b}, &refs[n]);
            std::vector<int> piece = kt::block_of(kt::iota_values({2, 3}, base(k, f)), {2, 3}, b);
            want.insert(want.end(), piece.begin(), piece.end());
        }
        store_refs(files[0], "/refs", refs.data(), refs.size());
        // Before the files are closed at the end of the block, as these references hold them open.
        for (auto &r : refs) H5Rdestroy(&r);
    }
    {
        kt::H5Id a = kt::open_file(names[0], H5F_ACC_RDWR);
        Refs refs;
        load_refs(a, "/refs", refs);
        kt::IdSnapshot before;
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_make_dataset2(a, "/out", H5T_NATIVE_INT, refs.r.size(), nullptr, refs.r.data());
        })));
        // Identifiers and not just files are compared: a dataset left open in a file that is open
        // anyway would not change open_files().
        EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0);
        // Each region is one column of two rows, so 80 of them make 160 rows and 1 column.
        EXPECT_EQ(kt::dataset_dims(a, "/out"), (std::vector<hsize_t>{2 * 4 * datasets, 1}));
        EXPECT_EQ(kt::read_dataset<int>(a, "/out"), want);

        // The batch read meets more datasets than a call holds.
        std::vector<size_t> counts(refs.r.size(), 0);
        std::vector<int> got(want.size(), -1);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_regions2(a, refs.r.size(), refs.r.data(), H5T_NATIVE_INT, counts.data(),
                                       got.size(), got.data());
        })));
        EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0);
        EXPECT_EQ(counts, std::vector<size_t>(refs.r.size(), 2));
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(open_files(), 1);  // the fixture's own file
}

// Old references written into an H5T_STD_REF dataset crash HDF5 1.14; new
// ones written into an old-kind dataset are stored unusable.
TEST_F(Refs2, GatheringRefusesReferenceConversionsBeforeWriting)
{
    H5R_ref_t inner[2];
    region_ref(file, "/g1/data", {{{0, 0}, {0, 0}}}, &inner[0]);
    region_ref(file, "/g1/data", {{{1, 1}, {1, 1}}}, &inner[1]);
    store_refs(file, "/inner", inner, 2);
    for (auto &r : inner) H5Rdestroy(&r);
    hsize_t two = 2;
    kt::H5Id space(H5Screate_simple(1, &two, nullptr));
    // Both destinations have two elements, like the region gathered into them, so the shape gives
    // no reason to refuse.
    kt::H5Id old_dest(H5Dcreate2(file, "/old_dest", H5T_STD_REF_DSETREG, space, H5P_DEFAULT,
                                 H5P_DEFAULT, H5P_DEFAULT));
    kt::H5Id new_dest(H5Dcreate2(file, "/new_dest", H5T_STD_REF, space, H5P_DEFAULT, H5P_DEFAULT,
                                 H5P_DEFAULT));
    Ref ref;
    region_ref(file, "/inner", {{{0}, {1}}}, &ref.r);
    const char *const unsafe =
        "QVAB: References of HDF5 1.12 or later and of the older kinds do not convert into each other here";
    struct Case {
        const char *dest;
        hid_t type;
    };
    for (const Case &c : {Case{"/new_dest", H5T_STD_REF_DSETREG}, Case{"/old_dest", H5T_STD_REF}}) {
        SCOPED_TRACE(c.dest);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_make_dataset2(file, c.dest, c.type, 1, nullptr, ref.get());
        }), "kovix_make_dataset2", unsafe, H5E_BADTYPE, REFS2_FILE));
    }
    // New references inside another type could not be destroyed.
    kt::H5Id pair(H5Tcreate(H5T_COMPOUND, 2 * sizeof(H5R_ref_t)));
    // Two references packed into a compound, whose size is twice that of one reference.
    H5Tinsert(pair, "a", 0, H5T_STD_REF);
    H5Tinsert(pair, "b", sizeof(H5R_ref_t), H5T_STD_REF);
    EXPECT_TRUE(kt::FailedWith(kt::run([&] {
        return kovix_make_dataset2(file, "/pairs", pair, 1, nullptr, ref.get());
    }), "kovix_make_dataset2", unsafe, H5E_BADTYPE, REFS2_FILE));
    // The refusal comes before the dataset is created, so no empty one is left behind.
    EXPECT_FALSE(kt::exists(file, "/pairs"));

    // As H5T_STD_REF itself they are gathered, and each one read is destroyed.
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return kovix_make_dataset2(file, "/gathered", H5T_STD_REF, 1, nullptr, ref.get());
    })));
    {
        Refs got;
        load_refs(file, "/gathered", got);
        ASSERT_EQ(got.r.size(), 2u);
        // The second reference gathered still points to element (1, 1) of /g1/data.
        EXPECT_EQ(target(&got.r[1]).bounds, (std::vector<hsize_t>{1, 1, 1, 1}));
    }
    H5R_ref_t gone;
    // `ref` lives until the end of the test but has to be gone before the files are counted. Its
    // bytes move to `gone`, which is destroyed here, and `ref` is zeroed so that its destructor
    // does not destroy the same reference again.
    std::memcpy(&gone, &ref.r, sizeof gone);
    std::memset(&ref.r, 0, sizeof ref.r);
    H5Rdestroy(&gone);
    // An open dataset keeps its file open too, so both identifiers go before the file does.
    old_dest.reset();
    new_dest.reset();
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// The same region goes to a new dataset, into a block of an existing one, and into another block
// with a reference to the copy returned. The destination is named by path and opened by the calls.
TEST_F(Refs2, CopyRegionAndReference)
{
    std::string dname = dir.path("dst.h5");
    {
        kt::H5Id d = kt::create_file(dname);
        kt::write_dataset(d, "/into", {4, 4}, std::vector<int>(16, 0));
    }
    {
        Ref ref;
        region_ref(file, "/g1/data", {{{2, 3}, {3, 5}}}, &ref.r, true);  // counted: 6 blocks
        const std::vector<int> want = kt::block_of(values, dims, {{2, 3}, {3, 5}});

        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_copy_region2(file, ref.get(), dname.c_str(), "/made/copy", nullptr);
        })));
        // Lowest corner (1, 1) and highest (2, 3), inclusive, which is 2 by 3 like the source.
        std::vector<hsize_t> corners{1, 1, 2, 3};
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_copy_region2(file, ref.get(), dname.c_str(), "/into", corners.data());
        })));
        Ref made;
        std::vector<hsize_t> second{2, 0, 3, 2};
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_copy_reference2(file, ref.get(), dname.c_str(), "/into", second.data(),
                                         &made.r);
        })));
        Target t = target(made.get());
        EXPECT_EQ(t.path, "/into");
        EXPECT_EQ(t.blocks, 1);
        EXPECT_EQ(t.bounds, second);

        kt::H5Id d = kt::open_file(dname);
        EXPECT_EQ(kt::dataset_dims(d, "/made/copy"), (std::vector<hsize_t>{2, 3}));
        EXPECT_EQ(kt::read_dataset<int>(d, "/made/copy"), want);
        std::vector<int> into(16, 0);
        // k / 3 is the row and k % 3 the column within the region. For k = 4 that is (1 + 1) * 4 +
        // 1 + 1 = 10, row 2 and column 2.
        for (std::size_t k = 0; k < 6; ++k) into[(1 + k / 3) * 4 + 1 + k % 3] = want[k];
        // In the order of the calls: both blocks cover row 2, columns 1 and 2, and there the later
        // copy must win.
        for (std::size_t k = 0; k < 6; ++k) into[(2 + k / 3) * 4 + k % 3] = want[k];
        EXPECT_EQ(kt::read_dataset<int>(d, "/into"), into);
        std::vector<int> back(6);
        ASSERT_GE(kovix_read_region2(d, made.get(), H5T_NATIVE_INT, nullptr, back.data()), 0);
        EXPECT_EQ(back, want);

        // A failure leaves new_ref zeroed.
        std::vector<hsize_t> wrong{0, 0, 0, 0};
        Ref failed;
        // Filled with a pattern, so the zeroing must come from the call. The destructor of
        // `failed` relies on it as well.
        std::memset(&failed.r, 0x5A, sizeof failed.r);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_copy_reference2(file, ref.get(), dname.c_str(), "/into", wrong.data(),
                                         &failed.r);
        }), "kovix_copy_reference2", "QVAB: Different sized source and destination regions",
            H5E_BADSELECT, REFS2_FILE));
        EXPECT_TRUE(failed.zero());
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

// The bindings' forms check the length of the destination's corner list
// inside the copy's own open: a list of another rank is 2, with the rank and
// the destination unchanged; a list of its rank copies.
TEST_F(Refs2, CopiesForBindingsCheckTheListsLength)
{
    std::string dname = dir.path("dst.h5");
    {
        kt::H5Id d = kt::create_file(dname);
        kt::write_dataset(d, "/into", {4, 4}, std::vector<int>(16, 0));
    }
    Ref ref;
    region_ref(file, "/g1/data", {{{2, 3}, {3, 5}}}, &ref.r, false);
    // Six values for a dataset that needs four. With a length of 4 the two nines are not to be
    // used; they would lie outside the 4 by 4 dataset.
    const hsize_t corners[] = {1, 1, 2, 3, 9, 9};
    Ref made;
    using Entry = std::function<herr_t(std::size_t length, int *rank)>;
    const std::pair<const char *, Entry> entries[] = {
        {"kovix__copy_region2",
         [&](std::size_t length, int *rank) {
             return kovix__copy_region2(file, ref.get(), dname.c_str(), "/into", corners, length, rank);
         }},
        {"kovix__copy_reference2",
         [&](std::size_t length, int *rank) {
             return kovix__copy_reference2(file, ref.get(), dname.c_str(), "/into", corners, length, &made.r,
                                           rank);
         }},
    };
    for (const auto &[label, call] : entries) {
        SCOPED_TRACE(label);
        // A rank of 2 needs exactly 4 values. These are an empty list, one too short and one too
        // long.
        for (std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
            SCOPED_TRACE(length);
            kt::Snapshot before = kt::snapshot_file(dname);
            int rank = -1;
            kt::Outcome o = kt::run([&] { return call(length, &rank); });
            // A result of 2 is an answer and not an error: nothing is printed, and the rank tells
            // the caller how long the list should have been.
            EXPECT_EQ(o.result, 2);
            EXPECT_EQ(o.printed, "");
            EXPECT_EQ(rank, 2);
            // Also true for the second entry, whose successful call comes after this loop.
            EXPECT_TRUE(made.zero());
            EXPECT_TRUE(kt::changed(before, kt::snapshot_file(dname)).empty());
        }
        int rank = -1;
        ASSERT_TRUE(kt::Succeeded(kt::run([&] { return call(4, &rank); })));
        // The rank is written for a list of the wrong length and stays as it was when the copy is
        // made.
        EXPECT_EQ(rank, -1);
    }
    kt::H5Id d = kt::open_file(dname, H5F_ACC_RDONLY);
    const std::vector<int> want = kt::block_of(values, dims, {{2, 3}, {3, 5}});
    std::vector<int> into(16, 0);
    // Both entries copy to the same place, so the final contents are those of a single copy.
    for (std::size_t k = 0; k < 6; ++k) into[(1 + k / 3) * 4 + 1 + k % 3] = want[k];
    EXPECT_EQ(kt::read_dataset<int>(d, "/into"), into);
    Target t = target(made.get());
    EXPECT_EQ(t.path, "/into");
    EXPECT_EQ(t.bounds, (std::vector<hsize_t>{1, 1, 2, 3}));
}

// ---------------------------------------------------------------------------
// kovix_read_regions2

TEST_F(Refs2, ReadRegionsOneAfterAnother)
{
    std::string tname = dir.path("t.h5");
    {
        kt::H5Id t = kt::create_file(tname);
        kt::write_dataset(t, "/d", {5}, std::vector<int>{50, 51, 52, 53, 54});
        H5R_ref_t made[5];
        region_ref(file, "/g1/data", {{{0, 0}, {1, 2}}, {{3, 4}, {4, 6}}}, &made[0]);
        points_ref(file, "/g1/data", {5, 6, 0, 0}, 2, &made[1]);
        {
            kt::H5Id dset(H5Dopen2(file, "/g1/other", H5P_DEFAULT));
            kt::H5Id none(H5Dget_space(dset));
            // A region without elements in the middle of the list. It must count 0 and must not
            // shift the data of the references after it.
            H5Sselect_none(none);
            H5Rcreate_region(file, "/g1/other", none, H5P_DEFAULT, &made[2]);
        }
        region_ref(t, "/d", {{{3}, {4}}}, &made[3]);  // another file
        region_ref(file, "/g1/other", {{{0}, {3}}}, &made[4]);
        store_refs(file, "/refs", made, 5);
        for (auto &m : made) H5Rdestroy(&m);
    }
    {
        Refs refs;
        reopen_and_load("/refs", refs);
        // What plain per-reference reads give.
        std::vector<int> want;
        std::vector<size_t> want_counts;
        // The expected result is built with HDF5's own calls, one reference at a time, so the
        // batch read is compared with HDF5 and not with numbers written here.
        for (auto &r : refs.r) {
            kt::H5Id dset(H5Ropen_object(&r, H5P_DEFAULT, H5P_DEFAULT));
            kt::H5Id space(H5Ropen_region(&r, H5P_DEFAULT, H5P_DEFAULT));
            hsize_t n = static_cast<hsize_t>(H5Sget_select_npoints(space));
            std::vector<int> part(n);
            kt::H5Id mem(H5Screate_simple(1, &n, nullptr));
            if (n > 0) H5Dread(dset, H5T_NATIVE_INT, mem, space, H5P_DEFAULT, part.data());
            want.insert(want.end(), part.begin(), part.end());
            want_counts.push_back(n);
        }
        // 12 elements from the two blocks, 2 points, none, 2 from the other file and 4 from
        // /g1/other.
        ASSERT_EQ(want.size(), 20u);

        std::vector<size_t> counts(5, 99);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            // Without a buffer the room is 0 and the counts alone are returned; the next call does
            // the opposite and passes no counts.
            return kovix_read_regions2(file, 5, refs.r.data(), H5T_NATIVE_INT, counts.data(), 0, nullptr);
        })));
        EXPECT_EQ(counts, want_counts);
        std::vector<int> got(20, -1);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return kovix_read_regions2(file, 5, refs.r.data(), H5T_NATIVE_INT, nullptr, got.size(),
                                       got.data());
        })));
        EXPECT_EQ(got, want);

        // Too small a buffer, and a null reference in the middle: one
        // record each, nothing written.
        std::vector<int> small(19, -1);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_read_regions2(file, 5, refs.r.data(), H5T_NATIVE_INT, counts.data(),
                                       small.size(), small.data());
        }), "kovix_read_regions2",
            "QVAB: The regions hold more elements than the buffer has room for", H5E_NOSPACE,
            REFS2_FILE));
        // One element short of the 20 needed. The total is compared with the room before the first
        // region is read, so the part that would have fitted is not written either.
        EXPECT_EQ(small, std::vector<int>(19, -1));
        std::vector<H5R_ref_t> with_null{refs.r[0], H5R_ref_t{}, refs.r[2]};
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_read_regions2(file, 3, with_null.data(), H5T_NATIVE_INT, nullptr,
                                       got.size(), got.data());
        }), "kovix_read_regions2", std::string(NOT_REGION_REF) + " (reference 1)", H5E_BADTYPE,
            REFS2_FILE));
        // `got` still holds the earlier result. Here that alone would not show a rewrite of the
        // first region with equal values, so the count of written elements is judged by `small`
        // above.
        EXPECT_EQ(got, want);
        EXPECT_TRUE(kt::FailedWith(kt::run([&] {
            return kovix_read_regions2(file, 5, refs.r.data(), H5T_NATIVE_INT, nullptr, 0, nullptr);
        }), "kovix_read_regions2", "QVAB: Neither counts nor a buffer given", H5E_BADVALUE,
            REFS2_FILE));
    }
    file.reset();
    EXPECT_EQ(open_files(), 0);
}

}  // namespace

#endif
