// SPDX-License-Identifier: BSD-3-Clause
// Files and programs as users have them: external links, variable-length
// data, chunks never written, references stored as data, read-only files,
// datasets that can grow, the error API of HDF5 1.6, out-of-range enums.
#include "kovix.h"
#include "kovix.hpp"

#include "expect.hpp"
#include "fixtures.hpp"
#include "hdf5_compat.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace {

// Record texts used by the tests below. COUNTING is expected where the group, the index or the
// order is refused before anything is written, and FILLING where region references cannot be
// stored in a read-only file.
const char *const CREATE_REF = "QVAB: Failed to create region reference to dataset";
const char *const COUNTING = "QVAB: Failure in internal callback routine H5Oget_info_by_name";
const char *const FILLING = "QVAB: Failure in reading or writing data region references to datasets";

// The size on disk, which does not show data HDF5 still holds in memory. Tests therefore close a
// file before they measure it.
std::uintmax_t size_of(const std::string &name) { return std::filesystem::file_size(name); }

// A dataset `path` of `n` elements that can grow without bound, chunked.
void growable(hid_t loc, const char *path, hsize_t n, hsize_t max = H5S_UNLIMITED,
              H5D_fill_time_t fill_time = H5D_FILL_TIME_IFSET, hid_t type = H5T_NATIVE_INT)
{
    // HDF5 lets a dataset grow past its first extent only with a chunked layout, so the chunk size
    // has to be set even for small datasets.
    hsize_t chunk = 4;
    kt::H5Id space(H5Screate_simple(1, &n, &max));
    kt::H5Id dcpl(H5Pcreate(H5P_DATASET_CREATE));
    H5Pset_chunk(dcpl, 1, &chunk);
    H5Pset_fill_time(dcpl, fill_time);
    kt::H5Id dset(H5Dcreate2(loc, path, type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT));
    // In a helper an ASSERT leaves only the helper; the calling test goes on with its next
    // statement.
    ASSERT_GE(dset.get(), 0);
}

// ---------------------------------------------------------------------------
// External links: main.h5 holds /a (0..7), /g/local (10..13), /g/ext to
// other.h5:/x (900..907) and /ext_group to other.h5:/og.

class ExternalLinks : public testing::Test {
protected:
    // The inner block closes other.h5 before main.h5 is made, so its contents are on disk and the
    // size kept at the end is final. The links only store a file name and a path; HDF5 looks for
    // the target when a link is followed. The tests then compare other.h5 with that size or with a
    // snapshot.
    void SetUp() override
    {
        main_name = dir.path("main.h5");
        other_name = dir.path("other.h5");
        {
            kt::H5Id other = kt::create_file(other_name);
            kt::write_dataset(other, "/x", {8}, kt::iota_values({8}, 900));
            kt::write_dataset(other, "/og/y", {4}, kt::iota_values({4}, 500));
        }
        file = kt::create_file(main_name);
        kt::write_dataset(file, "/a", {8}, kt::iota_values({8}));
        kt::write_dataset(file, "/g/local", {4}, kt::iota_values({4}, 10));
        H5Lcreate_external(other_name.c_str(), "/x", file, "/g/ext", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_external(other_name.c_str(), "/og", file, "/ext_group", H5P_DEFAULT, H5P_DEFAULT);
        H5Fflush(file, H5F_SCOPE_GLOBAL);
        other_size = size_of(other_name);
    }

    // dir comes first so that it is destroyed last, after file.
    kt::TempDir dir;
    std::string main_name, other_name;
    kt::H5Id file;
    std::uintmax_t other_size = 0;
};

TEST_F(ExternalLinks, ExplicitPathIntoAnotherFileIsRefused)
{
    // /g/ext leads to other.h5:/x, which has eight elements. Corners 0 and 3 would fit there, so
    // the refusal is due to the file the dataset lives in and not to the block.
    const char *paths[] = {"/a", "/g/ext"};
    // One pair of corners for each path, laid end to end.
    hsize_t corners[] = {0, 3, 0, 3};
    std::vector<kt::RegionRef> refs(2);
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVABcreate_region_references(file, 2, paths, corners,
                                                                       kt::ref_array(refs));
                               }),
                               "QVABcreate_region_references", CREATE_REF, H5E_CANTCREATE,
                               kt::QVAB_FILE));
    // The first reference, into the location's own file, is made.
    EXPECT_EQ(kt::region_target(file, refs[0]).path, "/a");
}

TEST_F(ExternalLinks, WalkLeavesOutLinksIntoAnotherFile)
{
    for (H5R_type_t kind : {H5R_DATASET_REGION, H5R_OBJECT}) {
        SCOPED_TRACE(kind == H5R_OBJECT ? "object references" : "region references");
        // Each kind writes to a path of its own, since an output that already exists is refused.
        const char *out = kind == H5R_OBJECT ? "/objs" : "/regions";
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
            return QVABcreate_ref_to_all(file, "/g", out, H5_INDEX_NAME, H5_ITER_INC, kind);
        })));
        if (kind == H5R_OBJECT) {
            std::vector<hobj_ref_t> refs = kt::read_object_refs(file, out);
            // /g holds two links, local and ext, so one reference means that ext was left out
            // without failing the call. The size must be asserted before the first element is
            // used.
            ASSERT_EQ(refs.size(), 1u);
            EXPECT_EQ(kt::object_target(file, refs[0]).path, "/g/local");
        } else {
            std::vector<kt::RegionRef> refs = kt::read_region_refs(file, out);
            ASSERT_EQ(refs.size(), 1u);
            EXPECT_EQ(kt::region_target(file, refs[0]).path, "/g/local");
        }
    }
    // Holds after both walks: skipping the link must not have written into the linked file either.
    EXPECT_EQ(size_of(other_name), other_size);
}

TEST_F(ExternalLinks, GroupInAnotherFileIsRefusedBeforeAnythingIsWritten)
{
    // The two calls share this snapshot, so a change made by the first would show even if the
    // second made none.
    kt::Snapshot before = kt::snapshot(file);
    for (H5R_type_t kind : {H5R_DATASET_REGION, H5R_OBJECT})
        EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                       // /ext_group opens as a group, /og, but in other.h5. Both
                                       // kinds fail with the counting text, which comes before an
                                       // output is created.
                                       return QVABcreate_ref_to_all(file, "/ext_group", "/refs",
                                                                    H5_INDEX_NAME, H5_ITER_INC, kind);
                                   }),
                                   "QVABcreate_ref_to_all", COUNTING, H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_EQ(kt::snapshot(file), before);
    // Closes main.h5 before other.h5 is measured.
    file.reset();
    EXPECT_EQ(size_of(other_name), other_size);
}

TEST_F(ExternalLinks, CopyReferenceIntoALinkedDestinationIsRefused)
{
    // Elements 0 to 3 go to elements 2 to 5, four on each side, and /x has eight. Shape and range
    // are fine, so only the link can cause the refusal.
    kt::RegionRef ref = kt::block_ref(file, "/a", {{{0}, {3}}});
    kt::RegionRef made;
    hsize_t corners[] = {2, 5};
    std::string dst = dir.path("dst.h5");
    {
        // Closed at the end of the block, because the call below opens dst.h5 by name.
        kt::H5Id d = kt::create_file(dst);
        H5Lcreate_external(other_name.c_str(), "/x", d, "/linked", H5P_DEFAULT, H5P_DEFAULT);
    }
    // A snapshot and not a size: overwriting four elements of /x in place would leave the size of
    // the file as it was.
    kt::Snapshot before = kt::snapshot_file(other_name);
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVABcopy_reference(file, ref, dst.c_str(), "/linked",
                                                             corners, made.out());
                               }),
                               "QVABcopy_reference", CREATE_REF, H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_EQ(kt::snapshot_file(other_name), before);
}

// ---------------------------------------------------------------------------
// Variable-length strings and chunks never written. Whatever HDF5 allocates
// for variable-length elements must be reclaimed (the sanitizer and memcheck
// runs find any block lost), and no byte the library did not set may reach
// a file (memcheck finds uninitialised bytes written).

class Staging : public testing::Test {
protected:
    // Both files get the same six strings in /s. They are flushed because some of the functions
    // under test open a file by name while the test may still hold it open.
    void SetUp() override
    {
        src_name = dir.path("src.h5");
        dst_name = dir.path("dst.h5");
        src = kt::create_file(src_name);
        dst = kt::create_file(dst_name);
        strings = kt::H5Id(H5Tcopy(H5T_C_S1));
        // Makes each element a pointer to a string of its own length, so a read allocates memory
        // for the elements in addition to the buffer that holds the pointers.
        H5Tset_size(strings, H5T_VARIABLE);
        const char *text[] = {"one", "two", "three", "four", "five", "six"};
        kt::write_dataset(src, "/s", {6}, strings, strings, text);
        kt::write_dataset(dst, "/s", {6}, strings, strings, text);
        H5Fflush(src, H5F_SCOPE_GLOBAL);
        H5Fflush(dst, H5F_SCOPE_GLOBAL);
    }

    // Reads a whole dataset of strings. HDF5 fills raw with pointers to blocks it allocated, one
    // for each string, and this function has to give them back. The strings must have been
    // written: a null pointer cannot be turned into a std::string.
    std::vector<std::string> read_strings(hid_t loc, const char *path)
    {
        kt::H5Id dset(H5Dopen2(loc, path, H5P_DEFAULT));
        kt::H5Id space(H5Dget_space(dset));
        std::vector<char *> raw(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
        EXPECT_GE(H5Dread(dset, strings, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()), 0);
        // The characters are copied here, so the reclaim on the next line can free HDF5's blocks.
        // The other way round, out would be built from freed memory.
        std::vector<std::string> out(raw.begin(), raw.end());
        kt::compat::reclaim(strings, space, raw.data());
        return out;
    }

    // Leaves freed heap memory of the staging buffer's size full of 0xAB, so
    // that a buffer the library does not clear shows it.
    static void dirty_heap(std::size_t bytes)
    {
        // The blocks are freed again at once, so that a later allocation of the same size is
        // likely to get these bytes back.
        for (int i = 0; i < 4; ++i) {
            void *p = std::malloc(bytes);
            std::memset(p, 0xAB, bytes);
            std::free(p);
        }
    }

    // The identifiers are declared after dir and so are destroyed before it.
    kt::TempDir dir;
    std::string src_name, dst_name;
    kt::H5Id src, dst, strings;
};

TEST_F(Staging, VariableLengthStringsAreCopiedByEveryCopyingFunction)
{
    // Elements 1 to 3 of the six strings.
    const std::vector<std::string> want{"two", "three", "four"};
    hsize_t corners[] = {1, 3};
    kt::RegionRef ref = kt::block_ref(src, "/s", {{{1}, {3}}});
    // The three strings go to the start of the existing /s, whose other elements stay.
    hsize_t into[] = {0, 2};
    kt::RegionRef made;
    // The copying functions open dst.h5 by name, so the fixture's own handle goes first.
    dst.reset();

    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
        // /path does not exist yet and no destination corners are given, so the call makes a
        // dataset that holds just the block.
        return QVADcopy_region(src_name.c_str(), "/s", corners, dst_name.c_str(), "/path", nullptr);
    })));
    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all(
        [&] { return QVABcopy_region(src, ref, dst_name.c_str(), "/region", nullptr); })));
    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all(
        [&] { return QVABcopy_reference(src, ref, dst_name.c_str(), "/s", into, made.out()); })));
    // files and refs run in parallel: the id at an index says which file the reference at that
    // index belongs to. The same region is named twice, so its strings are staged twice.
    hid_t files[] = {src, src};
    std::vector<kt::RegionRef> refs{ref, ref};
    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all(
        [&] { return QVABmake_dataset(src, "/gathered", strings, 2, files, kt::ref_array(refs)); })));

    dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
    EXPECT_EQ(read_strings(dst, "/path"), want);
    EXPECT_EQ(read_strings(dst, "/region"), want);
    // The copy went into elements 0 to 2 of a dataset of six, so only those are compared.
    std::vector<std::string> copied = read_strings(dst, "/s");
    EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + 3), want);
    std::vector<std::string> twice = want;
    // Regions are gathered in the order of the references: two, three, four, two, three, four.
    twice.insert(twice.end(), want.begin(), want.end());
    EXPECT_EQ(read_strings(src, "/gathered"), twice);
}

// Chunks never written leave a read's buffer as it was when the dataset is
// never filled; above 64 KiB the library zeroes its staging buffer only
// then, so both sides of that choice are read back.
TEST_F(Staging, UnwrittenChunksCopyAsTheirFillValueOrZeros)
{
    const int seven = 7;
    // With 4-byte ints, 1000 elements take 4000 bytes and 40000 take 160000, which puts the cases
    // on both sides of 64 KiB (65536). A fill value of 7 is set in all three, but with
    // H5D_FILL_TIME_NEVER it is not used, so zeros are wanted there.
    struct Case {
        const char *name;
        hsize_t elements;
        H5D_fill_time_t fill_time;
        const int *fill;
        int want;
    } cases[] = {
        {"never filled, small", 1000, H5D_FILL_TIME_NEVER, &seven, 0},
        {"never filled, large", 40000, H5D_FILL_TIME_NEVER, &seven, 0},
        {"fill value, large", 40000, H5D_FILL_TIME_IFSET, &seven, 7},
    };
    // The copies open dst.h5 by name in each round, so the fixture must not hold it.
    dst.reset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string path = "/" + name, gathered = "/gathered " + name;
        {
            // The dataset is made and never written. Chunks are allocated when data first reaches
            // them, so none of them exists when it is read.
            hsize_t chunk = 100;
            kt::H5Id space(H5Screate_simple(1, &c.elements, nullptr));
            kt::H5Id dcpl(H5Pcreate(H5P_DATASET_CREATE));
            H5Pset_chunk(dcpl, 1, &chunk);
            H5Pset_fill_time(dcpl, c.fill_time);
            H5Pset_fill_value(dcpl, H5T_NATIVE_INT, c.fill);
            kt::H5Id dset(H5Dcreate2(src, path.c_str(), H5T_NATIVE_INT, space, H5P_DEFAULT, dcpl,
                                     H5P_DEFAULT));
            ASSERT_GE(dset.get(), 0);
        }
        // Puts the new dataset on disk before the source is opened by its name below.
        H5Fflush(src, H5F_SCOPE_GLOBAL);
        const std::size_t bytes = c.elements * sizeof(int);
        hsize_t corners[] = {0, c.elements - 1};
        kt::RegionRef ref = kt::block_ref(src, path.c_str(), {{{0}, {c.elements - 1}}});
        // Repeated before each call, since the call before it may have taken the dirtied blocks
        // and left other bytes in them.
        dirty_heap(bytes);
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
            return QVADcopy_region(src_name.c_str(), path.c_str(), corners, dst_name.c_str(),
                                   ("/path " + name).c_str(), nullptr);
        })));
        dirty_heap(bytes);
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
            return QVABcopy_region(src, ref, dst_name.c_str(), ("/region " + name).c_str(),
                                   nullptr);
        })));
        {
            // This copy goes into an existing dataset, filled with -1 beforehand. Elements the
            // call failed to write would read -1, which is neither of the wanted values. The block
            // closes the file before the call opens it.
            kt::H5Id out = kt::open_file(dst_name, H5F_ACC_RDWR);
            kt::write_dataset(out, ("/copied " + name).c_str(), {c.elements},
                              std::vector<int>(c.elements, -1));
        }
        // The same corners as the source block, so the whole destination is replaced.
        hsize_t dst_corners[] = {0, c.elements - 1};
        kt::RegionRef made;
        dirty_heap(bytes);
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
            return QVABcopy_reference(src, ref, dst_name.c_str(), ("/copied " + name).c_str(),
                                      dst_corners, made.out());
        })));
        hid_t files[] = {src};
        dirty_heap(bytes);
        ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
            // One region of the whole dataset, gathered into a new dataset of the source file
            // itself.
            return QVABmake_dataset(src, gathered.c_str(), H5T_NATIVE_INT, 1, files, ref);
        })));

        const std::vector<int> want(c.elements, c.want);
        // Opened only after the calls are done, and closed at the end of the round, before the
        // next one writes to the same file.
        kt::H5Id out = kt::open_file(dst_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(out, ("/path " + name).c_str()), want);
        EXPECT_EQ(kt::read_dataset<int>(out, ("/region " + name).c_str()), want);
        EXPECT_EQ(kt::read_dataset<int>(out, ("/copied " + name).c_str()), want);
        EXPECT_EQ(kt::read_dataset<int>(src, gathered.c_str()), want);
    }
}

// ---------------------------------------------------------------------------
// References stored as data, which name objects by their address in the
// file that holds them.

TEST(StoredReferences, AreNotCopiedIntoAnotherFile)
{
    // Both files have a dataset /objs of object references, so the copies can be tried into a new
    // dataset and into an existing one. The refusals are checked against one snapshot of the
    // destination, and at the end the same copy is made within the source file, where it must
    // work.
    kt::TempDir dir;
    std::string src_name = dir.path("src.h5"), dst_name = dir.path("dst.h5");
    kt::H5Id src = kt::create_file(src_name);
    kt::write_dataset(src, "/a", {4}, kt::iota_values({4}));
    kt::write_dataset(src, "/b", {4}, kt::iota_values({4}));
    std::vector<hobj_ref_t> objs(2);
    // An object reference has no region, so -1 stands in for the dataspace argument.
    H5Rcreate(&objs[0], src, "/a", H5R_OBJECT, -1);
    H5Rcreate(&objs[1], src, "/b", H5R_OBJECT, -1);
    kt::write_dataset(src, "/objs", {2}, H5T_STD_REF_OBJ, H5T_STD_REF_OBJ, objs.data());
    // Covers both elements. It is made now, while src is open for writing, because HDF5 stores a
    // region reference's selection in the file.
    kt::RegionRef whole = kt::block_ref(src, "/objs", {{{0}, {1}}});
    {
        kt::H5Id dst = kt::create_file(dst_name);
        kt::write_dataset(dst, "/other", {4}, kt::iota_values({4}));
        // Gives the destination an /objs of the same type and size, so a refusal there cannot come
        // from a missing dataset or from a shape that does not match.
        kt::write_dataset(dst, "/objs", {2}, H5T_STD_REF_OBJ, H5T_STD_REF_OBJ, objs.data());
    }
    // Closed because the next calls open the source by name.
    src.reset();
    hsize_t corners[] = {0, 1};
    // Taken with the destination closed, and compared only after the last refused call.
    kt::Snapshot before = kt::snapshot_file(dst_name);

    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVADcopy_region(src_name.c_str(), "/objs", corners,
                                                          dst_name.c_str(), "/copy", nullptr);
                               }),
                               "QVADcopy_region", "QVAD: Unable to create dataset", H5E_CANTCREATE,
                               kt::QVAD_FILE));
    // A destination file that does not exist yet. The call must fail in the same way and must not
    // leave a new file behind.
    std::string fresh = dir.path("fresh.h5");
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVADcopy_region(src_name.c_str(), "/objs", corners,
                                                          fresh.c_str(), "/copy", nullptr);
                               }),
                               "QVADcopy_region", "QVAD: Unable to create dataset", H5E_CANTCREATE,
                               kt::QVAD_FILE));
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // The functions that take a reference need the source as an open identifier; reading is enough
    // for them.
    src = kt::open_file(src_name, H5F_ACC_RDONLY);
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVABcopy_region(src, whole, dst_name.c_str(), "/copy",
                                                          nullptr);
                               }),
                               "QVABcopy_region", "QVAD: Unable to create dataset", H5E_CANTCREATE,
                               kt::QVAB_FILE));
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   // Here the destination dataset exists and corners are given, so
                                   // the record has the QVAB text where the call above, which
                                   // would create /copy, has the QVAD one.
                                   return QVABcopy_region(src, whole, dst_name.c_str(), "/objs",
                                                          corners);
                               }),
                               "QVABcopy_region", "QVAB: Unable to create dataset", H5E_CANTCREATE,
                               kt::QVAB_FILE));
    kt::RegionRef made;
    EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                   return QVABcopy_reference(src, whole, dst_name.c_str(), "/objs",
                                                             corners, made.out());
                               }),
                               "QVABcopy_reference", "QVAB: Unable to create dataset",
                               H5E_CANTCREATE, kt::QVAB_FILE));
    // Closes the source; the comparison after it covers the five refused calls together.
    src.reset();
    EXPECT_EQ(kt::snapshot_file(dst_name), before);

    // Within one file the references stay true.
    ASSERT_TRUE(kt::Succeeded(kt::run_closing_all([&] {
        // The source and destination names are equal. The addresses inside the references still
        // mean the same objects, so the copy is allowed.
        return QVADcopy_region(src_name.c_str(), "/objs", corners, src_name.c_str(), "/copy",
                               nullptr);
    })));
    src = kt::open_file(src_name, H5F_ACC_RDONLY);
    std::vector<hobj_ref_t> copied = kt::read_object_refs(src, "/copy");
    ASSERT_EQ(copied.size(), 2u);
    // The second reference is checked because it must still lead to /b, not just be readable.
    EXPECT_EQ(kt::object_target(src, copied[1]).path, "/b");
}

// ---------------------------------------------------------------------------
// A file opened read-only: every creating function is refused at the step
// that cannot be done, and HDF5 is not asked to store a region reference
// there (HDF5 1.10 loses memory when it refuses; the sanitizer and memcheck
// runs see every call below).

TEST(ReadOnlyFile, CreatingFunctionsFailAtTheirSteps)
{
    // The file is written and closed, opened once more to make a reference, and only then opened
    // read-only. The creating functions are tried through the file and through a group in it, and
    // each has to name the step where it stopped.
    kt::TempDir dir;
    std::string name = dir.path("f.h5");
    {
        kt::H5Id file = kt::create_file(name);
        kt::write_dataset(file, "/g/a", {4, 4}, kt::iota_values({4, 4}));
        kt::write_dataset(file, "/g/b", {5}, kt::iota_values({5}));
    }
    kt::RegionRef ref;
    {
        kt::H5Id file = kt::open_file(name);
        // Has to happen while the file is writable, since making a region reference stores its
        // selection in the file.
        ref = kt::block_ref(file, "/g/a", {{{0, 0}, {1, 1}}});
    }
    kt::H5Id file = kt::open_file(name, H5F_ACC_RDONLY);
    kt::H5Id group(H5Gopen2(file, "/g", H5P_DEFAULT));
    // Compared at the end, after the handles are closed.
    std::uintmax_t size = size_of(name);

    const char *paths[] = {"/g/a"};
    // Start {0, 0} and end {1, 1} for the 4 by 4 dataset: a good block, so the read-only file is
    // the one reason to fail.
    hsize_t corners[] = {0, 0, 1, 1};
    kt::RegionRef out;
    for (hid_t loc : {file.get(), group.get()}) {
        SCOPED_TRACE(loc == file ? "file" : "group");
        EXPECT_TRUE(kt::FailedWith(
            kt::run_closing_all([&] {
                return QVABcreate_region_references(loc, 1, paths, corners, out.out());
            }),
            "QVABcreate_region_references", CREATE_REF, H5E_CANTCREATE, kt::QVAB_FILE));
        // Region references need their selections stored in the file, so this kind already fails
        // while the references are being made.
        EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                       return QVABcreate_ref_to_all(loc, "/g", "/refs", H5_INDEX_NAME,
                                                                    H5_ITER_INC, H5R_DATASET_REGION);
                                   }),
                                   "QVABcreate_ref_to_all", FILLING, H5E_CANTCREATE, kt::QVAB_FILE));
        // Object references are only addresses and store nothing in the file, so this kind gets
        // further and fails when the output dataset is to be created.
        EXPECT_TRUE(kt::FailedWith(kt::run_closing_all([&] {
                                       return QVABcreate_ref_to_all(loc, "/g", "/refs", H5_INDEX_NAME,
                                                                    H5_ITER_INC, H5R_OBJECT);
                                   }),
                                   "QVABcreate_ref_to_all",
                                   "QVAB: Unable to create region references to objects",
                                   H5E_CANTCREATE, kt::QVAB_FILE));
        hid_t files[] = {file};
        // Both functions take the same arguments, so one loop serves them, and the pointer decides
        // which function name the record must carry.
        for (auto f : {QVABmake_dataset, QVABmake_dataset_FORTRAN})
            EXPECT_TRUE(kt::FailedWith(
                kt::run_closing_all([&] { return f(loc, "/out", H5T_NATIVE_INT, 1, files, ref); }),
                f == QVABmake_dataset ? "QVABmake_dataset" : "QVABmake_dataset_FORTRAN",
                "QVAB: Unable to create dataset", H5E_CANTCREATE, kt::QVAB_FILE));
    }
    // The group goes before the file, because HDF5 keeps a file open as long as an object in it is
    // open.
    group.reset();
    file.reset();
    EXPECT_EQ(size_of(name), size);
}

// ---------------------------------------------------------------------------
// Datasets that can grow: a block past the current extent but within the
// maximum dimensions is a block the dataset holds once extended.

TEST(GrowableDataset, BlocksWithinTheMaximumDimensionsAreReferenced)
{
    kt::TempDir dir;
    kt::H5Id file = kt::create_file(dir.path("f.h5"));
    // Both growable datasets have 4 elements now. The first has no upper bound and the second may
    // grow to 6.
    growable(file, "/unlimited", 4);
    growable(file, "/limited", 4, 6);
    kt::write_dataset(file, "/fixed", {4}, kt::iota_values({4}));

    // Corners are indices and the end is included. For /limited, 4 to 5 uses the last index a size
    // of 6 allows, and 5 to 6 is one past it. /fixed was made without larger maximum dimensions,
    // so its index 4 is already outside. The last case has its start after its end, and is refused
    // even though the dataset has no bound.
    struct Case {
        const char *path;
        std::vector<hsize_t> corners;
        bool accepted;
    } cases[] = {
        {"/unlimited", {6, 7}, true},
        {"/unlimited", {1u << 30, (1u << 30) + 1}, true},
        {"/limited", {4, 5}, true},
        {"/limited", {5, 6}, false},  // past the maximum
        {"/fixed", {3, 4}, false},
        {"/unlimited", {7, 6}, false},  // no block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.corners[0]));
        const char *paths[] = {c.path};
        kt::RegionRef ref;
        kt::Outcome o = kt::run_closing_all(
            [&] { return QVABcreate_region_references(file, 1, paths, c.corners.data(), ref.out()); });
        if (c.accepted)
            EXPECT_TRUE(kt::Succeeded(o));
        else
            EXPECT_TRUE(kt::FailedWith(o, "QVABcreate_region_references",
                                       "QVAB: Failed to select hyperslab", H5E_CANTSELECT,
                                       kt::QVAB_FILE));
    }

    // Extended and written, the reference reads elements 6 and 7.
    const char *paths[] = {"/unlimited"};
    // Elements that do not exist yet: the extent is still 4 when the reference is made.
    hsize_t corners[] = {6, 7};
    kt::RegionRef ref;
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_region_references(file, 1, paths, corners, ref.out());
    })));
    {
        kt::H5Id dset(H5Dopen2(file, "/unlimited", H5P_DEFAULT));
        // Eight elements make 7 the last index, just enough for the reference. The values written
        // are 0 to 7, so the block must read 6 and 7.
        hsize_t eight = 8;
        ASSERT_GE(H5Dset_extent(dset, &eight), 0);
        std::vector<int> values = kt::iota_values({8});
        ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    std::vector<int> got(2, -1);
    size_t n = 0;
    ASSERT_TRUE(kt::Succeeded(
        kt::run([&] { return QVABread_region(file, ref, H5T_NATIVE_INT, &n, got.data()); })));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got, (std::vector<int>{6, 7}));
}

TEST(GrowableDataset, BitfieldsReadThroughASpaceWithoutMaximumDimensions)
{
    kt::TempDir dir;
    kt::H5Id file = kt::create_file(dir.path("f.h5"));
    // One byte for each element, with an extent of 4 and no upper bound.
    growable(file, "/bytes", 4, H5S_UNLIMITED, H5D_FILL_TIME_IFSET, H5T_NATIVE_UINT8);
    kt::H5Id dset(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    std::uint8_t bytes[] = {0x0F, 0xF0, 0xB5, 0x01};
    H5Dwrite(dset, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes);

    // Two fields in each byte: the low four bits and the high four bits.
    unsigned offsets[] = {0, 4}, lengths[] = {4, 4};
    // With 4 the space has the dataset's current dimensions and differs only in its maximum, which
    // must not matter. With 5 the current dimensions differ, and the read must be refused.
    for (hsize_t n : {hsize_t(4), hsize_t(5)}) {
        SCOPED_TRACE(n);
        // Passing null for the maximum makes it equal to the current size, unlike the dataset's
        // own space.
        kt::H5Id space(H5Screate_simple(1, &n, nullptr));
        // Selects the bytes 0xF0 and 0xB5.
        hsize_t start = 1, count = 2;
        H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
        // Two elements with two fields each give four values.
        std::vector<int> values(4, -1);
        kt::Outcome o = kt::run_closing_all([&] {
            return QVADread_bitfield_value(dset, 2, offsets, lengths, space, values.data());
        });
        if (n == 4) {
            EXPECT_TRUE(kt::Succeeded(o));
            // The values come element by element, low field first: 0xF0 gives 0 and 15, and 0xB5
            // gives 5 and 11.
            EXPECT_EQ(values, (std::vector<int>{0, 15, 5, 11}));
        } else {  // other current dimensions than the dataset's
            EXPECT_TRUE(kt::FailedWith(o, "QVADread_bitfield_value", "QVAD: Unable to read region data",
                                       H5E_READERROR, kt::QVAD_FILE));
        }
    }
}

// ---------------------------------------------------------------------------
// QVABcreate_ref_to_all: a re-run over an existing output leaves the file as
// it was, and values of the enumerations that no enumerator covers.

TEST(RefToAllRerun, ExistingOutputIsRefusedBeforeSelectionsAreStored)
{
    // The first call makes /refs; the later ones find it there. Selections stored before the
    // refusal would stay in the file and make it grow, which the size shows.
    kt::TempDir dir;
    std::string name = dir.path("f.h5");
    kt::H5Id file = kt::create_file(name);
    for (int i = 0; i < 20; ++i)
        kt::write_dataset(file, "/g/d" + std::to_string(i), {3}, kt::iota_values({3}));
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_ref_to_all(file, "/g", "/refs", H5_INDEX_NAME, H5_ITER_INC,
                                     H5R_DATASET_REGION);
    })));
    // The size is final only once the file is closed.
    file.reset();
    std::uintmax_t size = size_of(name);
    for (H5R_type_t kind : {H5R_DATASET_REGION, H5R_OBJECT})
        for (int run = 0; run < 3; ++run) {
            // Opened and closed again in each run, so that whatever the run wrote reaches the disk
            // before the size is compared. Three runs of each kind must each leave it at the first
            // value.
            file = kt::open_file(name);
            EXPECT_TRUE(kt::FailedWith(
                kt::run_closing_all([&] {
                    // The output that exists holds region references, and the call with object
                    // references is refused just the same.
                    return QVABcreate_ref_to_all(file, "/g", "/refs", H5_INDEX_NAME, H5_ITER_INC,
                                                 kind);
                }),
                "QVABcreate_ref_to_all",
                kind == H5R_OBJECT ? "QVAB: Unable to create region references to objects"
                                   : "QVAB: Unable to create region references to datasets",
                H5E_CANTCREATE, kt::QVAB_FILE));
            file.reset();
            EXPECT_EQ(size_of(name), size);
        }
}

TEST(RefToAllEnums, ValuesNoEnumeratorCoversAreHandledAsIntegers)
{
    kt::TempDir dir;
    kt::H5Id file = kt::create_file(dir.path("f.h5"));
    kt::write_dataset(file, "/g/a", {3}, kt::iota_values({3}));
    // As a C caller passes them: plain ints where the prototype has enums.
    using AsInts = herr_t (*)(hid_t, const char *, const char *, int, int, int);
    // The cast goes through a plain function pointer type on its way to the one that takes ints.
    // The ints are needed so that a number outside the enumeration can be passed without first
    // making an enum value of it.
    auto call = reinterpret_cast<AsInts>(reinterpret_cast<void (*)()>(&QVABcreate_ref_to_all));
    const int index = H5_INDEX_NAME, inc = H5_ITER_INC, region = H5R_DATASET_REGION;
    struct Case {
        // Each case has one bad number, with the other argument good. H5_INDEX_N is the number of
        // index types in HDF5 and not an index itself, so it is refused as well.
        int index, order;
    } refused[] = {{42, inc}, {-7, inc}, {index, 99}, {index, -5}, {H5_INDEX_N, inc}};
    for (const Case &c : refused) {
        SCOPED_TRACE(std::to_string(c.index) + ", " + std::to_string(c.order));
        EXPECT_TRUE(kt::FailedWith(
            kt::run_closing_all([&] { return call(file, "/g", "/refs", c.index, c.order, region); }),
            "QVABcreate_ref_to_all", COUNTING, H5E_CANTCREATE, kt::QVAB_FILE));
    }
    // A reference kind of neither kind matches nothing.
    EXPECT_TRUE(kt::Succeeded(
        kt::run_closing_all([&] { return call(file, "/g", "/refs", index, inc, 77); })));
    EXPECT_FALSE(kt::exists(file, "/refs"));
}

// ---------------------------------------------------------------------------
// A caller that installed its error handler through the HDF5 1.6 interface
// gets it back after every call.

TEST(ErrorApiV1, HandlerInstalledWithSetAuto1IsKept)
{
    // Without that interface there is no handler to install, so the test is skipped and not
    // counted as passed.
    if (!kt::compat::has_v1_error_api) GTEST_SKIP() << "this HDF5 has no v1 error interface";
    kt::TempDir dir;
    kt::H5Id file = kt::create_file(dir.path("f.h5"));
    kt::write_dataset(file, "/d", {4}, kt::iota_values({4}));
    kt::RegionRef ref = kt::block_ref(file, "/d", {{{0}, {1}}});
    // A path where no file is made, for the two C++ calls that must fail.
    const std::string missing = dir.path("missing.h5");

    // Installed after the setup, and checked after each call below instead of once at the end, so
    // the trace names the call that lost it.
    kt::V1Printer printer;
    // The C++ calls make HDF5 calls of their own (a file opened by name)
    // with printing off, and put the setting back.
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"succeeding C call",
         [&] {
             // The result is not looked at; this test is only about the handler, which has to come
             // back after success as well as after failure.
             size_t n = 0;
             QVABread_region(file, ref, H5T_NATIVE_INT, &n, nullptr);
         }},
        {"failing C call",
         [&] {
             size_t n = 0;
             // The invalid location makes the call fail; the reference itself is good.
             QVABread_region(H5I_INVALID_HID, ref, H5T_NATIVE_INT, &n, nullptr);
         }},
        {"failing C++ read_block", [&] { EXPECT_ANY_THROW(kovix::read_block<int>(missing, "/d", {{0}, {0}})); }},
        {"failing C++ open_file", [&] { EXPECT_ANY_THROW(kovix::open_file(missing)); }},
    };
    for (const auto &[what, call] : calls) {
        SCOPED_TRACE(what);
        // kt::run expects a result to report, so the lambda returns 0 whatever the call did.
        kt::run([&] {
            call();
            return 0;
        });
        // The library's own failures are not the caller's printer to print.
        EXPECT_TRUE(printer.kept());
    }
}

}  // namespace
