// SPDX-License-Identifier: BSD-3-Clause
// Every failure point of every exported function, provoked by failing each
// HDF5 call and allocation of a successful call in turn (see
// support/fault_engine.hpp). Each function has one or more scenarios and,
// for each, the rows that its calls must follow.
#include "kovix.h"
#include "kovix/bindings.h"

#include "expect.hpp"
#include "fault_engine.hpp"
#include "fault_shim.h"
#include "fixtures.hpp"
#include "hdf5_compat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>

#ifdef KOVIX_FAULT_STUBS
#include "kovix_stubs.h"
#endif

namespace {

using kt::fails;
using kt::ignored;
using kt::Row;

// ---------------------------------------------------------------------------
// Row lists

// Builds a function's rows in call order; the survivors set by survive()
// apply to every failing row added after it.
class Rows {
public:
    // The list is taken by value: rows are moved out of the copy, and a caller can add the same
    // vector twice, as CreateRegionReferences does with the rows that both of its datasets share.
    Rows &add(std::vector<Row> rows)
    {
        for (Row &r : rows) {
            // A row that already names survivors keeps them, and an ignored row is given none, as
            // its call goes on to succeed. An empty list counts as not set, so a row that must
            // have no survivors has to be added while survivors_ is empty too.
            if (r.fails && r.survives.empty()) r.survives = survivors_;
            rows_.push_back(std::move(r));
        }
        return *this;
    }
    // Replaces the current survivors and does not add to them, so each call has to name the full
    // set. Rows already in the list keep what they were given, which makes the place of this call
    // in a chain matter.
    Rows &survive(std::vector<std::string> keys)
    {
        survivors_ = std::move(keys);
        return *this;
    }
    // Lets a finished list be passed to inject_each_failure(), or returned from a function that
    // yields a plain vector. In a return statement the rows are copied, so the local Rows object
    // may go out of scope.
    operator const std::vector<Row> &() const { return rows_; }

private:
    std::vector<Row> rows_;
    std::vector<std::string> survivors_;
};

Row alloc(const std::string &message) { return fails("allocate", H5E_CANTALLOC, message); }
const char *const QVAB_ALLOC = "QVAB: Failed to allocate enough memory";
const char *const QVAD_ALLOC = "QVAD: Failed to allocate enough memory";

// The end of the messages about the reference of 0-based index `i` of a
// caller's list.
std::string at_reference(int i) { return " (reference " + std::to_string(i) + ")"; }

// Whether the data read hold variable-length elements to reclaim: a failed
// query makes the call reclaim what holds none, which changes nothing.
Row vl_query() { return ignored("H5Tdetect_class"); }

// The read's memory type asked twice whether it holds variable-length data.
std::vector<Row> vl_queries() { return {vl_query(), vl_query()}; }

// Steps that several functions share, as the rows of their calls.

// The calls that open a region reference of one kind.
struct OpenCalls {
    const char *object, *region;
};
const OpenCalls OLD_KIND{"H5Rdereference2", "H5Rget_region"};
const OpenCalls NEW_KIND{"H5Ropen_object", "H5Ropen_region"};

// A region reference opened: its dataset, then its region; `which` ends the
// messages.
std::vector<Row> open_reference_rows(const OpenCalls &kind = OLD_KIND,
                                     const std::string &which = "")
{
    return {
        fails(kind.object, H5E_NOTFOUND, "QVAB: Failed to open object referenced" + which),
        fails(kind.region, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed" + which),
    };
}

// The read of a region, which must lie inside the extent before HDF5 reads
// it; `which` ends the messages.
std::vector<Row> checked_read_rows(const std::string &which = "")
{
    const std::string read = "QVAB: Unable to retrieve elements" + which;
    return {
        fails("H5Sget_simple_extent_dims", H5E_READERROR, read),
        fails("H5Sget_select_bounds", H5E_READERROR, read),
        fails("H5Dread", H5E_READERROR, read),
    };
}

// `rows` as the calls of an internal `function` of `file` with its count and
// buffer given: each of its failures is reported by it and then by the outer
// function; its exit closes are silent.
std::vector<Row> as_inner(std::vector<Row> rows, const std::string &function,
                          const std::string &file)
{
    for (Row &r : rows)
        if (r.fails)
            r = fails(r.call, H5E_NONE_MINOR, "QVAB: Failed in internal " + function)
                        .inside(function, file, r.minor, r.message);
    return rows;
}

// The source's type, its native type and the staging buffer they size;
// `family` is the prefix of the messages.
std::vector<Row> staging_rows(const std::string &family)
{
    const std::string alloc_text = family + ": Failed to allocate enough memory";
    return {
        fails("H5Dget_type", H5E_CANTGET, family + ": Failed to find the data type"),
        fails("H5Tget_native_type", H5E_CANTGET, family + ": Failed to find the native data type"),
        fails("H5Tget_size", H5E_CANTALLOC, alloc_text),
        alloc(alloc_text),
    };
}

// The dataset of a path opened and the block of its corners selected.
std::vector<Row> select_block_rows()
{
    return {
        fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAB: Failed to open dataset for given path"),
        fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path"),
        fails("H5Sget_simple_extent_ndims", H5E_BADSELECT,
              "QVAB: Failed to find the rank of the dataspace"),
        alloc(QVAB_ALLOC),
        alloc(QVAB_ALLOC),
        fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
        // The maximum dimensions bound the block.
        fails("H5Sget_simple_extent_dims", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
        fails("H5Sget_select_npoints", H5E_CANTCOUNT,
              "QVAB: Failed to retrieve number of points in hyperslab"),
    };
}

// Whether the location's file is open for writing: a query that fails
// tells that it is not.
std::vector<Row> open_for_writing_rows(const std::string &message)
{
    return {fails("H5Iget_type", H5E_CANTCREATE, message),
            fails("H5Fget_intent", H5E_CANTCREATE, message)};
}

// The parent-group step of the four creating functions, whose destination's
// parent (and a group above it) is missing: the parent part's buffer, the
// list for intermediate groups, the check and the creation, then the close
// of the new group, after which `groups` survive. `family` is the prefix
// of the step's messages.
Rows &parent_group_rows(Rows &rows, const std::string &family, std::vector<std::string> groups)
{
    const std::string create = family + ": Failed to create destination group";
    rows.add({
        alloc(family + ": Failed to allocate enough memory"),
        // Without the list, or without intermediate groups on it, the
        // parent cannot be created.
        fails("H5Pcreate", H5E_CANTOPENOBJ, create),
        fails("H5Pset_create_intermediate_group", H5E_CANTOPENOBJ, create),
        ignored("H5Lexists"),  // fails anyway: a group above the parent is missing
        fails("H5Gcreate2", H5E_CANTOPENOBJ, create),
    });
    return rows.survive(std::move(groups))
        .add({fails("H5Gclose", H5E_CLOSEERROR, family + ": Failed to close group")});
}

// A copied block written to the new dataset /g1/g2/data of the destination
// file, made with its missing groups; `family` is the prefix of the
// messages.
Rows &new_destination_rows(Rows &rows, const std::string &family)
{
    parent_group_rows(rows, family, {"dst:/g1", "dst:/g1/g2"}).add({
        alloc(family + ": Failed to allocate enough memory"),
        fails("H5Screate_simple", H5E_CANTCREATE,
              family + ": Unable to create dataspace for retrieving elements"),
        fails("H5Dcreate2", H5E_CANTOPENOBJ, family + ": Failed to create destination dataset"),
    });
    return rows.survive({"dst:/g1", "dst:/g1/g2", "dst:/g1/g2/data"}).add({
        fails("H5Dwrite", H5E_CANTCREATE, family + ": Unable to create dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, family + ": Failed to close dataspace"),
        fails("H5Pclose", H5E_CLOSEERROR, family + ": Failed to close property list"),
    });
}

// The block of an existing destination selected, with a memory dataspace of
// its shape.
std::vector<Row> destination_block_rows()
{
    return {
        fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path"),
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace"),
        alloc(QVAB_ALLOC),
        fails("H5Screate_simple", H5E_CANTCREATE, "QVAB: Unable to create dataspace for retrieving elements"),
        alloc(QVAB_ALLOC),
        fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
    };
}

// A copied block written to the existing dataset /d of the destination
// file, after which it survives the closes of both dataspaces.
Rows &existing_destination_rows(Rows &rows)
{
    rows.add(destination_block_rows());
    rows.add({fails("H5Dwrite", H5E_CANTCREATE, "QVAB: Unable to create dataset")});
    return rows.survive({"dst:/d"}).add({
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
    });
}

// The exit of a copy of a region: the destination dataset and file, the
// source's type and native type.
std::vector<Row> copy_exit_rows()
{
    return {
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Fclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype"),
    };
}

// The count of one reference's region in a read of several: the region
// opened alone, counted and closed; `which` ends the messages.
std::vector<Row> count_region_rows(const OpenCalls &kind, const std::string &which)
{
    return {
        fails(kind.region, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed" + which),
        fails("H5Sget_select_npoints", H5E_CANTGET,
              "QVAB: Unable to retrieve number of elements in region" + which),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace" + which),
    };
}

// The end of a read of `n` references into one buffer: each reference's
// dataset stays open until the last read, then the memory dataspace.
std::vector<Row> read_regions_exit_rows(int n)
{
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(
            fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset" + at_reference(i)));
    rows.push_back(fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"));
    return rows;
}

// ---------------------------------------------------------------------------
// QVABread_region

class ReadRegionScenario : public kt::Scenario {
public:
    // One reference covers both blocks, so a successful read has to gather two separate pieces of
    // the dataset. The path /g1/data puts the dataset inside a group and not at the root.
    explicit ReadRegionScenario(const kt::TempDir &dir)
    {
        file = kt::create_file(dir.path("f.h5"));
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g1/data", dims, values);
        ref = kt::block_ref(file, "/g1/data", {a, b});
    }
    herr_t call() override
    {
        // Both outputs are reset before the call, so that results left from an earlier call cannot
        // satisfy check_success(). The buffer must hold all 12 selected elements, since
        // QVABread_region is given no buffer size.
        got.assign(12, -1);
        n = 0;
        return QVABread_region(file, ref, H5T_NATIVE_INT, &n, got.data());
    }
    void check_success() override
    {
        // Two blocks of 2 x 3 elements: 6 + 6 = 12.
        EXPECT_EQ(n, 12u);
        // HDF5 delivers a selection in row-major order of the dataset. Block a lies in rows 0-1
        // and b in rows 3-4, so that order is the same as all of a followed by all of b: linear
        // positions 0-2, 7-9, then 25-27, 32-34. Blocks that shared a row would come back
        // interleaved, and this way of building the expectation would no longer hold.
        std::vector<int> want = kt::block_of(values, dims, a);
        std::vector<int> second = kt::block_of(values, dims, b);
        want.insert(want.end(), second.begin(), second.end());
        EXPECT_EQ(got, want);
    }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
    // Corners are inclusive at both ends: {0, 0} to {1, 2} is 2 rows by 3 columns.
    kt::Block a{{0, 0}, {1, 2}}, b{{3, 4}, {4, 6}};
    kt::RegionRef ref;
    size_t n = 0;
    std::vector<int> got;
};

std::vector<Row> read_region_rows()
{
    Rows rows;
    rows.add(open_reference_rows());
    rows.add({
        fails("H5Sget_select_npoints", H5E_CANTGET,
              "QVAB: Unable to retrieve number of elements in region"),
        fails("H5Screate_simple", H5E_CANTCREATE,
              "QVAB: Unable to create dataspace for retrieving elements"),
    });
    rows.add(checked_read_rows());
    // The exit: memory dataspace, region, dataset.
    rows.add({ignored("H5Sclose"), ignored("H5Sclose"), ignored("H5Dclose")});
    return rows;
}

// The calls of an internal QVABread_region.
std::vector<Row> inner_read_region()
{
    return as_inner(read_region_rows(), "QVABread_region", kt::QVAB_FILE);
}

TEST(FaultInjection, ReadRegion)
{
    kt::inject_each_failure<ReadRegionScenario>({"QVABread_region", kt::QVAB_FILE},
                                                read_region_rows());
}

// A file with two integer datasets and region references into them.
struct SourceFile {
    // The file stays open through the file member, because the functions under test take an open
    // location and references that are resolved against it.
    explicit SourceFile(const std::string &name)
    {
        file = kt::create_file(name);
        a_values = kt::iota_values(a_dims);
        b_values = kt::iota_values(b_dims, 100);
        kt::write_dataset(file, "/src/a", a_dims, a_values);
        kt::write_dataset(file, "/src/b", b_dims, b_values);
        ref_a = kt::block_ref(file, "/src/a", {block_a});
        ref_b = kt::block_ref(file, "/src/b", {block_b});
    }
    kt::H5Id file;
    std::vector<hsize_t> a_dims{4, 5}, b_dims{3, 6};
    std::vector<int> a_values, b_values;
    // Equal shapes let the two blocks be joined along either dimension: stacked they give 4 x 3,
    // side by side 2 x 6. MakeDatasetScenario depends on this.
    kt::Block block_a{{1, 2}, {2, 4}}, block_b{{0, 1}, {1, 3}};  // 2 x 3 each
    kt::RegionRef ref_a, ref_b;
};

// ---------------------------------------------------------------------------
// QVABget_region_info

class RegionInfoScenario : public kt::Scenario {
public:
    // The first two differ in the kind of selection. short_name selects blocks like the first, but
    // offers a path buffer that is too small for the name.
    enum Kind { blocks, points, short_name };
    RegionInfoScenario(const kt::TempDir &dir, Kind kind) : src(dir.path("f.h5")), kind(kind)
    {
        // The points are deliberately out of row order: (3, 1) is the first selected, while (0, 4)
        // would be first in the dataset. The block region holds blocks of 6 and 2 elements, so a
        // block count of 2 cannot be confused with an element count of 8.
        if (kind == points)
            ref = kt::points_ref(src.file, "/src/a", {{3, 1}, {0, 4}, {2, 2}});
        else
            ref = kt::block_ref(src.file, "/src/a", {src.block_a, {{3, 0}, {3, 1}}});
    }
    herr_t call() override
    {
        // path_len is read and written by the call: the buffer size goes in and the size that the
        // full name needs comes out, so it must be set again before each call. A size of 5 has
        // room for "/src" and its NUL.
        path_len = kind == short_name ? 5 : sizeof path;
        // The buffer is filled with a visible character so that the string comparison passes only
        // if the call wrote the terminator itself.
        std::fill(std::begin(path), std::end(path), 'x');
        // Marks the type as not delivered, so that after a failed call the code below does not
        // close a stale identifier.
        dtype = -1;
        herr_t result = QVABget_region_info(src.file, ref, &path_len, path, &rank, &dtype,
                                            &sel, &count, corners);
        // The returned datatype belongs to the caller. Its class is read first because the
        // identifier is invalid after the close, and it is closed whatever the result was, so that
        // a type handed out is not left open.
        if (dtype >= 0) {
            dtype_class = H5Tget_class(dtype);
            H5Tclose(dtype);
        }
        return result;
    }
    void check_success() override
    {
        // The needed size is the same for all kinds: 6 characters and the NUL. With short_name the
        // call still reports 7, although it was given 5 and returns the cut name.
        EXPECT_EQ(path_len, 7u);  // "/src/a" and its NUL
        EXPECT_STREQ(path, kind == short_name ? "/src" : "/src/a");
        EXPECT_EQ(rank, 2);
        EXPECT_EQ(dtype_class, H5T_INTEGER);
        if (kind == points) {
            // For points the count is the number of points, and corners receives the coordinates
            // of the first one, (3, 1). Its last two values are not used.
            EXPECT_EQ(sel, H5S_SEL_POINTS);
            EXPECT_EQ(count, 3u);
            EXPECT_EQ(corners[0], 3u);
            EXPECT_EQ(corners[1], 1u);
        } else {
            // For blocks the count is the number of blocks and not of elements. The corners are
            // those of the first block, start before end: {1, 2} and {2, 4}.
            EXPECT_EQ(sel, H5S_SEL_HYPERSLABS);
            EXPECT_EQ(count, 2u);
            std::vector<hsize_t> first(corners, corners + 4);
            EXPECT_EQ(first, (std::vector<hsize_t>{1, 2, 2, 4}));
        }
    }
    kt::Snapshot state() override { return kt::snapshot(src.file); }

    SourceFile src;
    Kind kind;
    kt::RegionRef ref;
    size_t path_len = 0, count = 0;
    char path[64];
    int rank = 0;
    hid_t dtype = -1;
    H5T_class_t dtype_class = H5T_NO_CLASS;
    H5S_sel_type sel = H5S_SEL_ERROR;
    // Room for one 2-D block, start and end; a point uses the first two values.
    hsize_t corners[4] = {};
};

std::vector<Row> region_info_rows(RegionInfoScenario::Kind kind)
{
    const char *name = "QVAB: Failed to find the name associated with the region reference";
    Rows rows;
    rows.add({
        fails("H5Rget_region", H5E_NOTFOUND, "QVAB: Failed to open region referenced"),
        fails("H5Rdereference2", H5E_NOTFOUND,
              "QVAB: Failed to open the dataset associated to region reference"),
        fails("H5Sget_select_type", H5E_BADSELECT, "QVAB: Failed to find selection type"),
    });
    if (kind == RegionInfoScenario::points)
        rows.add({fails("H5Sget_select_npoints", H5E_CANTCOUNT,
                        "QVAB: Failed to count elements in dataspace")});
    else
        rows.add({fails("H5Sget_select_hyper_nblocks", H5E_CANTCOUNT,
                        "QVAB: Failed to count elements in dataspace")});
    rows.add({
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND, "QVAB: Failed to find extents of dataset"),
        fails("H5Dget_type", H5E_CANTGET, "QVAB: Failed to find the data type"),
        // Without the name's length the copy cannot be cut safely.
        fails("H5Iget_name", H5E_CANTGET, name),
    });
    if (kind == RegionInfoScenario::short_name)
        rows.add({fails("allocate", H5E_CANTGET, name), fails("H5Iget_name", H5E_CANTGET, name)});
    else
        rows.add({fails("H5Iget_name", H5E_CANTGET, name)});
    if (kind == RegionInfoScenario::points)
        rows.add({fails("H5Sget_select_elem_pointlist", H5E_CANTSELECT,
                        "QVAB: Failed to find list of selected elements")});
    else
        rows.add({fails("H5Sget_select_hyper_blocklist", H5E_CANTSELECT,
                        "QVAB: Failed to find list of hyperslab blocks")});
    rows.add({ignored("H5Sclose"), ignored("H5Dclose")});
    return rows;
}

TEST(FaultInjection, GetRegionInfo)
{
    for (auto kind : {RegionInfoScenario::blocks, RegionInfoScenario::points,
                      RegionInfoScenario::short_name}) {
        SCOPED_TRACE("scenario " + std::to_string(kind));
        kt::inject_each_failure<RegionInfoScenario>({"QVABget_region_info", kt::QVAB_FILE},
                                                    region_info_rows(kind), kind);
    }
}

// ---------------------------------------------------------------------------
// QVABcreate_region_references

class CreateReferencesScenario : public kt::Scenario {
public:
    explicit CreateReferencesScenario(const kt::TempDir &dir) : src(dir.path("f.h5")) {}
    herr_t call() override
    {
        // The third names the first dataset again: the call holds it already.
        refs.assign(3, kt::RegionRef{});
        const char *paths[] = {"/src/a", "src/b", "/src/a"};
        const hsize_t corners[] = {1, 2, 2, 4, 0, 1, 1, 3, 0, 0, 3, 1};
        return QVABcreate_region_references(src.file, 3, paths, corners, kt::ref_array(refs));
    }
    void check_success() override
    {
        // Each reference reads back its block, checked with plain HDF5.
        const kt::Block third{{0, 0}, {3, 1}};
        const kt::Block *blocks[] = {&src.block_a, &src.block_b, &third};
        for (int i = 0; i < 3; ++i) {
            kt::H5Id dset(H5Rdereference2(src.file, H5P_DEFAULT, H5R_DATASET_REGION, refs[i]));
            kt::H5Id space(H5Rget_region(dset, H5R_DATASET_REGION, refs[i]));
            hsize_t corners[4];
            ASSERT_EQ(H5Sget_select_hyper_nblocks(space), 1);
            H5Sget_select_hyper_blocklist(space, 0, 1, corners);
            std::vector<hsize_t> got(corners, corners + 4), want = blocks[i]->start;
            want.insert(want.end(), blocks[i]->end.begin(), blocks[i]->end.end());
            EXPECT_EQ(got, want);
        }
    }
    kt::Snapshot state() override { return kt::snapshot(src.file); }

    SourceFile src;
    std::vector<kt::RegionRef> refs;
};

TEST(FaultInjection, CreateRegionReferences)
{
    const std::vector<Row> one = select_block_rows();
    const char *create = "QVAB: Failed to create region reference to dataset";
    // Whether the reference can be made: the location's file (learnt once
    // per call) must be writable and hold the dataset.
    std::vector<Row> location = open_for_writing_rows(create);
    location.insert(location.begin(), fails(kt::compat::object_info_call, H5E_CANTCREATE, create));
    // The dataset's file is what its hold learns; a dataset the call already
    // holds is not held again, and one that cannot be held is still checked.
    auto reference = [&](bool first_met) {
        std::vector<Row> rows = {fails(kt::compat::object_info_call, H5E_CANTCREATE, create)};
        if (first_met) rows.push_back(ignored("H5Iinc_ref"));
        rows.insert(rows.end(), {
            fails("H5Rcreate", H5E_CANTCREATE, create),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        });
        return rows;
    };
    Rows rows;
    rows.add(one).add(location).add(reference(true));
    rows.add(one).add(reference(true)).add(one).add(reference(false));
    rows.add({ignored("H5Dclose"), ignored("H5Dclose")});  // the held datasets, let go at the exit
    kt::inject_each_failure<CreateReferencesScenario>(
        {"QVABcreate_region_references", kt::QVAB_FILE}, rows);
}

// ---------------------------------------------------------------------------
// QVABmake_dataset and QVABmake_dataset_FORTRAN

class MakeDatasetScenario : public kt::Scenario {
public:
    MakeDatasetScenario(const kt::TempDir &dir, bool fortran, bool existing)
        : src(dir.path("f.h5")), fortran(fortran), existing(existing)
    {
        // The existing dataset already has the extent of the result, and holds a value that the
        // check would notice wherever the call failed to overwrite it.
        if (existing)
            kt::write_dataset(src.file, "/out/g/data", extent(), std::vector<int>(12, -7));
    }
    std::vector<hsize_t> extent() const
    {
        // The C function joins the 2 x 3 blocks along the first dimension, 2 + 2 rows of 3. The
        // FORTRAN one joins them along the last, 2 rows of 3 + 3, which a Fortran caller sees as
        // its first dimension reversed. Both hold 12 elements.
        return fortran ? std::vector<hsize_t>{2, 6} : std::vector<hsize_t>{4, 3};
    }
    herr_t call() override
    {
        // One file identifier goes with each reference, so the same file is listed twice.
        hid_t files[] = {src.file, src.file};
        std::vector<kt::RegionRef> refs{src.ref_a, src.ref_b};
        // Both functions have the same signature, so one pointer serves for either and the
        // arguments below are shared.
        auto f = fortran ? QVABmake_dataset_FORTRAN : QVABmake_dataset;
        return f(src.file, "/out/g/data", H5T_NATIVE_INT, 2, files, kt::ref_array(refs));
    }
    void check_success() override
    {
        std::vector<int> a = kt::block_of(src.a_values, src.a_dims, src.block_a);
        std::vector<int> b = kt::block_of(src.b_values, src.b_dims, src.block_b);
        std::vector<int> want;
        if (fortran) {  // side by side: each row is a's row then b's row
            // For row 1 this takes elements 3 to 5 of a and then 3 to 5 of b. A plain
            // concatenation would be right only for the stacked layout.
            for (int row = 0; row < 2; ++row) {
                want.insert(want.end(), a.begin() + 3 * row, a.begin() + 3 * row + 3);
                want.insert(want.end(), b.begin() + 3 * row, b.begin() + 3 * row + 3);
            }
        } else {
            want = a;
            want.insert(want.end(), b.begin(), b.end());
        }
        EXPECT_EQ(kt::dataset_dims(src.file, "/out/g/data"), extent());
        EXPECT_EQ(kt::read_dataset<int>(src.file, "/out/g/data"), want);
    }
    kt::Snapshot state() override { return kt::snapshot(src.file); }

    SourceFile src;
    bool fortran, existing;
};

std::vector<Row> make_dataset_rows(bool existing)
{
    // Pass A holds each dataset it dereferences, and pass C finds them held;
    // a failed hold only costs the later dereferences their sharing (pass C
    // then holds them).
    auto held = [] { return ignored(kt::compat::object_info_call); };
    auto pass_a = [&held](bool first) {
        std::vector<Row> rows = open_reference_rows();
        rows.insert(rows.begin() + 1, {held(), ignored("H5Iinc_ref")});
        rows.push_back(fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
                             "QVAB: Failed to find extents of dataspace"));
        if (first) rows.push_back(alloc(QVAB_ALLOC));  // the destination extent
        rows.push_back(alloc(QVAB_ALLOC));               // the block list
        rows.push_back(fails("H5Sget_select_hyper_blocklist", H5E_CANTSELECT,
                             "QVAB: Failed to find list of hyperslab blocks"));
        rows.push_back(fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"));
        rows.push_back(fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"));
        return rows;
    };
    // One region of pass C; `before` and `after` are what survives a failure
    // before and after its write.
    auto pass_c = [](std::vector<std::string> before, std::vector<std::string> after) {
        std::vector<Row> rows = open_reference_rows();
        std::vector<Row> own = {
            alloc(QVAB_ALLOC),  // count
            alloc(QVAB_ALLOC),  // block list
            fails("H5Sget_select_hyper_blocklist", H5E_CANTSELECT,
                  "QVAB: Failed to find list of hyperslab blocks"),
            // Without the region's size or the type's, no buffer can be sized.
            fails("H5Sget_select_npoints", H5E_CANTALLOC, QVAB_ALLOC),
            fails("H5Tget_size", H5E_CANTALLOC, QVAB_ALLOC),
            alloc(QVAB_ALLOC),  // the data
        };
        rows.insert(rows.end(), own.begin(), own.end());
        std::vector<Row> inner = inner_read_region();
        rows.insert(rows.end(), inner.begin(), inner.end());
        std::vector<Row> queries = vl_queries();
        rows.insert(rows.end(), queries.begin(), queries.end());
        std::vector<Row> rest = {
            // The memory dataspace is not tested; the write finds it missing.
            fails("H5Screate_simple", H5E_CANTCREATE, "QVAB: Unable to create dataset"),
            fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
            fails("H5Dwrite", H5E_CANTCREATE, "QVAB: Unable to create dataset"),
        };
        rows.insert(rows.end(), rest.begin(), rest.end());
        for (Row &r : rows) r.survives = before;
        std::vector<Row> closes = {
            fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        };
        for (Row &r : closes) r.survives = after;
        rows.insert(rows.end(), closes.begin(), closes.end());
        return rows;
    };

    Rows rows;
    rows.add(pass_a(true)).add(pass_a(false));
    rows.add({fails("H5Screate_simple", H5E_CANTCREATE, "QVAB: Unable to create dataspace")});
    if (existing) {
        rows.add({
            fails("H5Dopen2", H5E_CANTCREATE, "QVAB: Unable to create dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Dget_space", H5E_CANTCREATE, "QVAB: Unable to create dataspace"),
        });
        rows.survive({});
    } else {
        rows.add({ignored("H5Dopen2")});  // the probe fails: the destination is created
        parent_group_rows(rows, "QVAB", {"/out", "/out/g"});
        rows.add({
            ignored("H5Pclose"),  // its result is not tested
            fails("H5Dcreate2", H5E_CANTCREATE, "QVAB: Unable to create dataset"),
        });
        rows.survive({"/out", "/out/g", "/out/g/data"});
    }
    std::vector<std::string> made, written{"/out/g/data"};
    if (!existing) made = written = {"/out", "/out/g", "/out/g/data"};
    rows.survive(made).add({
        // The destination's rank, not tested on its own, no longer matches.
        fails("H5Sget_simple_extent_ndims", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
        alloc(QVAB_ALLOC),  // the offsets
    });
    rows.add(pass_c(made, written)).add(pass_c(written, written)).survive(written);
    rows.add({
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        ignored("H5Dclose"),  // the held datasets, let go at the exit
        ignored("H5Dclose"),
    });
    return rows;
}

TEST(FaultInjection, MakeDataset)
{
    for (bool fortran : {false, true})
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(fortran ? "FORTRAN" : "C") +
                         (existing ? ", existing destination" : ", new destination"));
            const char *name = fortran ? "QVABmake_dataset_FORTRAN" : "QVABmake_dataset";
            kt::inject_each_failure<MakeDatasetScenario>(
                {name, kt::QVAB_FILE}, make_dataset_rows(existing), fortran, existing);
        }
}

// ---------------------------------------------------------------------------
// kovix_read_regions

// Three references, the third into the first one's dataset; with `data`
// false only the counts are asked for.
class ReadRegionsScenario : public kt::Scenario {
public:
    ReadRegionsScenario(const kt::TempDir &dir, bool data) : src(dir.path("f.h5")), data(data)
    {
        refs = {src.ref_a, src.ref_b, kt::block_ref(src.file, "/src/a", {third})};
    }
    herr_t call() override
    {
        counts.assign(3, 0);
        got.assign(14, -1);
        return kovix_read_regions(src.file, 3, kt::ref_array(refs), H5T_NATIVE_INT, counts.data(),
                                  got.size(), data ? got.data() : nullptr);
    }
    void check_success() override
    {
        EXPECT_EQ(counts, (std::vector<size_t>{6, 6, 2}));
        if (!data) return;
        std::vector<int> want = kt::block_of(src.a_values, src.a_dims, src.block_a);
        for (const std::vector<int> &more : {kt::block_of(src.b_values, src.b_dims, src.block_b),
                                            kt::block_of(src.a_values, src.a_dims, third)})
            want.insert(want.end(), more.begin(), more.end());
        EXPECT_EQ(got, want);
    }
    kt::Snapshot state() override { return kt::snapshot(src.file); }

    SourceFile src;
    bool data;
    kt::Block third{{3, 0}, {3, 1}};
    std::vector<kt::RegionRef> refs;
    std::vector<size_t> counts;
    std::vector<int> got;
};

TEST(FaultInjection, ReadRegions)
{
    for (bool data : {false, true}) {
        SCOPED_TRACE(data ? "data call" : "count call");
        Rows rows;
        if (data) rows.add({alloc(QVAB_ALLOC), alloc(QVAB_ALLOC)});  // the sizes, the datasets kept open
        // The counts open no dataset.
        for (int i = 0; i < 3; ++i) rows.add(count_region_rows(OLD_KIND, at_reference(i)));
        if (data) {
            const char *mem = "QVAB: Unable to create dataspace for retrieving elements";
            rows.add({fails("H5Tget_size", H5E_BADTYPE, "QVAB: Unable to find the size of the memory datatype"),
                      fails("H5Screate_simple", H5E_CANTCREATE, mem)});
            for (int i = 0; i < 3; ++i) {
                rows.add(open_reference_rows(OLD_KIND, at_reference(i)));
                rows.add({fails("H5Sset_extent_simple", H5E_CANTCREATE, mem + at_reference(i))});
                rows.add(checked_read_rows(at_reference(i)));
                rows.add({fails("H5Sclose", H5E_CLOSEERROR,
                                "QVAB: Failed to close dataspace" + at_reference(i))});
            }
            rows.add(read_regions_exit_rows(3));
        }
        kt::inject_each_failure<ReadRegionsScenario>({"kovix_read_regions", kt::QVAB_FILE}, rows,
                                                     data);
    }
}

// ---------------------------------------------------------------------------
// QVABcopy_region and QVABcopy_reference

// A source file with references and a destination file, either without the
// destination dataset or with a 3 x 4 dataset of -1 at /d.
class CopyScenario : public kt::Scenario {
public:
    CopyScenario(const kt::TempDir &dir, bool existing)
        : src(dir.path("src.h5")), dst_name(dir.path("dst.h5")), existing(existing)
    {
        // The identifier is local to the constructor, so the destination is closed before the
        // copying function opens it by name.
        kt::H5Id dst = kt::create_file(dst_name);
        if (existing) kt::write_dataset(dst, "/d", {3, 4}, std::vector<int>(12, -1));
    }
    // The destination after a successful copy of block a.
    std::vector<int> expected_destination() const
    {
        std::vector<int> a = kt::block_of(src.a_values, src.a_dims, src.block_a);
        if (!existing) return a;
        std::vector<int> d(12, -1);
        // Maps element i of the 2 x 3 block to its place in the 3 x 4 dataset. i = 0 goes to 1 * 4
        // + 1 = 5, which is (1, 1), and i = 5 to 2 * 4 + 1 + 2 = 11, which is (2, 3). The other
        // six elements must still be -1.
        for (int i = 0; i < 6; ++i) d[(1 + i / 3) * 4 + 1 + i % 3] = a[i];  // rows 1-2, cols 1-3
        return d;
    }
    kt::Snapshot state() override
    {
        // Both files are watched, so an unexpected change in the source shows up as well. The
        // prefixes keep equal paths in the two files apart, and are why the survivor keys in the
        // rows begin with "dst:".
        return kt::join(kt::snapshot(src.file, "src:"), kt::snapshot_file(dst_name, "dst:"));
    }

    SourceFile src;
    std::string dst_name;
    bool existing;
    // Inclusive corners of a 2 x 3 block, the same shape as block a but at another place, so that
    // a copy to the source's coordinates would be noticed.
    const hsize_t corners[4] = {1, 1, 2, 3};
};

class CopyRegionScenario : public CopyScenario {
public:
    using CopyScenario::CopyScenario;
    herr_t call() override
    {
        // Null corners ask for a new dataset that is exactly the size of the source block. Both
        // groups of its path are missing and have to be created on the way.
        return QVABcopy_region(src.file, src.ref_a, dst_name.c_str(),
                               existing ? "/d" : "/g1/g2/data", existing ? corners : nullptr);
    }
    void check_success() override
    {
        kt::H5Id dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(dst, existing ? "/d" : "/g1/g2/data"),
                  expected_destination());
    }
};

std::vector<Row> copy_region_rows(bool existing)
{
    Rows rows;
    rows.add(open_reference_rows());
    rows.add({
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
              "QVAB: Failed to find extents of dataspace"),
        alloc(QVAB_ALLOC),
        fails("H5Sget_select_hyper_blocklist", H5E_CANTSELECT,
              "QVAB: Failed to find list of hyperslab blocks"),
        // The whole selection must be the first block, or the read would
        // overrun the buffer that the block sizes.
        fails("H5Sget_select_npoints", H5E_BADSELECT,
              "QVAB: Source region holds more than one hyperslab block"),
    });
    rows.add(staging_rows("QVAB"));
    rows.add(inner_read_region());
    rows.add(vl_queries());
    rows.add({
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Fopen", H5E_CANTOPENFILE, "QVAB: Failed to open file"),
    });
    // Whether the source holds references, which another file cannot take.
    Row references = fails("H5Tdetect_class", H5E_CANTCREATE,
                           existing ? "QVAB: Unable to create dataset" : "QVAD: Unable to create dataset");
    if (!existing) {
        rows.add({ignored("H5Dopen2"), references});  // the probe fails: the destination is created
        new_destination_rows(rows, "QVAD");
    } else {
        rows.add({
            // Taken for a missing destination: creating it at /d fails.
            fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAD: Failed to create destination dataset"),
            references,
        });
        existing_destination_rows(rows);
    }
    rows.add(copy_exit_rows());
    return rows;
}

// A copying function's scenario into a new and into an existing destination.
template <class CopyingScenario>
void inject_for_both_destinations(const kt::Function &function,
                                  std::vector<Row> (*rows)(bool existing))
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing destination" : "new destination");
        kt::inject_each_failure<CopyingScenario>(function, rows(existing), existing);
    }
}

TEST(FaultInjection, CopyRegion)
{
    inject_for_both_destinations<CopyRegionScenario>({"QVABcopy_region", kt::QVAB_FILE},
                                                     copy_region_rows);
}

class CopyReferenceScenario : public CopyScenario {
public:
    explicit CopyReferenceScenario(const kt::TempDir &dir) : CopyScenario(dir, true) {}
    herr_t call() override
    {
        new_ref = kt::RegionRef{};
        return QVABcopy_reference(src.file, src.ref_a, dst_name.c_str(), "/d", corners,
                                  new_ref.out());
    }
    void check_success() override
    {
        kt::H5Id dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(dst, "/d"), expected_destination());
        kt::H5Id dset(H5Rdereference2(dst, H5P_DEFAULT, H5R_DATASET_REGION, new_ref));
        kt::H5Id space(H5Rget_region(dset, H5R_DATASET_REGION, new_ref));
        hsize_t got[4] = {};
        ASSERT_EQ(H5Sget_select_hyper_nblocks(space), 1);
        H5Sget_select_hyper_blocklist(space, 0, 1, got);
        EXPECT_EQ(std::vector<hsize_t>(got, got + 4), (std::vector<hsize_t>{1, 1, 2, 3}));
    }
    kt::RegionRef new_ref;
};

// The steps of QVABcopy_reference that both kinds of reference share: the
// block read into the staging buffer and the source let go, the destination
// opened and checked,
// the block selected there (its points counted against the source's) and
// written, and the exit after the new reference is made.
std::vector<Row> staged_read_rows()
{
    return {
        fails("H5Screate_simple", H5E_CANTCREATE,
              "QVAB: Unable to create dataspace for retrieving elements"),
        fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAB: Failed to select hyperslab"),
        fails("H5Dread", H5E_READERROR, "QVAB: Unable to retrieve elements"),
        vl_query(),
        vl_query(),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
    };
}
std::vector<Row> reference_destination_rows()
{
    const char *reference = "QVAB: Failed to create region reference to dataset";
    return {
        fails("H5Fopen", H5E_CANTOPENFILE, "QVAB: Failed to open file"),
        fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAB: Failed to open dataset"),
        // The destination must lie in the file that was named, and take the
        // source's elements.
        fails(kt::compat::object_info_call, H5E_CANTCREATE, reference),
        fails(kt::compat::object_info_call, H5E_CANTCREATE, reference),
        fails("H5Tdetect_class", H5E_CANTCREATE, "QVAB: Unable to create dataset"),
    };
}
std::vector<Row> reference_write_rows()
{
    std::vector<Row> rows = destination_block_rows();
    rows.push_back(fails("H5Sget_select_npoints", H5E_CANTSELECT, "QVAB: Failed to select points"));
    rows.push_back(fails("H5Dwrite", H5E_CANTCREATE, "QVAB: Unable to create dataset"));
    return rows;
}
std::vector<Row> reference_exit_rows()
{
    return {
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype"),
        fails("H5Fclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
    };
}

TEST(FaultInjection, CopyReference)
{
    Rows rows;
    rows.add(open_reference_rows());
    rows.add({
        fails("H5Sget_select_type", H5E_BADSELECT, "QVAB: Failed to find selection type"),
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
              "QVAB: Failed to find extents of dataspace"),
        alloc(QVAB_ALLOC),
        alloc(QVAB_ALLOC),
        fails("H5Sget_select_hyper_blocklist", H5E_CANTSELECT,
              "QVAB: Failed to find list of hyperslab blocks"),
    });
    rows.add(staging_rows("QVAB"));
    rows.add(staged_read_rows());
    rows.add(reference_destination_rows());
    rows.add(reference_write_rows());
    rows.survive({"dst:/d"}).add({
        fails("H5Rcreate", H5E_CANTCREATE, "QVAB: Failed to create region reference to dataset"),
    });
    rows.add(reference_exit_rows());
    kt::inject_each_failure<CopyReferenceScenario>({"QVABcopy_reference", kt::QVAB_FILE}, rows);
}

// ---------------------------------------------------------------------------
// QVABcreate_ref_to_all

// Group /g with datasets a, b and subgroup s holding dataset c.
class RefToAllScenario : public kt::Scenario {
public:
    // Below /g there are four links, a, b, s and s/c, of which three are datasets. The two kinds
    // of reference thus give different counts.
    RefToAllScenario(const kt::TempDir &dir, H5R_type_t kind) : kind(kind)
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/g/a", {2}, std::vector<int>{1, 2});
        kt::write_dataset(file, "/g/b", {3}, std::vector<int>{3, 4, 5});
        kt::write_dataset(file, "/g/s/c", {1}, std::vector<int>{6});
    }
    herr_t call() override
    {
        // The output lies outside /g, so the references cannot include the output itself. Two
        // missing groups above it bring in the rows of parent_group_rows().
        return QVABcreate_ref_to_all(file, "/g", "/out/r/refs", H5_INDEX_NAME, H5_ITER_INC, kind);
    }
    void check_success() override
    {
        // Region references are made for the three datasets only; object references also cover the
        // group s, which makes four.
        EXPECT_EQ(kt::dataset_dims(file, "/out/r/refs"),
                  (std::vector<hsize_t>{kind == H5R_DATASET_REGION ? 3u : 4u}));
    }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file;
    H5R_type_t kind;
};

// Both kinds of reference: those of HDF5 1.12 and later store no selection
// while they are made (no writable file is needed before the filling visit)
// and are destroyed at the exit.
std::vector<Row> ref_to_all_rows(H5R_type_t kind)
{
    const char *counting = "QVAB: Failure in internal callback routine H5Oget_info_by_name ";
    const char *filling = "QVAB: Failure in reading or writing data region references to datasets";
    bool region = kt::compat::is_region_kind(kind);
    bool old_kind = kind == H5R_DATASET_REGION || kind == H5R_OBJECT;
    const char *visit = old_kind ? kt::compat::link_visit_by_name_call : "H5Lvisit_by_name2";
    const char *exists = region ? "QVAB: Unable to create region references to datasets"
                                : "QVAB: Unable to create region references to objects";
    Rows rows;
    rows.add({
        // The file of the location, and the group's: one that cannot be
        // reached is left to the visit to report.
        fails(kt::compat::object_info_call, H5E_CANTCREATE, counting),
        ignored(kt::compat::object_info_by_name_call),
        fails(visit, H5E_CANTCREATE, counting),
    });
    for (int link = 0; link < 4; ++link)
        rows.add({fails(kt::compat::object_info_by_name_call, H5E_CANTCREATE, counting)});
    rows.add({
        fails("H5Screate_simple", H5E_CANTCREATE, "QVAB: Unable to create dataspace"),
        alloc(QVAB_ALLOC),
    });
    // Before the filling visit stores selections: the file must be writable
    // for region references, and the output must not exist (a failed query
    // leaves that to the creation).
    if (region && old_kind)
        rows.add({fails(kt::compat::object_info_call, H5E_CANTCREATE, filling)})
            .add(open_for_writing_rows(filling));
    rows.add({
        ignored("H5Lexists"),
        fails(visit, H5E_CANTCREATE, filling),
    });
    // Links a, b, s, s/c: a region reference is made for each dataset.
    for (bool dataset : {true, true, false, true}) {
        rows.add({fails(kt::compat::object_info_by_name_call, H5E_CANTCREATE, filling)});
        if (!dataset && region) continue;
        if (!region) {
            rows.add({fails(old_kind ? "H5Rcreate" : "H5Rcreate_object", H5E_CANTCREATE, filling)});
            continue;
        }
        rows.add({
            fails("H5Dopen2", H5E_CANTCREATE, filling),
            fails("H5Dget_space", H5E_CANTCREATE, filling),
            fails("H5Sselect_all", H5E_CANTCREATE, filling),
            fails(old_kind ? "H5Rcreate" : "H5Rcreate_region", H5E_CANTCREATE, filling),
            fails("H5Dclose", H5E_CANTCREATE, filling),
            fails("H5Sclose", H5E_CANTCREATE, filling),
        });
    }
    parent_group_rows(rows, "QVAB", {"/out", "/out/r"}).add({
        ignored("H5Pclose"),  // its result is not tested
        fails("H5Dcreate2", H5E_CANTCREATE, exists),
    });
    rows.survive({"/out", "/out/r", "/out/r/refs"}).add({
        fails("H5Dwrite", H5E_WRITEERROR, "QVAB: Failed to write references"),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
    });
    for (int made = 0; !old_kind && made < (region ? 3 : 4); ++made) rows.add({ignored("H5Rdestroy")});
    return rows;
}

// A visiting function's scenario for region and for object references of
// one kind.
template <class RefToAll>
void inject_for_both_kinds(const kt::Function &function, H5R_type_t region, H5R_type_t object)
{
    for (H5R_type_t kind : {region, object}) {
        SCOPED_TRACE(kind == object ? "object references" : "region references");
        kt::inject_each_failure<RefToAll>(function, ref_to_all_rows(kind), kind);
    }
}

TEST(FaultInjection, CreateRefToAll)
{
    inject_for_both_kinds<RefToAllScenario>({"QVABcreate_ref_to_all", kt::QVAB_FILE},
                                            H5R_DATASET_REGION, H5R_OBJECT);
}

// ---------------------------------------------------------------------------
// QVADread_region

class PathReadScenario : public kt::Scenario {
public:
    explicit PathReadScenario(const kt::TempDir &dir) : name(dir.path("f.h5"))
    {
        // Closed again at the end of the constructor, as the function under test opens the file by
        // its name.
        kt::H5Id file = kt::create_file(name);
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g/d", dims, values);
    }
    herr_t call() override
    {
        got.assign(6, -1);
        // Rows 1-2 and columns 2-4, both ends included: 2 x 3 = 6 elements, which is the size of
        // the buffer. In the 4 x 5 dataset they are the linear positions 7-9 and 12-14.
        const hsize_t corners[] = {1, 2, 2, 4};
        return QVADread_region(name.c_str(), "/g/d", corners, H5T_NATIVE_INT, got.data());
    }
    void check_success() override
    {
        EXPECT_EQ(got, kt::block_of(values, dims, kt::Block{{1, 2}, {2, 4}}));
    }
    kt::Snapshot state() override { return kt::snapshot_file(name); }

    std::string name;
    std::vector<hsize_t> dims{4, 5};
    std::vector<int> values, got;
};

// The prefix is part of the expected text and does not follow from the function: the last three
// closes are reported with QVAB. The closes are tested, so the call fails there although the
// buffer has already been filled. The Fortran stub is held to the same rows.
std::vector<Row> path_read_rows()
{
    return {
            fails("H5Fopen", H5E_CANTOPENFILE, "QVAD: Failed to open file"),
            fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAD: Failed to open dataset"),
            fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAD: Failed to open dataspace"),
            fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
                  "QVAD: Failed to find extents of dataspace"),
            alloc(QVAD_ALLOC),
            fails("H5Screate_simple", H5E_CANTCREATE,
                  "QVAD: Failed to create dataspace for retrieving elements"),
            fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAD: Failed to select hyperslab"),
            fails("H5Dread", H5E_READERROR, "QVAD: Unable to retrieve elements"),
            fails("H5Dclose", H5E_CLOSEERROR, "QVAD: Failed to close dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Fclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
    };
}

TEST(FaultInjection, PathReadRegion)
{
    kt::inject_each_failure<PathReadScenario>({"QVADread_region", kt::QVAD_FILE}, path_read_rows());
}

// ---------------------------------------------------------------------------
// QVADcopy_region

class PathCopyScenario : public kt::Scenario {
public:
    PathCopyScenario(const kt::TempDir &dir, bool existing)
        : src_name(dir.path("src.h5")), dst_name(dir.path("dst.h5")), existing(existing)
    {
        // Both files are closed when the constructor ends. Without the existing destination not
        // even the file is created, unlike in CopyScenario, so the call has to create that as
        // well.
        kt::H5Id src = kt::create_file(src_name);
        values = kt::iota_values(dims);
        kt::write_dataset(src, "/s", dims, values);
        if (existing) {
            kt::H5Id dst = kt::create_file(dst_name);
            kt::write_dataset(dst, "/d", {3, 4}, std::vector<int>(12, -1));
        }
    }
    herr_t call() override
    {
        const hsize_t src_corners[] = {1, 2, 2, 4};
        const hsize_t dst_corners[] = {1, 1, 2, 3};
        // Null corners again mean a new dataset of the block's size; otherwise the block goes to
        // rows 1-2, columns 1-3 of /d.
        return QVADcopy_region(src_name.c_str(), "/s", src_corners, dst_name.c_str(),
                               existing ? "/d" : "/g1/g2/data", existing ? dst_corners : nullptr);
    }
    void check_success() override
    {
        std::vector<int> block = kt::block_of(values, dims, kt::Block{{1, 2}, {2, 4}});
        kt::H5Id dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
        if (!existing) {
            EXPECT_EQ(kt::read_dataset<int>(dst, "/g1/g2/data"), block);
            return;
        }
        std::vector<int> want(12, -1);
        // Element 3, the first of the block's second row, goes to (1 + 1) * 4 + 1 + 0 = 9, which
        // is (2, 1) in the 3 x 4 dataset.
        for (int i = 0; i < 6; ++i) want[(1 + i / 3) * 4 + 1 + i % 3] = block[i];
        EXPECT_EQ(kt::read_dataset<int>(dst, "/d"), want);
    }
    kt::Snapshot state() override
    {
        // Taken by name, because the scenario holds no open file. For a new destination there is
        // no such file until the call has created it.
        return kt::join(kt::snapshot_file(src_name, "src:"), kt::snapshot_file(dst_name, "dst:"));
    }

    std::string src_name, dst_name;
    bool existing;
    std::vector<hsize_t> dims{4, 5};
    std::vector<int> values;
};

std::vector<Row> path_copy_rows(bool existing)
{
    Rows rows;
    rows.add({
        fails("H5Fopen", H5E_CANTOPENFILE, "QVAD: Failed to open source file"),
        fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAD: Failed to open dataset for the given path"),
        fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAD: Failed to open dataspace"),
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
              "QVAD: Failed to find extents of dataspace"),
        alloc(QVAD_ALLOC),
        // The block must lie inside the extent before it sizes the buffer.
        fails("H5Sget_simple_extent_dims", H5E_READERROR,
              "QVAD: Unable to retrieve elements in hyperslab"),
    });
    rows.add(staging_rows("QVAD"));
    rows.add({
        fails("H5Screate_simple", H5E_CANTCREATE,
              "QVAD: Unable to create dataspace for retrieving elements"),
        fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAD: Failed to select hyperslab"),
        fails("H5Dread", H5E_READERROR, "QVAD: Unable to retrieve elements in hyperslab"),
    });
    rows.add(vl_queries());
    rows.add({
        fails("H5Dclose", H5E_CLOSEERROR, "QVAD: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
        fails("H5Fclose", H5E_CLOSEERROR, "QVAD: Failed to close dataset"),
        // Whether the source holds references, which another file cannot take.
        fails("H5Tdetect_class", H5E_CANTCREATE, "QVAD: Unable to create dataset"),
    });
    if (!existing) {
        rows.add({
            // Taken for an existing file, which cannot be opened either.
            fails("H5Fcreate", H5E_CANTOPENFILE, "QVAD: Failed to open destination file"),
        });
        rows.survive({"dst:/"}).add({ignored("H5Dopen2")});  // the probe fails: it is created
        parent_group_rows(rows, "QVAD", {"dst:/", "dst:/g1", "dst:/g1/g2"}).add({
            fails("H5Dcreate2", H5E_CANTOPENOBJ, "QVAD: Failed to create destination dataset"),
        });
        rows.survive({"dst:/", "dst:/g1", "dst:/g1/g2", "dst:/g1/g2/data"}).add({
            fails("H5Dwrite", H5E_CANTCREATE, "QVAD: Unable to create dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
            fails("H5Pclose", H5E_CLOSEERROR, "QVAD: Failed to close property list"),
        });
    } else {
        rows.add({
            ignored("H5Fcreate"),  // the file exists: it is opened instead
            fails("H5Fopen", H5E_CANTOPENFILE, "QVAD: Failed to open destination file"),
            // Taken for a missing destination: creating it at /d fails.
            fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAD: Failed to create destination dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
            fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAD: Failed to open dataspace for given path"),
            fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
                  "QVAD: Failed to find extents of dataspace"),
            alloc(QVAD_ALLOC),
            fails("H5Screate_simple", H5E_CANTCREATE,
                  "QVAD: Unable to create dataspace for retrieving elements"),
            fails("H5Sselect_hyperslab", H5E_CANTSELECT, "QVAD: Failed to select hyperslab"),
            fails("H5Dwrite", H5E_CANTCREATE, "QVAD: Unable to create dataset"),
        });
        rows.survive({"dst:/d"}).add({
            fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
        });
    }
    rows.add({
        fails("H5Dclose", H5E_CLOSEERROR, "QVAD: Failed to close dataset"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAD: Failed to close datatype"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAD: Failed to close datatype"),
        fails("H5Fclose", H5E_CLOSEERROR, "QVAD: Failed to close dataset"),
    });
    return rows;
}

TEST(FaultInjection, PathCopyRegion)
{
    inject_for_both_destinations<PathCopyScenario>({"QVADcopy_region", kt::QVAD_FILE},
                                                   path_copy_rows);
}

// ---------------------------------------------------------------------------
// QVADread_bitfield_value

class BitfieldScenario : public kt::Scenario {
public:
    explicit BitfieldScenario(const kt::TempDir &dir)
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/bytes", {6},
                          std::vector<std::uint8_t>{0xB5, 0x0F, 0xF0, 0x00, 0xFF, 0x81});
        // Dataset and dataspace stay open as members, since the function takes identifiers and not
        // names.
        dset = kt::H5Id(H5Dopen2(file, "/bytes", H5P_DEFAULT));
        space = kt::H5Id(H5Dget_space(dset));
        // Selects elements 1 to 3 of the six, so a call that ignored the selection would return
        // other values.
        hsize_t start = 1, count = 3;
        H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
    }
    herr_t call() override
    {
        got.assign(6, -1);
        // Two fields of four bits each: the low half of the byte at offset 0 and the high half at
        // offset 4. Three selected bytes with two fields each need the six places in got.
        const unsigned offsets[] = {0, 4}, lengths[] = {4, 4};
        return QVADread_bitfield_value(dset, 2, offsets, lengths, space, got.data());
    }
    // The fields of one byte stand together, in the order of the offsets: 0x0F gives 15 and 0,
    // 0xF0 gives 0 and 15, and 0x00 gives 0 and 0.
    void check_success() override { EXPECT_EQ(got, (std::vector<int>{15, 0, 0, 15, 0, 0})); }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file, dset, space;
    std::vector<int> got;
};

// The checks on type, extent and bounds come before H5Dread, and their failures carry the messages
// of the step that they protect. The tested closes still fail the call after the values have been
// read; the close of the dataset's dataspace at the exit does not.
std::vector<Row> bitfield_rows()
{
    return {
            fails("H5Sget_select_type", H5E_BADSELECT, "QVAD: Failed to find selection type"),
            // The count is not tested on its own: no dataspace has -1 elements.
            fails("H5Sget_select_npoints", H5E_CANTCREATE,
                  "QVAD: Unable to create dataspace for retrieving elements"),
            fails("H5Screate_simple", H5E_CANTCREATE,
                  "QVAD: Unable to create dataspace for retrieving elements"),
            alloc(QVAD_ALLOC),
            fails("H5Dget_type", H5E_CANTGET, "QVAD: Unable to determine datatype of dataset"),
            fails("H5Tget_size", H5E_BADTYPE, "QVAD: Dataset elements are not single bytes"),
            // The selection must fit the dataset before HDF5 reads it.
            fails("H5Dget_space", H5E_READERROR, "QVAD: Unable to read region data"),
            // Rank and current dimensions of both.
            fails("H5Sget_simple_extent_dims", H5E_READERROR, "QVAD: Unable to read region data"),
            fails("H5Sget_simple_extent_dims", H5E_READERROR, "QVAD: Unable to read region data"),
            fails("H5Sget_simple_extent_dims", H5E_READERROR, "QVAD: Unable to read region data"),
            fails("H5Sget_select_bounds", H5E_READERROR, "QVAD: Unable to read region data"),
            fails("H5Dread", H5E_READERROR, "QVAD: Unable to read region data"),
            fails("H5Tclose", H5E_CLOSEERROR, "QVAD: Failed to close datatype"),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAD: Failed to close dataspace"),
            ignored("H5Sclose"),  // the exit: the dataset's dataspace
    };
}

TEST(FaultInjection, ReadBitfieldValue)
{
    kt::inject_each_failure<BitfieldScenario>({"QVADread_bitfield_value", kt::QVAD_FILE},
                                              bitfield_rows());
}

// ---------------------------------------------------------------------------
// Variable-length data: the copying functions reclaim what their reads
// allocated, and a reclaim that cannot be made or fails is a failure of the
// call. The elements are empty sequences, which HDF5 reads without
// allocating, so that a reclaim the shim fails loses no memory.

struct VlenCase {
    // The first three members are what the error record must show. The call receives the directory
    // with src.h5 and dst.h5, the open source file, and a reference to elements 1 to 3 of its /v.
    const char *function;
    const char *file;
    const char *message;
    std::function<herr_t(const kt::TempDir &, hid_t src, const kt::RegionRef &)> call;
};

// The index of the counted call `name` of the reclaim: the copy and the
// dataspace follow the variable-length query, the reclaim is the first one.
long vlen_step(const std::string &name)
{
    // Reads the list of calls that the shim recorded in the last run, so it must be used after a
    // successful run and before the next one starts.
    std::size_t n = kovix_fault_count();
    // Starts at 1 because a call is recognised by the one before it. H5Screate_simple also occurs
    // elsewhere in these functions, and the one wanted is the one right after H5Tcopy.
    for (std::size_t i = 1; i < n; ++i) {
        std::string at = kovix_fault_name(i), before = kovix_fault_name(i - 1);
        // For the sequence H5Tdetect_class, H5Tcopy, H5Screate_simple, H5Treclaim, the three steps
        // are found in that order. Two names are accepted for the reclaim because newer HDF5
        // releases have H5Treclaim in place of H5Dvlen_reclaim.
        if (name == "reclaim" ? (at == "H5Treclaim" || at == "H5Dvlen_reclaim")
                              : at == name && (before == "H5Tdetect_class" || before == "H5Tcopy"))
            return static_cast<long>(i);
    }
    // No match. The caller must not pass this on, since a negative index means that no call is
    // failed.
    return -1;
}

TEST(FaultInjection, ReclaimFailuresAreFailures)
{
    const char *QVAB_MSG = "QVAB: Failed to reclaim variable-length data";
    const char *QVAD_MSG = "QVAD: Failed to reclaim variable-length data";
    const VlenCase cases[] = {
        {"QVADcopy_region", kt::QVAD_FILE, QVAD_MSG,
         [](const kt::TempDir &dir, hid_t, const kt::RegionRef &) {
             // A one-dimensional block has one start and one end: elements 1 to 3, the same as
             // those of the reference.
             hsize_t corners[] = {1, 3};
             return QVADcopy_region(dir.path("src.h5").c_str(), "/v", corners,
                                    dir.path("dst.h5").c_str(), "/out", nullptr);
         }},
        {"QVABcopy_region", kt::QVAB_FILE, QVAB_MSG,
         [](const kt::TempDir &dir, hid_t src, const kt::RegionRef &ref) {
             return QVABcopy_region(src, ref, dir.path("dst.h5").c_str(), "/out", nullptr);
         }},
        {"QVABcopy_reference", kt::QVAB_FILE, QVAB_MSG,
         [](const kt::TempDir &dir, hid_t src, const kt::RegionRef &ref) {
             // Elements 0 to 2 of /v in the destination, three as in the source block.
             hsize_t into[] = {0, 2};
             kt::RegionRef made;
             return QVABcopy_reference(src, ref, dir.path("dst.h5").c_str(), "/v", into, made.out());
         }},
        {"QVABmake_dataset", kt::QVAB_FILE, QVAB_MSG,
         [](const kt::TempDir &, hid_t src, const kt::RegionRef &ref) {
             // The elements are read as variable-length integers, which is what makes this call
             // need a reclaim. The output goes into the source file, so that file has to be open
             // for writing.
             kt::H5Id type(H5Tvlen_create(H5T_NATIVE_INT));
             hid_t files[] = {src};
             return QVABmake_dataset(src, "/out", type, 1, files, ref);
         }},
    };
    for (const VlenCase &c : cases) {
        for (const char *step : {"H5Tcopy", "H5Screate_simple", "reclaim"}) {
            SCOPED_TRACE(std::string(c.function) + ", " + step + " failed");
            kt::H5Id type(H5Tvlen_create(H5T_NATIVE_INT));
            // Length 0 and a null pointer: an empty sequence for each of the six elements of /v.
            const std::vector<hvl_t> empty(6, hvl_t{0, nullptr});
            // The call on files of its own, with the counted call `fail_at`
            // failed (none when negative).
            auto run = [&](long fail_at) {
                // Each run has its own directory. In a shared one the second run would find the
                // /out left by the first and take another path through the function, so the index
                // found before would no longer fit.
                kt::TempDir dir;
                for (const char *name : {"src.h5", "dst.h5"}) {
                    kt::H5Id f = kt::create_file(dir.path(name));
                    kt::write_dataset(f, "/v", {6}, type, type, empty.data());
                }
                // Opened for writing because creating a region reference stores data in the file,
                // and because QVABmake_dataset writes its output here.
                kt::H5Id src = kt::open_file(dir.path("src.h5"), H5F_ACC_RDWR);
                kt::RegionRef ref = kt::block_ref(src, "/v", {{{1}, {3}}});
                // Counting starts after the files and the reference have been prepared and stops
                // before they are closed, so that the indexes cover the tested call alone and are
                // the same from one run to the next.
                kovix_fault_start(fail_at);
                kt::Outcome o = kt::run([&] { return c.call(dir, src, ref); });
                kovix_fault_stop();
                return o;
            };
            // The clean run proves that the call works on these files, and at the same time
            // records the calls that vlen_step() searches.
            ASSERT_TRUE(kt::Succeeded(run(-1)));
            long at = vlen_step(step);
            // Ends the test if the step does not occur; otherwise the run below would fail no call
            // and succeed.
            ASSERT_GE(at, 0) << "no such call";
            kt::Outcome failed = run(at);
            // All three steps must give the same error: a missing type copy or dataspace means
            // that the reclaim cannot be made, which is reported just like a reclaim that fails.
            EXPECT_TRUE(kt::FailedWith(failed, c.function, c.message, H5E_CANTFREE, c.file));
        }
    }
}

#ifdef KOVIX_FAULT_STUBS
// ---------------------------------------------------------------------------
// The Fortran binding's C stubs: each hands its call to the library, whose
// failures it reports as -1 without records of its own, so the library's
// rows hold for it unchanged.

class StubReadRegionScenario : public ReadRegionScenario {
public:
    using ReadRegionScenario::ReadRegionScenario;
    herr_t call() override
    {
        got.assign(12, -1);
        size_t_f count = 0;
        // The identifiers are copied into variables of the Fortran types, because the stub takes
        // their addresses.
        hid_t_f loc = file, type = H5T_NATIVE_INT;
        int_f result = QVABread_region_c(&loc, ref, &type, &count, got.data());
        // Stored in the inherited member, so that the inherited check_success() applies without
        // change.
        n = static_cast<size_t>(count);
        return result;
    }
};

class StubPathReadScenario : public PathReadScenario {
public:
    using PathReadScenario::PathReadScenario;
    herr_t call() override
    {
        got.assign(6, -1);
        // Fortran corners: each corner fastest dimension first, 1-based.
        hsize_t_f corners[] = {3, 2, 5, 3};
        // Fortran strings are padded with blanks and have no terminator. The lengths include the
        // padding, 6 for a path of 4 characters, so the call succeeds only if the stub cuts the
        // blanks off.
        std::string padded_name = name + "   ", padded_path = "/g/d  ";
        int_f name_len = static_cast<int_f>(padded_name.size()), path_len = 6, rank = 2;
        hid_t_f type = H5T_NATIVE_INT;
        return QVADread_region_c(padded_name.data(), padded_path.data(), &name_len, &path_len,
                                 corners, &rank, &type, got.data());
    }
};

class StubBitfieldScenario : public BitfieldScenario {
public:
    using BitfieldScenario::BitfieldScenario;
    herr_t call() override
    {
        got.assign(6, -1);
        // The C scenario's offsets 0 and 4 counted from 1, which must give the same six values.
        const int_f offsets[] = {1, 5}, lengths[] = {4, 4};  // 1-based bit positions
        hid_t_f d = dset, sp = space;
        int_f fields = 2;
        std::vector<int_f> values(6, -1);
        int_f result = QVADread_bitfield_value_c(&d, &fields, offsets, lengths, &sp, values.data());
        // Copied over after the call because int_f need not be int, and the inherited check
        // compares a vector of int.
        got.assign(values.begin(), values.end());
        return result;
    }
};

TEST(FaultInjection, FortranStubs)
{
    kt::inject_each_failure<StubReadRegionScenario>({"QVABread_region", kt::QVAB_FILE},
                                                    read_region_rows());
    kt::inject_each_failure<StubPathReadScenario>({"QVADread_region", kt::QVAD_FILE},
                                                  path_read_rows());
    kt::inject_each_failure<StubBitfieldScenario>({"QVADread_bitfield_value", kt::QVAD_FILE},
                                                  bitfield_rows());
}
#endif

#if H5_VERSION_GE(1, 12, 0)
// ---------------------------------------------------------------------------
// kovix_read_region2 and kovix_create_region_references2 (HDF5 1.12 and later)

const char *const REFS2_FILE = "src/kovix_refs2.cpp";

class ReadRegion2Scenario : public kt::Scenario {
public:
    explicit ReadRegion2Scenario(const kt::TempDir &dir)
    {
        file = kt::create_file(dir.path("f.h5"));
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g1/data", dims, values);
        kt::H5Id dset(H5Dopen2(file, "/g1/data", H5P_DEFAULT));
        kt::H5Id space(H5Dget_space(dset));
        hsize_t start[2] = {1, 2}, one[2] = {1, 1}, block[2] = {2, 3};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, block);
        H5Rcreate_region(file, "/g1/data", space, H5P_DEFAULT, &ref);
    }
    ~ReadRegion2Scenario() override { H5Rdestroy(&ref); }
    herr_t call() override
    {
        got.assign(6, -1);
        n = 0;
        return kovix_read_region2(file, &ref, H5T_NATIVE_INT, &n, got.data());
    }
    void check_success() override
    {
        EXPECT_EQ(n, 6u);
        EXPECT_EQ(got, kt::block_of(values, dims, {{1, 2}, {2, 4}}));
    }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
    H5R_ref_t ref{};
    size_t n = 0;
    std::vector<int> got;
};

const std::string UNSAFE_TYPE =
    "QVAB: References of HDF5 1.12 or later and of the older kinds do not convert into each other here";

// Taking the caller's reference: its kind, whether its file is looked up
// elsewhere (a failed query of a name tells nothing and is passed over),
// the copy. A call of many references asks about a stored name only the
// first time it meets it (`name_known` afterwards).
std::vector<Row> take_copy_rows(const std::string &which = "", bool name_known = false)
{
    std::vector<Row> rows = {
            fails("H5Rget_type", H5E_BADTYPE,
                  "QVAB: Not a region reference of HDF5 1.12 or later (null or of another kind)" +
                          which),
            ignored("H5Rget_file_name"),
    };
    if (!name_known) rows.push_back(ignored("H5Fget_name"));
    rows.push_back(fails("H5Rcopy", H5E_CANTCOPY, "QVAB: Failed to copy the reference" + which));
    return rows;
}

// The type of a reference's dataset, which must take the memory type
// soundly: a type that cannot be told is refused. `which` ends the messages.
std::vector<Row> sound_type_rows(const std::string &which = "")
{
    const std::string unsafe = UNSAFE_TYPE + which;
    return {
        fails("H5Dget_type", H5E_BADTYPE, unsafe),
        fails("H5Tget_class", H5E_BADTYPE, unsafe),
        fails("H5Tget_class", H5E_BADTYPE, unsafe),
    };
}

std::vector<Row> read_region2_rows()
{
    Rows rows;
    rows.add(take_copy_rows());
    rows.add(open_reference_rows(NEW_KIND));
    rows.add({fails("H5Sget_select_npoints", H5E_CANTGET,
                    "QVAB: Unable to retrieve number of elements in region")});
    rows.add(sound_type_rows());
    rows.add({fails("H5Screate_simple", H5E_CANTCREATE,
                    "QVAB: Unable to create dataspace for retrieving elements")});
    rows.add(checked_read_rows());
    rows.add({
        ignored("H5Sclose"),  // the exit: memory dataspace, region, dataset, type, copy
        ignored("H5Sclose"),
        ignored("H5Dclose"),
        ignored("H5Tclose"),
        ignored("H5Rdestroy"),
    });
    return rows;
}

TEST(FaultInjection, ReadRegion2)
{
    kt::inject_each_failure<ReadRegion2Scenario>({"kovix_read_region2", REFS2_FILE},
                                                 read_region2_rows());
}

#if KT_REFERENCE_DRIVER
// A reference into another file, read back from the file that holds it: its
// target is reopened through kovix's own driver, in an access list of the
// call's own (what the driver calls inside HDF5's open is part of that open).
class ReadRegion2OtherFileScenario : public kt::Scenario {
public:
    explicit ReadRegion2OtherFileScenario(const kt::TempDir &dir) : target(dir.path("t.h5"))
    {
        {
            kt::H5Id t = kt::create_file(target);
            kt::write_dataset(t, "/d", {4}, std::vector<int>{1, 2, 3, 4});
            kt::H5Id dset(H5Dopen2(t, "/d", H5P_DEFAULT));
            kt::H5Id space(H5Dget_space(dset));
            hsize_t start = 1, count = 1, block = 2;
            H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, &block);
            H5R_ref_t made{};
            H5Rcreate_region(t, "/d", space, H5P_DEFAULT, &made);
            kt::H5Id f = kt::create_file(dir.path("f.h5"));
            hsize_t one = 1;
            kt::H5Id refs_space(H5Screate_simple(1, &one, nullptr));
            kt::H5Id refs(H5Dcreate2(f, "/refs", H5T_STD_REF, refs_space, H5P_DEFAULT, H5P_DEFAULT,
                                     H5P_DEFAULT));
            H5Dwrite(refs, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, &made);
            H5Rdestroy(&made);
        }
        file = kt::open_file(dir.path("f.h5"), H5F_ACC_RDONLY);
        kt::H5Id refs(H5Dopen2(file, "/refs", H5P_DEFAULT));
        H5Dread(refs, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, &ref);
    }
    ~ReadRegion2OtherFileScenario() override { H5Rdestroy(&ref); }
    herr_t call() override
    {
        got.assign(2, -1);
        n = 0;
        return kovix_read_region2(file, &ref, H5T_NATIVE_INT, &n, got.data());
    }
    void check_success() override
    {
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(got, (std::vector<int>{2, 3}));
    }
    kt::Snapshot state() override { return kt::join(kt::snapshot(file), kt::snapshot_file(target)); }

    std::string target;
    kt::H5Id file;
    H5R_ref_t ref{};
    size_t n = 0;
    std::vector<int> got;
};

// The reopening's queries of names tell where to look; a failed one tells
// nothing and is passed over (the target is then reopened as HDF5 does, or
// from the working folder). Whether the program holds the target open for
// writing is a scan over every open file, not counted. The access list is
// the call's own.
// The reference access list through kovix's driver, made where a target
// is reopened through it.
std::vector<Row> driver_access_rows()
{
    return {
            fails("H5Pcreate", H5E_CANTCREATE, "QVAB: Failed to create the reference access list"),
            fails("H5Pset_driver", H5E_CANTSET,
                  "QVAB: Failed to set the file driver of the reference access list"),
    };
}

std::vector<Row> read_region2_other_file_rows()
{
    std::vector<Row> rows{
            fails("H5Rget_type", H5E_BADTYPE,
                  "QVAB: Not a region reference of HDF5 1.12 or later (null or of another kind)"),
            ignored("H5Rget_file_name"),
            ignored("H5Fget_name"),
            fails("H5Rcopy", H5E_CANTCOPY, "QVAB: Failed to copy the reference"),
    };
    for (const Row &r : driver_access_rows()) rows.push_back(r);
    std::vector<Row> rest = read_region2_rows();
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take_copy_rows().size()));
    rows.insert(rows.end(), rest.begin(), rest.end());
    rows.push_back(ignored("H5Pclose"));  // the access list, after the copy
    return rows;
}

TEST(FaultInjection, ReadRegion2OtherFile)
{
    kt::inject_each_failure<ReadRegion2OtherFileScenario>({"kovix_read_region2", REFS2_FILE},
                                                          read_region2_other_file_rows());
}

// The access list that kovix_read_region2 reopens that target through, as
// the C++ interface asks for it: the same decision and list, handed out.
class ReferenceAccessScenario : public ReadRegion2OtherFileScenario {
public:
    using ReadRegion2OtherFileScenario::ReadRegion2OtherFileScenario;
    herr_t call() override
    {
        rapl = H5I_INVALID_HID;
        herr_t r = kovix__reference_access(file, &ref, &rapl);
        through_own_driver = rapl > 0 && H5Pget_driver(rapl) != H5FD_SEC2;
        if (rapl > 0) H5Pclose(rapl);
        return r;
    }
    void check_success() override { EXPECT_TRUE(through_own_driver); }

    hid_t rapl = H5I_INVALID_HID;
    bool through_own_driver = false;
};

TEST(FaultInjection, ReferenceAccess)
{
    std::vector<Row> rows{
            fails("H5Rget_type", H5E_BADTYPE,
                  "QVAB: Not a reference of HDF5 1.12 or later (null or of another kind)"),
            ignored("H5Rget_file_name").outputs_differ(),  // then H5P_DEFAULT, as HDF5 reopens it
            ignored("H5Fget_name"),
    };
    for (const Row &r : driver_access_rows()) rows.push_back(r);
    kt::inject_each_failure<ReferenceAccessScenario>({"kovix__reference_access", REFS2_FILE}, rows);
}
#endif
class CreateRegionReferences2Scenario : public kt::Scenario {
public:
    explicit CreateRegionReferences2Scenario(const kt::TempDir &dir)
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/a", {6, 7}, kt::iota_values({6, 7}));
        kt::write_dataset(file, "/b", {5}, kt::iota_values({5}));
    }
    ~CreateRegionReferences2Scenario() override
    {
        for (auto &r : refs) H5Rdestroy(&r);
    }
    herr_t call() override
    {
        for (auto &r : refs) H5Rdestroy(&r);
        std::memset(refs, 0x5A, sizeof refs);
        const char *paths[] = {"/a", "/b"};
        const hsize_t corners[] = {1, 2, 3, 5, 1, 3};
        result = kovix_create_region_references2(file, 2, paths, corners, refs);
        return result;
    }
    void check_success() override
    {
        hsize_t bounds[4];
        kt::H5Id space(H5Ropen_region(&refs[0], H5P_DEFAULT, H5P_DEFAULT));
        EXPECT_EQ(H5Sget_select_hyper_nblocks(space), 1);
        H5Sget_select_bounds(space, bounds, bounds + 2);
        EXPECT_EQ(std::vector<hsize_t>(bounds, bounds + 4), (std::vector<hsize_t>{1, 2, 3, 5}));
    }
    kt::Snapshot state() override
    {
        // A failure leaves every slot zeroed.
        static const H5R_ref_t none{};
        kt::Snapshot s = kt::snapshot(file);
        bool zeroed = true;
        for (const auto &r : refs) zeroed = zeroed && std::memcmp(&r, &none, sizeof r) == 0;
        s["slots"] = result < 0 && !zeroed ? "left non-zero after a failure" : "";
        return s;
    }

    kt::H5Id file;
    H5R_ref_t refs[2]{};
    herr_t result = 0;
};

std::vector<Row> create_region_references2_rows()
{
    const char *create = "QVAB: Failed to create region reference to dataset";
    Rows rows;
    for (int path = 0; path < 2; ++path) {
        rows.add(select_block_rows());
        // The location's file is learnt once; each dataset's file is what
        // its hold learns, and it is held from then on.
        if (path == 0) rows.add({fails("H5Oget_info3", H5E_CANTCREATE, create)});
        rows.add({
            fails("H5Oget_info3", H5E_CANTCREATE, create),
            ignored("H5Iinc_ref"),
            fails("H5Rcreate_region", H5E_CANTCREATE, create),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        });
    }
    rows.add({ignored("H5Dclose"), ignored("H5Dclose")});  // the held datasets, let go at the exit
    return rows;
}

TEST(FaultInjection, CreateRegionReferences2)
{
    kt::inject_each_failure<CreateRegionReferences2Scenario>(
        {"kovix_create_region_references2", REFS2_FILE}, create_region_references2_rows());
}
class GetRegionInfo2Scenario : public ReadRegion2Scenario {
public:
    using ReadRegion2Scenario::ReadRegion2Scenario;
    herr_t call() override
    {
        len = sizeof path;
        type = -1;
        herr_t r = kovix_get_region_info2(file, &ref, &len, path, &rank, &type, &sel, &n, blocks);
        if (type >= 0) H5Tclose(type);
        return r;
    }
    void check_success() override
    {
        EXPECT_STREQ(path, "/g1/data");
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(std::vector<hsize_t>(blocks, blocks + 4), (std::vector<hsize_t>{1, 2, 2, 4}));
    }
    char path[32] = "";
    size_t len = 0;
    int rank = -1;
    hid_t type = -1;
    H5S_sel_type sel = H5S_SEL_ERROR;
    hsize_t blocks[4] = {};
};

std::vector<Row> get_region_info2_rows()
{
    const char *name = "QVAB: Failed to find the name associated with the region reference";
    Rows rows;
    rows.add(take_copy_rows());
    rows.add({
            fails("H5Ropen_region", H5E_NOTFOUND, "QVAB: Failed to open region referenced"),
            fails("H5Ropen_object", H5E_NOTFOUND,
                  "QVAB: Failed to open the dataset associated to region reference"),
            fails("H5Sget_select_type", H5E_BADSELECT, "QVAB: Failed to find selection type"),
            // Without the bounding box the one block is HDF5's first block.
            ignored("H5Sget_simple_extent_ndims"),
            ignored("H5Sget_select_npoints"),
            ignored("H5Sget_select_bounds"),
            fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
                  "QVAB: Failed to find extents of dataset"),
            fails("H5Dget_type", H5E_CANTGET, "QVAB: Failed to find the data type"),
            fails("H5Rget_obj_name", H5E_CANTGET, name),
            fails("H5Rget_obj_name", H5E_CANTGET, name),
            ignored("H5Sclose"),  // the exit: region, dataset, copy
            ignored("H5Dclose"),
            ignored("H5Rdestroy"),
    });
    return rows;
}

TEST(FaultInjection, GetRegionInfo2)
{
    kt::inject_each_failure<GetRegionInfo2Scenario>({"kovix_get_region_info2", REFS2_FILE},
                                                    get_region_info2_rows());
}

class ReadRegions2Scenario : public ReadRegion2Scenario {
public:
    using ReadRegion2Scenario::ReadRegion2Scenario;
    herr_t call() override
    {
        got.assign(12, -1);
        counts.assign(2, 0);
        const H5R_ref_t two[2] = {ref, ref};
        return kovix_read_regions2(file, 2, two, H5T_NATIVE_INT, counts.data(), got.size(),
                                   got.data());
    }
    void check_success() override
    {
        std::vector<int> want = kt::block_of(values, dims, {{1, 2}, {2, 4}});
        want.insert(want.end(), want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(counts, (std::vector<size_t>{6, 6}));
    }
    std::vector<size_t> counts;
};

// The steps of kovix_read_regions, with each reference's copy taken and
// destroyed, and its type checked before the read.
std::vector<Row> read_regions2_rows()
{
    Rows rows;
    const char *mem = "QVAB: Unable to create dataspace for retrieving elements";
    rows.add({alloc(QVAB_ALLOC), alloc(QVAB_ALLOC)});  // the sizes, the datasets kept open
    for (int i = 0; i < 2; ++i) {  // the count pass
        rows.add(take_copy_rows(at_reference(i), i > 0));
        // The dataset is held the first time it is met (a failure there
        // only costs the sharing); the second reference is found equal.
        if (i == 0)
            rows.add({ignored("H5Ropen_object"), ignored(kt::compat::object_info_call),
                      ignored("H5Iinc_ref"), ignored("H5Dclose")});
        else
            rows.add({ignored("H5Requal")});
        rows.add(count_region_rows(NEW_KIND, at_reference(i)));
        rows.add({ignored("H5Rdestroy")});
    }
    rows.add({fails("H5Tget_size", H5E_BADTYPE, "QVAB: Unable to find the size of the memory datatype"),
              fails("H5Screate_simple", H5E_CANTCREATE, mem)});
    for (int i = 0; i < 2; ++i) {  // the read pass
        const std::string which = at_reference(i);
        rows.add(take_copy_rows(which, true));
        rows.add(open_reference_rows(NEW_KIND, which));
        rows.add(sound_type_rows(which));
        rows.add({
                fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype" + which),
                fails("H5Sset_extent_simple", H5E_CANTCREATE, mem + which),
        });
        rows.add(checked_read_rows(which));
        rows.add({
                fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace" + which),
                ignored("H5Rdestroy"),
        });
    }
    rows.add(read_regions_exit_rows(2));
    rows.add({ignored("H5Dclose")});  // the held dataset, let go at the exit
    return rows;
}

TEST(FaultInjection, ReadRegions2)
{
    kt::inject_each_failure<ReadRegions2Scenario>({"kovix_read_regions2", REFS2_FILE},
                                                  read_regions2_rows());
}
class RefToAll2Scenario : public RefToAllScenario {
public:
    using RefToAllScenario::RefToAllScenario;
    herr_t call() override
    {
        return kovix_create_ref_to_all2(file, "/g", "/out/r/refs", H5_INDEX_NAME, H5_ITER_INC, kind);
    }
    void check_success() override
    {
        EXPECT_EQ(kt::dataset_dims(file, "/out/r/refs"),
                  (std::vector<hsize_t>{kind == H5R_DATASET_REGION2 ? 3u : 4u}));
    }
};

TEST(FaultInjection, CreateRefToAll2)
{
    inject_for_both_kinds<RefToAll2Scenario>({"kovix_create_ref_to_all2", REFS2_FILE},
                                             H5R_DATASET_REGION2, H5R_OBJECT2);
}
// /old holds two old region references, /new the same two of HDF5 1.12's kind.
class Convert2Scenario : public kt::Scenario {
public:
    Convert2Scenario(const kt::TempDir &dir, bool to_new) : to_new(to_new)
    {
        file = kt::create_file(dir.path("f.h5"));
        kt::write_dataset(file, "/d", {4, 5}, kt::iota_values({4, 5}));
        kt::RegionRef old[2] = {kt::block_ref(file, "/d", {{{0, 1}, {1, 2}}}),
                                kt::block_ref(file, "/d", {{{3, 0}, {3, 4}}})};
        hsize_t two = 2;
        kt::H5Id space(H5Screate_simple(1, &two, nullptr));
        kt::H5Id o(H5Dcreate2(file, "/old", H5T_STD_REF_DSETREG, space, H5P_DEFAULT, H5P_DEFAULT,
                              H5P_DEFAULT));
        H5Dwrite(o, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, old);
        H5R_ref_t fresh[2];
        kt::H5Id n(H5Dcreate2(file, "/new", H5T_STD_REF, space, H5P_DEFAULT, H5P_DEFAULT,
                              H5P_DEFAULT));
        H5Dread(o, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, fresh);
        H5Dwrite(n, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, fresh);
        for (auto &r : fresh) H5Rdestroy(&r);
    }
    herr_t call() override
    {
        return to_new ? kovix_convert_references(file, "/old", "/out/r/refs", H5T_STD_REF)
                      : kovix_convert_references(file, "/new", "/out/r/refs", H5T_STD_REF_DSETREG);
    }
    void check_success() override
    {
        EXPECT_EQ(kt::dataset_dims(file, "/out/r/refs"), (std::vector<hsize_t>{2}));
    }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file;
    bool to_new;
};

std::vector<Row> convert2_rows(bool to_new)
{
    const char *kinds = "QVAB: Only references of HDF5 1.12 or later into an older kind, or back, are converted";
    const char *extents = "QVAB: Failed to find extents of dataspace";
    const char *create = "QVAB: Unable to create dataset";
    Rows rows;
    rows.add({
        fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAB: Failed to open dataset for given path"),
        fails("H5Dget_type", H5E_CANTGET, "QVAB: Failed to find the data type"),
    });
    // The kinds of source and destination: a failed comparison is a type
    // that does not match, which matters only where it would have matched.
    if (to_new)
        rows.add({ignored("H5Tequal"), fails("H5Tequal", H5E_BADTYPE, kinds),
                  fails("H5Tequal", H5E_BADTYPE, kinds)});
    else
        rows.add({fails("H5Tequal", H5E_BADTYPE, kinds), ignored("H5Tequal"),
                  fails("H5Tequal", H5E_BADTYPE, kinds)});
    // The file must be writable; a failed probe of the destination leaves
    // that to the creation.
    rows.add(open_for_writing_rows(create));
    rows.add({
        ignored("H5Lexists"),
        fails("H5Dget_space", H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path"),
        fails("H5Sget_simple_extent_dims", H5E_NOTFOUND, extents),
        fails("H5Sget_simple_extent_npoints", H5E_NOTFOUND, extents),
        fails("H5Sset_extent_simple", H5E_NOTFOUND, extents),
        alloc(QVAB_ALLOC),
        alloc(QVAB_ALLOC),
        fails("H5Dread", H5E_READERROR, "QVAB: Unable to retrieve elements"),
    });
    // To the old kind every reference is checked before the first is made.
    for (int i = 0; !to_new && i < 2; ++i) {
        std::string other =
            "QVAB: Reference into another file; an older kind names objects of its own file only" +
            at_reference(i);
        rows.add({
            fails("H5Rget_type", H5E_BADTYPE,
                  "QVAB: Null reference, or of another kind than the destination's" + at_reference(i)),
            fails("H5Rget_file_name", H5E_CANTCREATE, other),
            fails("H5Fget_name", H5E_CANTCREATE, other),
        });
    }
    for (int i = 0; i < 2; ++i) {
        rows.add(open_reference_rows(to_new ? OLD_KIND : NEW_KIND, at_reference(i)));
        rows.add({
            fails(to_new ? "H5Rcreate_region" : "H5Rcreate", H5E_CANTCREATE,
                  "QVAB: Failed to create reference" + at_reference(i)),
            fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
            fails("H5Oclose", H5E_CLOSEERROR, "QVAB: Failed to close object"),
        });
    }
    parent_group_rows(rows, "QVAB", {"/out", "/out/r"}).add({
        ignored("H5Pclose"),
        fails("H5Dcreate2", H5E_CANTCREATE, create),
    });
    rows.survive({"/out", "/out/r", "/out/r/refs"}).add({
        fails("H5Dwrite", H5E_WRITEERROR, "QVAB: Failed to write references"),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Tclose", H5E_CLOSEERROR, "QVAB: Failed to close datatype"),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        ignored("H5Rdestroy"),
        ignored("H5Rdestroy"),
    });
    return rows;
}

TEST(FaultInjection, ConvertReferences)
{
    for (bool to_new : {true, false}) {
        SCOPED_TRACE(to_new ? "to the new kind" : "to the old kind");
        kt::inject_each_failure<Convert2Scenario>({"kovix_convert_references", REFS2_FILE},
                                                  convert2_rows(to_new), to_new);
    }
}
// The copy scenarios with block a's reference of HDF5 1.12's kind.
class CopyRegion2Scenario : public CopyScenario {
public:
    CopyRegion2Scenario(const kt::TempDir &dir, bool existing) : CopyScenario(dir, existing)
    {
        kt::H5Id dset(H5Dopen2(src.file, "/src/a", H5P_DEFAULT));
        kt::H5Id space(H5Dget_space(dset));
        hsize_t start[2] = {1, 2}, one[2] = {1, 1}, block[2] = {2, 3};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, block);
        H5Rcreate_region(src.file, "/src/a", space, H5P_DEFAULT, &ref);
    }
    ~CopyRegion2Scenario() override { H5Rdestroy(&ref); }
    herr_t call() override
    {
        return kovix_copy_region2(src.file, &ref, dst_name.c_str(),
                                  existing ? "/d" : "/g1/g2/data", existing ? corners : nullptr);
    }
    void check_success() override
    {
        kt::H5Id dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(dst, existing ? "/d" : "/g1/g2/data"),
                  expected_destination());
    }
    H5R_ref_t ref{};
};

// The calls of an internal kovix_read_region2, as inner_read_region().
std::vector<Row> inner_read_region2()
{
    return as_inner(read_region2_rows(), "kovix_read_region2", REFS2_FILE);
}

// The first block of a region: without the bounding box, HDF5's first block.
std::vector<Row> first_block2_rows()
{
    return {
        fails("H5Sget_select_type", H5E_CANTSELECT, "QVAB: Failed to find list of hyperslab blocks"),
        ignored("H5Sget_select_npoints"),
        ignored("H5Sget_select_bounds"),
    };
}

// The staging of a copy, with the native type checked to convert soundly
// (it is not H5T_STD_REF either way) before it sizes the buffer.
std::vector<Row> staging2_rows()
{
    std::vector<Row> rows = staging_rows("QVAB");
    rows.insert(rows.begin() + 2,
                {ignored("H5Tequal"), fails("H5Tget_class", H5E_BADTYPE, UNSAFE_TYPE)});
    return rows;
}

std::vector<Row> copy_region2_rows(bool existing)
{
    Rows rows;
    rows.add(take_copy_rows());
    rows.add(open_reference_rows(NEW_KIND));
    rows.add({
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
              "QVAB: Failed to find extents of dataspace"),
        alloc(QVAB_ALLOC),
    });
    rows.add(first_block2_rows());
    rows.add({fails("H5Sget_select_npoints", H5E_BADSELECT,
                    "QVAB: Source region holds more than one hyperslab block")});
    rows.add(staging2_rows());
    rows.add(inner_read_region2());
    rows.add(vl_queries());
    rows.add({
        fails("H5Sclose", H5E_CLOSEERROR, "QVAB: Failed to close dataspace"),
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        ignored("H5Rdestroy"),
        fails("H5Fopen", H5E_CANTOPENFILE, "QVAB: Failed to open file"),
    });
    // Whether the source holds references, which another file cannot take.
    Row references = fails("H5Tdetect_class", H5E_CANTCREATE, "QVAB: Unable to create dataset");
    if (!existing) {
        rows.add({ignored("H5Dopen2"), references});
        new_destination_rows(rows, "QVAB");
    } else {
        rows.add({
            fails("H5Dopen2", H5E_CANTOPENOBJ, "QVAB: Failed to create destination dataset"),
            references,
        });
        // The destination's type must take the memory type soundly.
        rows.add(sound_type_rows());
        existing_destination_rows(rows);
    }
    rows.add(copy_exit_rows());
    if (existing) rows.add({ignored("H5Tclose")});  // the exit: the destination's type
    return rows;
}

TEST(FaultInjection, CopyRegion2)
{
    inject_for_both_destinations<CopyRegion2Scenario>({"kovix_copy_region2", REFS2_FILE},
                                                      copy_region2_rows);
}
class CopyReference2Scenario : public CopyRegion2Scenario {
public:
    explicit CopyReference2Scenario(const kt::TempDir &dir) : CopyRegion2Scenario(dir, true) {}
    // The reference handed out holds the destination file open: it is
    // looked at and destroyed here, and a failure must leave it zeroed.
    herr_t call() override
    {
        static const H5R_ref_t none{};
        H5R_ref_t new_ref;
        std::memset(&new_ref, 0x5A, sizeof new_ref);
        herr_t result = kovix_copy_reference2(src.file, &ref, dst_name.c_str(), "/d", corners,
                                              &new_ref);
        zeroed = std::memcmp(&new_ref, &none, sizeof none) == 0;
        blocks = -1;
        if (result >= 0) {
            hid_t space = H5Ropen_region(&new_ref, H5P_DEFAULT, H5P_DEFAULT);
            blocks = H5Sget_select_hyper_nblocks(space);
            H5Sclose(space);
            H5Rdestroy(&new_ref);
        }
        return result;
    }
    void check_success() override
    {
        kt::H5Id dst = kt::open_file(dst_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::read_dataset<int>(dst, "/d"), expected_destination());
        EXPECT_EQ(blocks, 1);
    }
    kt::Snapshot state() override
    {
        kt::Snapshot s = CopyRegion2Scenario::state();
        s["new_ref"] = blocks < 0 && !zeroed ? "left non-zero after a failure" : "";
        return s;
    }
    bool zeroed = true;
    hssize_t blocks = 0;
};

std::vector<Row> copy_reference2_rows()
{
    const char *reference = "QVAB: Failed to create region reference to dataset";
    Rows rows;
    rows.add(take_copy_rows());
    rows.add(open_reference_rows(NEW_KIND));
    rows.add({
        fails("H5Sget_select_type", H5E_BADSELECT, "QVAB: Failed to find selection type"),
        fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace"),
        alloc(QVAB_ALLOC),
        alloc(QVAB_ALLOC),
    });
    rows.add(first_block2_rows());
    rows.add(staging2_rows());
    rows.add(staged_read_rows());
    rows.add({ignored("H5Rdestroy")});
    rows.add(reference_destination_rows());
    rows.add(sound_type_rows());
    rows.add(reference_write_rows());
    // The block is written; the reference made after it is destroyed by
    // any later failure, leaving new_ref zeroed.
    rows.survive({"dst:/d"}).add({
        fails("H5Sselect_hyperslab", H5E_CANTCREATE, reference),
        fails("H5Rcreate_region", H5E_CANTCREATE, reference),
    });
    rows.add(reference_exit_rows());
    rows.add({ignored("H5Tclose")});  // the exit: the destination's type
    return rows;
}

TEST(FaultInjection, CopyReference2)
{
    kt::inject_each_failure<CopyReference2Scenario>({"kovix_copy_reference2", REFS2_FILE},
                                                    copy_reference2_rows());
}
// Blocks a and b of SourceFile gathered into /out/g/m of the source file.
class MakeDataset2Scenario : public kt::Scenario {
public:
    explicit MakeDataset2Scenario(const kt::TempDir &dir) : src(dir.path("src.h5"))
    {
        const char *paths[] = {"/src/a", "/src/b"};
        const kt::Block *blocks[] = {&src.block_a, &src.block_b};
        for (int i = 0; i < 2; ++i) {
            kt::H5Id dset(H5Dopen2(src.file, paths[i], H5P_DEFAULT));
            kt::H5Id space(H5Dget_space(dset));
            hsize_t block[2] = {blocks[i]->end[0] - blocks[i]->start[0] + 1,
                                blocks[i]->end[1] - blocks[i]->start[1] + 1};
            hsize_t one[2] = {1, 1};
            H5Sselect_hyperslab(space, H5S_SELECT_SET, blocks[i]->start.data(), nullptr, one, block);
            H5Rcreate_region(src.file, paths[i], space, H5P_DEFAULT, &refs[i]);
        }
    }
    ~MakeDataset2Scenario() override
    {
        for (auto &r : refs) H5Rdestroy(&r);
    }
    herr_t call() override
    {
        return kovix_make_dataset2(src.file, "/out/g/m", H5T_NATIVE_INT, 2, nullptr, refs);
    }
    void check_success() override
    {
        std::vector<int> want = kt::block_of(src.a_values, src.a_dims, src.block_a);
        std::vector<int> b = kt::block_of(src.b_values, src.b_dims, src.block_b);
        want.insert(want.end(), b.begin(), b.end());
        EXPECT_EQ(kt::read_dataset<int>(src.file, "/out/g/m"), want);
    }
    kt::Snapshot state() override { return kt::snapshot(src.file); }

    SourceFile src;
    H5R_ref_t refs[2]{};
};

std::vector<Row> make_dataset2_rows()
{
    const char *dataspace = "QVAB: Failed to close dataspace";
    const char *select = "QVAB: Failed to select hyperslab";
    const char *create = "QVAB: Unable to create dataset";
    const char *blocks = "QVAB: Failed to find list of hyperslab blocks";
    auto at = [](const char *message, int j) {
        return std::string(message) + " (reference " + std::to_string(j) + ")";
    };
    // Pass A holds each dataset it opens (the two references name two
    // datasets), and pass C finds them held; a failed hold only costs the
    // later opens their sharing (pass C then holds them).
    // Both references name one file, asked about once.
    auto open = [&](Rows &rows, int j, bool hold) {
        rows.add(take_copy_rows(" (reference " + std::to_string(j) + ")", !hold || j > 0));
        rows.add({fails("H5Ropen_object", H5E_NOTFOUND, at("QVAB: Failed to open object referenced", j))});
        if (hold) rows.add({ignored(kt::compat::object_info_call), ignored("H5Iinc_ref")});
        rows.add({fails("H5Ropen_region", H5E_CANTGET, at("QVAB: Retrieving dataspace referenced failed", j))});
    };
    auto first_block = [&](Rows &rows) {
        rows.add({
            fails("H5Sget_select_type", H5E_CANTSELECT, blocks),
            ignored("H5Sget_select_npoints"),  // HDF5's first block instead of the bounding box
            ignored("H5Sget_select_bounds"),
        });
    };
    auto close_region = [&](Rows &rows) {
        rows.add({
            fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
            fails("H5Sclose", H5E_CLOSEERROR, dataspace),
            ignored("H5Rdestroy"),
        });
    };
    Rows rows;
    rows.add({fails("H5Tget_class", H5E_BADTYPE, UNSAFE_TYPE), ignored("H5Tequal")});
    for (int j = 0; j < 2; ++j) {  // pass A: the extent
        open(rows, j, true);
        rows.add({fails("H5Sget_simple_extent_ndims", H5E_NOTFOUND,
                        "QVAB: Failed to find extents of dataspace")});
        if (j == 0) rows.add({alloc(QVAB_ALLOC)});
        rows.add({alloc(QVAB_ALLOC)});
        first_block(rows);
        close_region(rows);
    }
    rows.add({
        fails("H5Screate_simple", H5E_CANTCREATE, "QVAB: Unable to create dataspace"),
        ignored("H5Dopen2"),  // the probe fails: the destination is created
    });
    parent_group_rows(rows, "QVAB", {"/out", "/out/g"}).add({
        ignored("H5Pclose"),
        fails("H5Dcreate2", H5E_CANTCREATE, create),
    });
    rows.survive({"/out", "/out/g", "/out/g/m"}).add({
        fails("H5Sget_simple_extent_ndims", H5E_CANTSELECT, select),
        alloc(QVAB_ALLOC),
    });
    for (int j = 0; j < 2; ++j) {  // pass C: the data
        open(rows, j, false);
        rows.add({alloc(QVAB_ALLOC), alloc(QVAB_ALLOC)});
        first_block(rows);
        rows.add({
            fails("H5Sget_select_npoints", H5E_CANTALLOC, QVAB_ALLOC),
            fails("H5Tget_size", H5E_CANTALLOC, QVAB_ALLOC),
            alloc(QVAB_ALLOC),
        });
        rows.add(inner_read_region2());
        rows.add({
            vl_query(),
            vl_query(),
            // The memory dataspace is not tested; the write finds it missing.
            fails("H5Screate_simple", H5E_CANTCREATE, create),
            fails("H5Sselect_hyperslab", H5E_CANTSELECT, select),
            fails("H5Dwrite", H5E_CANTCREATE, create),
        });
        close_region(rows);
        rows.add({fails("H5Sclose", H5E_CLOSEERROR, dataspace)});
    }
    rows.add({
        fails("H5Dclose", H5E_CLOSEERROR, "QVAB: Failed to close dataset"),
        fails("H5Sclose", H5E_CLOSEERROR, dataspace),
        ignored("H5Dclose"),  // the held datasets, let go at the exit
        ignored("H5Dclose"),
    });
    return rows;
}

TEST(FaultInjection, MakeDataset2)
{
    kt::inject_each_failure<MakeDataset2Scenario>({"kovix_make_dataset2", REFS2_FILE},
                                                  make_dataset2_rows());
}
#endif

}  // namespace
