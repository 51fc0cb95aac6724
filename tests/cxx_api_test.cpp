// kovix.hpp: every operation against the C function it wraps, on the same
// fixtures; the exception's content for failures of both families; what
// the interface prints; and that nothing stays open after a throw.
#include "kovix.hpp"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

kovix::region_ref from(const kt::RegionRef &r) { return kovix::region_ref(r.bytes); }

// Restores the printing setting that a test changes.
struct PrintingScope {
    explicit PrintingScope(bool on) : saved(kovix::set_error_printing(on)) {}
    ~PrintingScope() { kovix::set_error_printing(saved); }
    bool saved;
};

// `f` throws a kovix::error for `function` whose own record carries this
// message, minor error and file, prints nothing (the default), and leaves
// no identifier open that was not open before.
template <class F>
testing::AssertionResult Throws(F &&f, const std::string &function, const std::string &message,
                                hid_t minor, const std::string &file)
{
    kt::IdSnapshot before;
    std::string printed;
    try {
        kt::StderrCapture capture;
        try {
            f();
        } catch (...) {
            printed = capture.text();
            throw;
        }
        return testing::AssertionFailure() << "no exception";
    } catch (const kovix::error &e) {
        const kovix::record *r = e.failure();
        if (!r) return testing::AssertionFailure() << "no record: " << e.what();
        if (e.function() != function || r->function != function || r->message != message ||
            r->minor != kt::minor_text(minor) || r->file != file || r->library != "HDF5:HL" ||
            r->version != "1.8.14" || r->major != "Failure in High-Level API" || r->line == 0 ||
            e.message() != message || e.minor() != r->minor)
            return testing::AssertionFailure()
                   << "error {" << e.function() << ": " << r->library << " " << r->version << ", "
                   << r->file << ":" << r->line << ", " << r->function << ", " << r->message
                   << ", " << r->minor << "}";
        std::string what = e.what();
        if (what.find(function) != 0 || what.find(message) == std::string::npos)
            return testing::AssertionFailure() << "what(): " << what;
        if (!printed.empty()) return testing::AssertionFailure() << "printed:\n" << printed;
        if (long left = kt::IdSnapshot().opened_since(before))
            return testing::AssertionFailure() << left << " identifiers left open";
        return testing::AssertionSuccess();
    } catch (const std::exception &e) {
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
}

// Whether `f` throws E, leaving no identifier open.
template <class E, class F>
testing::AssertionResult Refuses(F &&f)
{
    kt::IdSnapshot before;
    try {
        f();
    } catch (const E &) {
        if (long left = kt::IdSnapshot().opened_since(before))
            return testing::AssertionFailure() << left << " identifiers left open";
        return testing::AssertionSuccess();
    } catch (const std::exception &e) {
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
    return testing::AssertionFailure() << "no exception";
}

class Cxx : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(name);
        kt::write_dataset(file, "/g1/data", dims, values);
        kt::write_dataset(file, "/g1/cube", cube_dims, cube);
    }

    // The elements the C function reads for `ref`, converted to T.
    template <class T>
    std::vector<T> c_read(const kt::RegionRef &ref)
    {
        size_t n = 0;
        EXPECT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABread_region(file, ref, kt::native_type<T>(), &n, nullptr);
        })));
        std::vector<T> out(n);
        EXPECT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABread_region(file, ref, kt::native_type<T>(), nullptr, out.data());
        })));
        return out;
    }

    kt::TempDir dir;
    std::string name = dir.path("f.h5");
    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values = kt::iota_values(dims);
    std::vector<hsize_t> cube_dims{2, 3, 4};
    std::vector<int> cube = kt::iota_values(cube_dims, 100);
};

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

TEST_F(Cxx, RegionRefIsAComparableHashableTwelveByteValue)
{
    static_assert(sizeof(kovix::region_ref) == 12);
    static_assert(std::is_trivially_copyable_v<kovix::region_ref>);
    kt::RegionRef a = kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 1}}});
    kt::RegionRef b = kt::block_ref(file, "/g1/data", {{{2, 2}, {3, 3}}});
    kovix::region_ref ra = from(a), rb = from(b), copy = ra;
    EXPECT_EQ(std::memcmp(ra.get(), a.raw(), 12), 0);
    EXPECT_EQ(copy, ra);
    EXPECT_NE(ra, rb);
    EXPECT_NE(ra, kovix::region_ref());
    EXPECT_TRUE((ra < rb) != (rb < ra));
    EXPECT_EQ(ra < rb, std::memcmp(a.raw(), b.raw(), 12) < 0);
    EXPECT_TRUE(ra <= copy && ra >= copy && !(ra > copy));

    std::unordered_set<kovix::region_ref> hashed{ra, rb, copy};
    std::set<kovix::region_ref> ordered{ra, rb, copy};
    std::unordered_map<kovix::region_ref, std::string> names{{ra, "a"}, {rb, "b"}};
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(names.at(copy), "a");

    // A stored copy still reads the region.
    EXPECT_EQ(kovix::read_region<int>(file, *ordered.find(rb)), c_read<int>(b));
}

TEST(CxxHandle, ClosesOnceMovesAndReleases)
{
    static_assert(!std::is_copy_constructible_v<kovix::handle>);
    static_assert(!std::is_copy_assignable_v<kovix::handle>);
    static_assert(std::is_nothrow_move_constructible_v<kovix::handle>);

    hid_t raw = H5Tcopy(H5T_NATIVE_INT);
    H5Iinc_ref(raw);  // a second reference, to see that only one is given back
    {
        kovix::handle a(raw);
        kovix::handle b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(a.get(), H5I_INVALID_HID);
        kovix::handle c;
        c = std::move(b);
        c = std::move(c);
        EXPECT_TRUE(c);
        EXPECT_EQ(static_cast<hid_t>(c), raw);
        EXPECT_EQ(H5Iget_ref(raw), 2);
    }
    EXPECT_EQ(H5Iget_ref(raw), 1);

    kovix::handle d(raw);
    EXPECT_EQ(d.release(), raw);
    d.reset();
    EXPECT_EQ(H5Iget_ref(raw), 1);
    d.reset(raw);
    kovix::handle e(H5Tcopy(H5T_NATIVE_INT));
    hid_t other = e.get();
    e = std::move(d);  // closes what e held
    EXPECT_LE(H5Iis_valid(other), 0);
    EXPECT_EQ(e.get(), raw);
    e.reset();
    EXPECT_LE(H5Iis_valid(raw), 0);
}

// ---------------------------------------------------------------------------
// Reading a referenced region
// ---------------------------------------------------------------------------

TEST_F(Cxx, ReadRegionMatchesTheCFunction)
{
    std::vector<kt::RegionRef> refs{
        kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 2}}, {{3, 4}, {4, 6}}}),
        kt::points_ref(file, "/g1/data", {{5, 6}, {0, 0}, {2, 3}}),
        kt::all_ref(file, "/g1/data"),
        kt::block_ref(file, "/g1/cube", {{{0, 1, 1}, {1, 2, 2}}}),
    };
    for (const kt::RegionRef &ref : refs) {
        std::vector<int> want = c_read<int>(ref);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(kovix::read_region<int>(file, from(ref)), want);
        EXPECT_EQ(kovix::region_elements(file, from(ref)), want.size());
        EXPECT_EQ(kovix::read_region<double>(file, from(ref)), c_read<double>(ref));
        EXPECT_EQ(kovix::read_region<std::int8_t>(file, from(ref)), c_read<std::int8_t>(ref));
        EXPECT_EQ(kovix::read_region<std::uint64_t>(file, from(ref)), c_read<std::uint64_t>(ref));

        std::vector<std::byte> bytes = kovix::read_region(file, from(ref), H5T_NATIVE_SHORT);
        std::vector<std::int16_t> shorts = c_read<std::int16_t>(ref);
        ASSERT_EQ(bytes.size(), shorts.size() * sizeof(std::int16_t));
        EXPECT_EQ(std::memcmp(bytes.data(), shorts.data(), bytes.size()), 0);
    }
    // The first reference against the fixture itself.
    std::vector<int> want = kt::block_of(values, dims, {{0, 0}, {1, 2}});
    std::vector<int> second = kt::block_of(values, dims, {{3, 4}, {4, 6}});
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(kovix::read_region<int>(file, from(refs[0])), want);
}

TEST_F(Cxx, EmptyRegionReadsNothing)
{
    kovix::region_ref none = from(kt::none_ref(file, "/g1/data"));
    EXPECT_TRUE(kovix::read_region<int>(file, none).empty());
    EXPECT_TRUE(kovix::read_region(file, none, H5T_NATIVE_INT).empty());
    EXPECT_EQ(kovix::region_elements(file, none), 0u);
    EXPECT_NO_THROW(kovix::check_region(file, none));
}

TEST_F(Cxx, ReadRegionFailures)
{
    kovix::region_ref zero;
    EXPECT_TRUE(Throws([&] { kovix::read_region<int>(file, zero); }, "QVABread_region",
                       "QVAB: Failed to open object referenced", H5E_NOTFOUND, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::check_region(file, zero); }, "QVABread_region",
                       "QVAB: Failed to open object referenced", H5E_NOTFOUND, kt::QVAB_FILE));

    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 1}}}));
    kt::H5Id str(H5Tcopy(H5T_C_S1));
    H5Tset_size(str, 4);
    EXPECT_TRUE(Throws([&] { kovix::read_region(file, ref, str); }, "QVABread_region",
                       "QVAB: Unable to retrieve elements", H5E_READERROR, kt::QVAB_FILE));
    // No datatype at all: the C function refuses it, nothing is written.
    EXPECT_TRUE(Throws([&] { kovix::read_region(file, ref, H5I_INVALID_HID); }, "QVABread_region",
                       "QVAB: Unable to retrieve elements", H5E_READERROR, kt::QVAB_FILE));
}

// ---------------------------------------------------------------------------
// The error and what is printed
// ---------------------------------------------------------------------------

// The exception holds exactly the records that the C function prints, and
// the C function's promises (empty default stack, the caller's printer)
// still hold after the throw.
TEST_F(Cxx, ErrorCarriesTheRecordsTheCFunctionPrints)
{
    kt::RegionRef bad;
    kt::Outcome c = kt::run([&] { return QVABread_region(file, bad, H5T_NATIVE_INT, nullptr, nullptr); });
    std::vector<kt::Stack> stacks = kt::parse_stacks(c.printed);
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_GE(stacks[0].size(), 2u);  // HDF5's own records and kovix's

    H5E_auto2_t func_before = nullptr;
    void *data_before = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func_before, &data_before);
    std::FILE *stream_before = stderr;
    try {
        kovix::check_region(file, from(bad));
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        ASSERT_EQ(e.records().size(), stacks[0].size());
        for (std::size_t i = 0; i < stacks[0].size(); ++i) {
            const kovix::record &got = e.records()[i];
            const kt::Record &want = stacks[0][i];
            EXPECT_EQ(got.library + " (" + got.version + ")", want.library);
            EXPECT_EQ(got.file, want.file);
            EXPECT_EQ(got.line, want.line);
            EXPECT_EQ(got.function, want.function);
            EXPECT_EQ(got.message, want.message);
            EXPECT_EQ(got.major, want.major);
            EXPECT_EQ(got.minor, want.minor);
            EXPECT_EQ(got.stack, 0u);
        }
        // kovix's record, pushed last, is printed first.
        EXPECT_EQ(e.records().front().library, "HDF5:HL");
        EXPECT_EQ(e.records().back().library, "HDF5");
        EXPECT_EQ(e.failure(), &e.records().front());
        EXPECT_EQ(std::string(e.what()),
                  "QVABread_region: QVAB: Failed to open object referenced (Object not found)");

        // Copies share the records.
        kovix::error copy = e;
        EXPECT_EQ(&copy.records(), &e.records());
        const std::runtime_error &base = e;
        EXPECT_STREQ(base.what(), e.what());
    }
    EXPECT_EQ(stderr, stream_before);
    EXPECT_EQ(H5Eget_num(H5E_DEFAULT), 0);
    H5E_auto2_t func_after = nullptr;
    void *data_after = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func_after, &data_after);
    EXPECT_EQ(func_after, func_before);
    EXPECT_EQ(data_after, data_before);
}

TEST_F(Cxx, PrintingCanBeTurnedOn)
{
    kt::RegionRef bad;
    kt::Outcome c = kt::run([&] { return QVABread_region(file, bad, H5T_NATIVE_INT, nullptr, nullptr); });
    EXPECT_FALSE(kovix::error_printing());
    {
        PrintingScope on(true);
        EXPECT_TRUE(kovix::error_printing());
        auto [thrown, printed] = kt::capture_stderr([&] {
            try {
                kovix::check_region(file, from(bad));
            } catch (const kovix::error &) {
                return true;
            }
            return false;
        });
        EXPECT_TRUE(thrown);
        EXPECT_EQ(printed, c.printed);  // exactly what the C path prints
    }
    EXPECT_FALSE(kovix::error_printing());

    // A success prints nothing either way.
    PrintingScope on(true);
    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 0}}}));
    auto [n, printed] = kt::capture_stderr([&] { return kovix::region_elements(file, ref); });
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(printed, "");
}

// Text that is not part of an error stack passes through; records are split
// into stacks; a print without records gives none.
TEST(CxxPrint, ParsesStacksAndKeepsOtherText)
{
    std::string text =
        "a line of someone else\n"
        "H5HL-DIAG: Error detected in HDF5:HL (1.8.14) thread 0:\n"
        "  #000: src/kovix_QVAB.cpp line 23 in QVABread_region(): QVAB: Unable to retrieve elements\n"
        "    major: Failure in High-Level API\n"
        "    minor: Read failed\n"
        "HDF5-DIAG: Error detected in HDF5 (1.10.8) thread 0:\n"
        "  #001: H5R.c line 550 in H5Rdereference1(): unable to dereference object\n"
        "    major: References\n"
        "    minor: Unable to initialize object\n"
        "  #002: H5Fint.c line 1756 in H5F_open(): unable to open file: time = Tue Dec 22 02:30:00 2026\n"
        ", name = 'absent.h5', tent_flags = 1\n"
        "    major: File accessor\n"
        "    minor: Unable to open file\n"
        "H5HL-DIAG: Error detected in HDF5:HL (1.8.14) thread 0:\n"
        "  #000: src/kovix_QVAB.cpp line 99 in QVABmake_dataset(): QVAB: Failed in internal QVABread_region\n"
        "    major: Failure in High-Level API\n"
        "    minor: No error\n"
        "tail without newline";
    kovix::detail::printed p = kovix::detail::parse_print(text);
    EXPECT_EQ(p.other, "a line of someone else\ntail without newline");
    ASSERT_EQ(p.records.size(), 4u);
    EXPECT_EQ(p.records[2].message,
              "unable to open file: time = Tue Dec 22 02:30:00 2026\n, name = 'absent.h5', tent_flags = 1");
    EXPECT_EQ(p.records[2].minor, "Unable to open file");
    EXPECT_EQ(p.records[1].library, "HDF5");
    EXPECT_EQ(p.records[1].version, "1.10.8");
    EXPECT_EQ(p.records[1].function, "H5Rdereference1");
    EXPECT_EQ(p.records[1].minor, "Unable to initialize object");
    EXPECT_EQ(p.records[1].stack, 0u);
    EXPECT_EQ(p.records[0].file, "src/kovix_QVAB.cpp");
    EXPECT_EQ(p.records[0].line, 23u);
    EXPECT_EQ(p.records[0].message, "QVAB: Unable to retrieve elements");
    EXPECT_EQ(p.records[0].major, "Failure in High-Level API");
    EXPECT_EQ(p.records[3].stack, 1u);
    EXPECT_EQ(p.records[3].version, "1.8.14");

    kovix::error e("QVABmake_dataset", p.records);
    EXPECT_EQ(e.failure(), &e.records()[3]);
    EXPECT_EQ(std::string(e.what()),
              "QVABmake_dataset: QVAB: Failed in internal QVABread_region (No error); after "
              "QVABread_region: QVAB: Unable to retrieve elements (Read failed)");
    kovix::error bare("QVADread_region", {});
    EXPECT_EQ(bare.failure(), nullptr);
    EXPECT_EQ(bare.message(), "");
    EXPECT_STREQ(bare.what(), "QVADread_region failed");
    EXPECT_TRUE(kovix::detail::parse_print("").records.empty());
}

// ---------------------------------------------------------------------------
// Describing a referenced region
// ---------------------------------------------------------------------------

TEST_F(Cxx, DescribeMatchesTheCFunction)
{
    struct Case {
        kt::RegionRef ref;
        std::string path;
        H5S_sel_type selection;
        size_t count;
        kovix::block first;
    };
    std::vector<Case> cases{
        {kt::block_ref(file, "/g1/data", {{{1, 2}, {3, 5}}, {{4, 0}, {5, 1}}}), "/g1/data",
         H5S_SEL_HYPERSLABS, 2, {{1, 2}, {3, 5}}},
        {kt::block_ref(file, "/g1/cube", {{{0, 1, 1}, {1, 2, 3}}}), "/g1/cube", H5S_SEL_HYPERSLABS, 1,
         {{0, 1, 1}, {1, 2, 3}}},
        {kt::points_ref(file, "/g1/cube", {{1, 2, 3}, {0, 0, 0}, {1, 0, 2}, {0, 2, 1}, {1, 1, 1}}),
         "/g1/cube", H5S_SEL_POINTS, 5, {{1, 2, 3}, {1, 2, 3}}},
    };
    for (const Case &c : cases) {
        size_t len = 0, n = 0;
        int rank = -1;
        hid_t type = -1;
        H5S_sel_type sel = H5S_SEL_ERROR;
        std::vector<hsize_t> buf(6, 99);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABget_region_info(file, c.ref, &len, nullptr, &rank, &type, &sel, &n, buf.data());
        })));
        std::vector<char> path(len);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABget_region_info(file, c.ref, &len, path.data(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
        })));
        kt::H5Id c_type(type);

        kovix::region_info info = kovix::describe(file, from(c.ref));
        EXPECT_EQ(info.path, std::string(path.data()));
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.rank, rank);
        EXPECT_EQ(info.rank, 3 - (c.path == "/g1/data"));
        EXPECT_EQ(info.selection, sel);
        EXPECT_EQ(info.selection, c.selection);
        EXPECT_EQ(info.count, n);
        EXPECT_EQ(info.count, c.count);
        EXPECT_EQ(info.first, c.first);
        std::size_t r = static_cast<std::size_t>(rank);
        EXPECT_EQ(info.first.start, std::vector<hsize_t>(buf.begin(), buf.begin() + r));
        EXPECT_GT(H5Tequal(info.type, c_type), 0);

        // The datatype belongs to the result and goes with it.
        hid_t owned = info.type.get();
        EXPECT_GT(H5Iis_valid(owned), 0);
        { kovix::region_info moved = std::move(info); }
        EXPECT_LE(H5Iis_valid(owned), 0);
    }
}

TEST_F(Cxx, DescribeFailures)
{
    EXPECT_TRUE(Throws([&] { kovix::describe(file, from(kt::all_ref(file, "/g1/data"))); },
                       "QVABget_region_info", "QVAB: Failed to find selection type", H5E_BADSELECT,
                       kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::describe(file, from(kt::none_ref(file, "/g1/data"))); },
                       "QVABget_region_info", "QVAB: Failed to find selection type", H5E_BADSELECT,
                       kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::describe(file, kovix::region_ref()); }, "QVABget_region_info",
                       "QVAB: Failed to open region referenced", H5E_NOTFOUND, kt::QVAB_FILE));
}

// ---------------------------------------------------------------------------
// Creating references
// ---------------------------------------------------------------------------

TEST_F(Cxx, CreateRegionReferencesMatchesTheCFunction)
{
    std::vector<kovix::path_block> blocks{
        {"/g1/data", {1, 2}, {3, 5}}, {"g1/cube", {0, 1, 1}, {1, 2, 3}}, {"/g1/data", {4, 4}, {4, 4}}};
    const char *paths[] = {"/g1/data", "g1/cube", "/g1/data"};
    hsize_t corners[] = {1, 2, 3, 5, 0, 1, 1, 1, 2, 3, 4, 4, 4, 4};
    std::vector<kt::RegionRef> c_refs(3);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_region_references(file, 3, paths, corners, kt::ref_array(c_refs));
    })));

    std::vector<kovix::region_ref> refs = kovix::create_region_references(file, blocks);
    ASSERT_EQ(refs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kovix::read_region<int>(file, refs[i]), c_read<int>(c_refs[i]));
        EXPECT_EQ(kovix::describe(file, refs[i]).first, kovix::describe(file, from(c_refs[i])).first);
    }
    EXPECT_EQ(kovix::read_region<int>(file, refs[0]), kt::block_of(values, dims, {{1, 2}, {3, 5}}));
    EXPECT_EQ(kovix::read_region<int>(file, refs[2]), (std::vector<int>{32}));

    kovix::region_ref row = kovix::create_region_reference(file, "/g1/data", {{0, 0}, {0, 6}});
    EXPECT_EQ(kovix::read_region<int>(file, row), kt::block_of(values, dims, {{0, 0}, {0, 6}}));
    EXPECT_TRUE(kovix::create_region_references(file, {}).empty());
}

TEST_F(Cxx, CreateRegionReferencesFailures)
{
    // The C function would read 2 x 3 corners where 2 x 2 were given.
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::create_region_references(file, {{"/g1/data", {0, 0}, {0, 0}}, {"/g1/cube", {0, 0}, {1, 1}}}); }));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::create_region_reference(file, "/g1/data", {{0, 0}, {1}}); }));
    EXPECT_TRUE(Throws(
        [&] { kovix::create_region_references(file, {{"/g1/data", {0, 0}, {0, 0}}, {"/nothing", {0}, {0}}}); },
        "QVABcreate_region_references", "QVAB: Failed to open dataset for given path", H5E_CANTOPENOBJ,
        kt::QVAB_FILE));
}

// ---------------------------------------------------------------------------
// Gathering regions
// ---------------------------------------------------------------------------

TEST_F(Cxx, MakeDatasetMatchesTheCFunctionInBothOrders)
{
    std::vector<kt::Block> blocks{{{0, 0}, {1, 3}}, {{2, 1}, {3, 4}}, {{4, 3}, {5, 6}}};
    std::vector<kt::RegionRef> c_refs;
    for (const kt::Block &b : blocks) c_refs.push_back(kt::block_ref(file, "/g1/data", {b}));
    std::vector<kovix::region_ref> refs(c_refs.size());
    std::transform(c_refs.begin(), c_refs.end(), refs.begin(), from);
    std::vector<hid_t> files(3, file.get());

    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABmake_dataset(file, "/c/rows", H5T_NATIVE_INT, 3, files.data(), kt::ref_array(c_refs));
    })));
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABmake_dataset_FORTRAN(file, "/c/columns", H5T_NATIVE_INT, 3, files.data(),
                                        kt::ref_array(c_refs));
    })));
    kovix::make_dataset(file, "/cxx/rows", H5T_NATIVE_INT, refs);
    kovix::make_dataset(file, "/cxx/columns", H5T_NATIVE_INT, refs, kovix::stacking::fortran);

    EXPECT_EQ(kt::dataset_dims(file, "/cxx/rows"), (std::vector<hsize_t>{6, 4}));
    EXPECT_EQ(kt::dataset_dims(file, "/cxx/columns"), (std::vector<hsize_t>{2, 12}));
    for (const char *name : {"rows", "columns"}) {
        std::string c = std::string("/c/") + name, cxx = std::string("/cxx/") + name;
        EXPECT_EQ(kt::dataset_dims(file, cxx), kt::dataset_dims(file, c));
        EXPECT_EQ(kt::read_dataset<int>(file, cxx), kt::read_dataset<int>(file, c));
    }
    std::vector<int> rows;
    for (const kt::Block &b : blocks) {
        std::vector<int> part = kt::block_of(values, dims, b);
        rows.insert(rows.end(), part.begin(), part.end());
    }
    EXPECT_EQ(kt::read_dataset<int>(file, "/cxx/rows"), rows);

    // References from two files, each with its own file identifier.
    kt::H5Id other = kt::create_file(dir.path("other.h5"));
    kt::write_dataset(other, "/v", {10}, kt::iota_values({10}, 500));
    kt::write_dataset(file, "/g1/line", {5}, kt::iota_values({5}, 900));
    std::vector<kt::RegionRef> mixed{kt::block_ref(other, "/v", {{{2}, {4}}}),
                                     kt::block_ref(file, "/g1/line", {{{1}, {3}}})};
    std::vector<hid_t> ids{other.get(), file.get()};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABmake_dataset(file, "/c/mixed", H5T_NATIVE_INT, 2, ids.data(), kt::ref_array(mixed));
    })));
    kovix::make_dataset(file, "/cxx/mixed", H5T_NATIVE_INT, ids, {from(mixed[0]), from(mixed[1])});
    EXPECT_EQ(kt::read_dataset<int>(file, "/cxx/mixed"), kt::read_dataset<int>(file, "/c/mixed"));
    EXPECT_EQ(kt::read_dataset<int>(file, "/cxx/mixed"), (std::vector<int>{502, 503, 504, 901, 902, 903}));
}

TEST_F(Cxx, MakeDatasetFailures)
{
    kovix::region_ref points = from(kt::points_ref(file, "/g1/data", {{0, 0}, {1, 1}}));
    kovix::region_ref flat = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 3}}}));
    kovix::region_ref deep = from(kt::block_ref(file, "/g1/cube", {{{0, 0, 0}, {0, 0, 3}}}));
    EXPECT_TRUE(Throws([&] { kovix::make_dataset(file, "/out", H5T_NATIVE_INT, {points}); },
                       "QVABmake_dataset", "QVAB: Failed to find list of hyperslab blocks",
                       H5E_CANTSELECT, kt::QVAB_FILE));
    EXPECT_TRUE(Throws(
        [&] { kovix::make_dataset(file, "/out", H5T_NATIVE_INT, {flat, deep}, kovix::stacking::fortran); },
        "QVABmake_dataset_FORTRAN",
        "QVAB: data associated with a list of region references must all have the same dataspace ranks",
        H5E_BADSELECT, kt::QVAB_FILE));
    EXPECT_FALSE(kt::exists(file, "/out"));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::make_dataset(file, "/out", H5T_NATIVE_INT, {file.get()}, {flat, flat}); }));

    // The inner QVABread_region fails (no conversion from int to a string):
    // its stack comes first, then the outer function's.
    kt::H5Id str(H5Tcopy(H5T_C_S1));
    H5Tset_size(str, 4);
    EXPECT_TRUE(Throws([&] { kovix::make_dataset(file, "/strings", str, {flat}); }, "QVABmake_dataset",
                       "QVAB: Failed in internal QVABread_region", H5E_NONE_MINOR, kt::QVAB_FILE));
    try {
        kovix::make_dataset(file, "/strings2", str, {flat});
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        ASSERT_NE(e.failure(), nullptr);
        EXPECT_EQ(e.failure()->stack, 1u);
        auto inner = std::find_if(e.records().begin(), e.records().end(), [](const kovix::record &r) {
            return r.function == "QVABread_region";
        });
        ASSERT_NE(inner, e.records().end());
        EXPECT_EQ(inner->stack, 0u);
        EXPECT_EQ(inner->message, "QVAB: Unable to retrieve elements");
        EXPECT_NE(std::string(e.what()).find("after QVABread_region: QVAB: Unable to retrieve elements"),
                  std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Copying regions
// ---------------------------------------------------------------------------

class CxxCopy : public Cxx {
protected:
    void SetUp() override
    {
        Cxx::SetUp();
        for (const std::string &f : {c_name, cxx_name}) {
            kt::H5Id dest = kt::create_file(f);
            kt::write_dataset(dest, "/dst", {4, 5}, std::vector<int>(20, -1));
        }
        ref = kt::block_ref(file, "/g1/data", {source});
    }

    // The same dataset in the files that the C function and the wrapper wrote.
    void expect_same(const std::string &path)
    {
        kt::H5Id c = kt::open_file(c_name, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::dataset_dims(cxx, path), kt::dataset_dims(c, path)) << path;
        EXPECT_EQ(kt::read_dataset<int>(cxx, path), kt::read_dataset<int>(c, path)) << path;
    }

    std::string c_name = dir.path("c.h5"), cxx_name = dir.path("cxx.h5");
    kt::Block source{{1, 2}, {2, 4}};
    kt::RegionRef ref;
};

TEST_F(CxxCopy, CopyRegionMatchesTheCFunction)
{
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcopy_region(file, ref, c_name.c_str(), "/g/h/copy", nullptr);
    })));
    kovix::copy_region(file, from(ref), cxx_name, "/g/h/copy");
    expect_same("/g/h/copy");

    hsize_t corners[] = {1, 1, 2, 3};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] { return QVABcopy_region(file, ref, c_name.c_str(), "/dst", corners); })));
    kovix::copy_region(file, from(ref), cxx_name, "/dst", {{1, 1}, {2, 3}});
    expect_same("/dst");

    kt::H5Id cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(cxx, "/g/h/copy"), kt::block_of(values, dims, source));
    std::vector<int> dst = kt::read_dataset<int>(cxx, "/dst");
    EXPECT_EQ(kt::block_of(dst, {4, 5}, {{1, 1}, {2, 3}}), kt::block_of(values, dims, source));
}

TEST_F(CxxCopy, CopyRegionFailures)
{
    // An existing destination needs its block; one of its rank.
    EXPECT_TRUE(Refuses<std::invalid_argument>([&] { kovix::copy_region(file, from(ref), cxx_name, "/dst"); }));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::copy_region(file, from(ref), cxx_name, "/dst", {{0}, {5}}); }));
    EXPECT_TRUE(Throws([&] { kovix::copy_region(file, from(ref), dir.path("absent.h5"), "/x"); },
                       "QVABcopy_region", "QVAB: Failed to open file", H5E_CANTOPENFILE, kt::QVAB_FILE));
    kovix::region_ref points = from(kt::points_ref(file, "/g1/data", {{0, 0}}));
    EXPECT_TRUE(Throws([&] { kovix::copy_region(file, points, cxx_name, "/y"); }, "QVABcopy_region",
                       "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT, kt::QVAB_FILE));
    kt::H5Id cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    EXPECT_EQ(kt::read_dataset<int>(cxx, "/dst"), std::vector<int>(20, -1));
}

TEST_F(CxxCopy, CopyReferenceMatchesTheCFunction)
{
    hsize_t corners[] = {1, 1, 3, 2};
    kt::RegionRef c_new;
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcopy_reference(file, ref, c_name.c_str(), "/dst", corners, c_new.out());
    })));
    kovix::region_ref made = kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{1, 1}, {3, 2}});
    expect_same("/dst");

    kt::H5Id c = kt::open_file(c_name, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    std::vector<int> want = kt::block_of(values, dims, source);
    EXPECT_EQ(kovix::read_region<int>(cxx, made), want);
    EXPECT_EQ(kovix::read_region<int>(c, from(c_new)), want);
    EXPECT_EQ(kovix::describe(cxx, made).first, kovix::describe(c, from(c_new)).first);
}

TEST_F(CxxCopy, CopyReferenceFailures)
{
    EXPECT_TRUE(Throws([&] { kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{0, 0}, {1, 1}}); },
                       "QVABcopy_reference", "QVAB: Different sized source and destination regions",
                       H5E_BADSELECT, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::copy_reference(file, from(ref), cxx_name, "/none", {{0}, {5}}); },
                       "QVABcopy_reference", "QVAB: Failed to open dataset", H5E_CANTOPENOBJ,
                       kt::QVAB_FILE));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{0}, {5}}); }));
}

// ---------------------------------------------------------------------------
// References to everything under a group
// ---------------------------------------------------------------------------

TEST_F(Cxx, CreateRefToAllMatchesTheCFunction)
{
    kt::write_dataset(file, "/t/a", {3}, kt::iota_values({3}, 10));
    kt::write_dataset(file, "/t/b", {2, 2}, kt::iota_values({2, 2}, 20));
    kt::write_dataset(file, "/t/s/c", {4}, kt::iota_values({4}, 30));

    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_ref_to_all(file, "/t", "/out/c_regions", H5_INDEX_NAME, H5_ITER_INC,
                                     H5R_DATASET_REGION);
    })));
    kovix::create_ref_to_all(file, "/t", "/out/cxx_regions");
    std::vector<kt::RegionRef> c_refs = kt::read_region_refs(file, "/out/c_regions");
    std::vector<kt::RegionRef> refs = kt::read_region_refs(file, "/out/cxx_regions");
    ASSERT_EQ(refs.size(), 3u);
    ASSERT_EQ(c_refs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        kt::RegionTarget got = kt::region_target(file, refs[i]), want = kt::region_target(file, c_refs[i]);
        EXPECT_EQ(got.path, want.path);
        EXPECT_EQ(got.selection, want.selection);
        EXPECT_EQ(got.elements, want.elements);
    }
    EXPECT_EQ(kt::region_target(file, refs[2]).path, "/t/s/c");
    EXPECT_EQ(kovix::read_region<int>(file, from(refs[2])), kt::iota_values({4}, 30));

    // Object references, decreasing order: four objects, the subgroup included.
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_ref_to_all(file, "/t", "/out/c_objects", H5_INDEX_NAME, H5_ITER_DEC, H5R_OBJECT);
    })));
    kovix::create_ref_to_all(file, "/t", "/out/cxx_objects", H5R_OBJECT, H5_INDEX_NAME, H5_ITER_DEC);
    std::vector<hobj_ref_t> objs = kt::read_object_refs(file, "/out/cxx_objects");
    EXPECT_EQ(objs.size(), 4u);
    EXPECT_EQ(objs, kt::read_object_refs(file, "/out/c_objects"));

    // Nothing to reference: nothing is created.
    H5Gclose(H5Gcreate2(file, "/empty", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    kovix::create_ref_to_all(file, "/empty", "/nothing/refs");
    EXPECT_FALSE(kt::exists(file, "/nothing"));
}

TEST_F(Cxx, CreateRefToAllFailures)
{
    EXPECT_TRUE(Throws([&] { kovix::create_ref_to_all(file, "/g1", "/g1/data"); }, "QVABcreate_ref_to_all",
                       "QVAB: Unable to create region references to datasets", H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::create_ref_to_all(file, "/g1", "/g1/cube", H5R_OBJECT); },
                       "QVABcreate_ref_to_all", "QVAB: Unable to create region references to objects",
                       H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::create_ref_to_all(file, "/absent", "/refs"); }, "QVABcreate_ref_to_all",
                       "QVAB: Failure in internal callback routine H5Oget_info_by_name ", H5E_CANTCREATE,
                       kt::QVAB_FILE));
}

// ---------------------------------------------------------------------------
// Hyperslabs by file name and path
// ---------------------------------------------------------------------------

TEST_F(Cxx, ReadBlockMatchesTheCFunction)
{
    struct Case {
        std::string path;
        kovix::block b;
    };
    std::vector<Case> cases{{"/g1/data", {{1, 2}, {2, 4}}}, {"/g1/data", {{3, 3}, {3, 3}}},
                            {"/g1/cube", {{0, 0, 0}, {1, 2, 3}}}, {"g1/cube", {{1, 1, 2}, {1, 2, 3}}}};
    for (const Case &c : cases) {
        std::vector<hsize_t> corners(c.b.start);
        corners.insert(corners.end(), c.b.end.begin(), c.b.end.end());
        std::size_t n = 1;
        for (std::size_t d = 0; d < c.b.rank(); ++d) n *= c.b.end[d] - c.b.start[d] + 1;
        std::vector<int> want(n);
        std::vector<float> want_f(n);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVADread_region(name.c_str(), c.path.c_str(), corners.data(), H5T_NATIVE_INT, want.data());
        })));
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVADread_region(name.c_str(), c.path.c_str(), corners.data(), H5T_NATIVE_FLOAT,
                                   want_f.data());
        })));
        EXPECT_EQ(kovix::read_block<int>(name, c.path, c.b), want);
        EXPECT_EQ(kovix::read_block<float>(name, c.path, c.b), want_f);
        std::vector<std::byte> bytes = kovix::read_block(name, c.path, c.b, H5T_NATIVE_INT);
        ASSERT_EQ(bytes.size(), n * sizeof(int));
        EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    }
    EXPECT_EQ(kovix::read_block<int>(name, "/g1/data", {{1, 2}, {2, 4}}),
              kt::block_of(values, dims, {{1, 2}, {2, 4}}));
}

TEST_F(Cxx, ReadBlockFailures)
{
    kovix::block b{{0, 0}, {1, 1}};
    EXPECT_TRUE(Throws([&] { kovix::read_block<int>(dir.path("absent.h5"), "/g1/data", b); }, "QVADread_region",
                       "QVAD: Failed to open file", H5E_CANTOPENFILE, kt::QVAD_FILE));
    EXPECT_TRUE(Throws([&] { kovix::read_block<int>(name, "/g1", b); }, "QVADread_region",
                       "QVAD: Failed to open dataset", H5E_CANTOPENOBJ, kt::QVAD_FILE));
    EXPECT_TRUE(Throws([&] { kovix::read_block<int>(name, "/g1/data", {{5, 5}, {6, 6}}); }, "QVADread_region",
                       "QVAD: Unable to retrieve elements", H5E_READERROR, kt::QVAD_FILE));
    // Corners that make no block, or too many elements to count, are the C
    // function's to refuse, not a buffer the wrapper could not allocate.
    const hsize_t top = ~hsize_t(0);
    for (const kovix::block &none : {kovix::block{{5, 0}, {2, 0}}, kovix::block{{0, 0}, {top, 0}}})
        EXPECT_TRUE(Throws([&] { kovix::read_block<int>(name, "/g1/data", none); }, "QVADread_region",
                           "QVAD: Failed to select hyperslab", H5E_CANTSELECT, kt::QVAD_FILE));
    kovix::block huge{{0, 0}, {top - 1, top - 1}};
    kt::Outcome c = kt::run([&] {
        hsize_t corners[] = {0, 0, top - 1, top - 1};
        int buf;
        return QVADread_region(name.c_str(), "/g1/data", corners, H5T_NATIVE_INT, &buf);
    });
    try {
        kovix::read_block<int>(name, "/g1/data", huge);
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        std::vector<kt::Stack> stacks = kt::parse_stacks(c.printed);
        ASSERT_EQ(stacks.size(), 1u);
        ASSERT_EQ(kt::library_records(stacks[0]).size(), 1u);
        EXPECT_EQ(e.message(), kt::library_records(stacks[0])[0].message);
    }
    // Corners for a rank-2 dataset against a rank-3 one, in either direction.
    EXPECT_TRUE(Refuses<std::invalid_argument>([&] { kovix::read_block<int>(name, "/g1/cube", b); }));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::read_block<int>(name, "/g1/data", {{0, 0, 0}, {0, 0, 0}}); }));
}

TEST_F(CxxCopy, CopyBlockMatchesTheCFunction)
{
    std::string c_new = dir.path("c_new.h5"), cxx_new = dir.path("cxx_new.h5");
    hsize_t corners[] = {1, 2, 2, 4};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVADcopy_region(name.c_str(), "/g1/data", corners, c_new.c_str(), "/a/b/copy", nullptr);
    })));
    kovix::copy_block(name, "/g1/data", {{1, 2}, {2, 4}}, cxx_new, "/a/b/copy");
    {
        kt::H5Id c = kt::open_file(c_new, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_new, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::dataset_dims(cxx, "/a/b/copy"), kt::dataset_dims(c, "/a/b/copy"));
        EXPECT_EQ(kt::read_dataset<int>(cxx, "/a/b/copy"), kt::read_dataset<int>(c, "/a/b/copy"));
        EXPECT_EQ(kt::read_dataset<int>(cxx, "/a/b/copy"), kt::block_of(values, dims, {{1, 2}, {2, 4}}));
    }

    // Into an existing dataset of another rank.
    hsize_t dest[] = {0, 1, 1, 3};
    hsize_t src[] = {0, 0, 0, 0, 1, 2};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVADcopy_region(name.c_str(), "/g1/cube", src, c_name.c_str(), "/dst", dest);
    })));
    kovix::copy_block(name, "/g1/cube", {{0, 0, 0}, {0, 1, 2}}, cxx_name, "/dst", {{0, 1}, {1, 3}});
    expect_same("/dst");
}

TEST_F(CxxCopy, CopyBlockFailures)
{
    kovix::block b{{0, 0}, {1, 1}};
    EXPECT_TRUE(Throws([&] { kovix::copy_block(dir.path("absent.h5"), "/g1/data", b, cxx_name, "/x"); },
                       "QVADcopy_region", "QVAD: Failed to open source file", H5E_CANTOPENFILE,
                       kt::QVAD_FILE));
    EXPECT_TRUE(Refuses<std::invalid_argument>([&] { kovix::copy_block(name, "/g1/data", b, cxx_name, "/dst"); }));
    EXPECT_TRUE(Refuses<std::invalid_argument>(
        [&] { kovix::copy_block(name, "/g1/cube", b, cxx_name, "/x"); }));
    EXPECT_FALSE(std::filesystem::exists(dir.path("absent.h5")));
}

TEST_F(Cxx, BitfieldsMatchTheCFunction)
{
    std::vector<std::uint8_t> bytes{0xB5, 0x0F, 0xF0, 0x00, 0xFF, 0x3C};
    kt::write_dataset(file, "/bytes", {6}, bytes, H5T_STD_U8LE);
    kt::H5Id dset(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    std::vector<kovix::bitfield> fields{{0, 2}, {2, 3}, {5, 3}, {7, 4}, {0, 8}, {32, 8}, {3, 0}};
    std::vector<unsigned> offsets, lengths;
    for (const kovix::bitfield &f : fields) {
        offsets.push_back(f.offset);
        lengths.push_back(f.length);
    }

    auto space_of = [&](auto select) {
        kt::H5Id space(H5Dget_space(dset));
        select(space.get());
        return space;
    };
    std::vector<std::pair<kt::H5Id, std::vector<std::size_t>>> spaces;
    spaces.emplace_back(space_of([](hid_t) {}), std::vector<std::size_t>{0, 1, 2, 3, 4, 5});
    spaces.emplace_back(space_of([](hid_t s) {
                            hsize_t pts[] = {5, 1, 3};
                            H5Sselect_elements(s, H5S_SELECT_SET, 3, pts);
                        }),
                        std::vector<std::size_t>{5, 1, 3});
    spaces.emplace_back(space_of([](hid_t s) {
                            hsize_t start = 1, count = 3;
                            H5Sselect_hyperslab(s, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
                        }),
                        std::vector<std::size_t>{1, 2, 3});
    spaces.emplace_back(space_of([](hid_t s) { H5Sselect_none(s); }), std::vector<std::size_t>{});

    const std::size_t f = fields.size();
    for (const auto &[space, elements] : spaces) {
        std::vector<int> c_values(elements.size() * f + 1, -7);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVADread_bitfield_value(dset, static_cast<int>(f), offsets.data(), lengths.data(), space,
                                           c_values.data());
        })));
        c_values.pop_back();

        kovix::bitfield_values got = kovix::bitfields(dset, space, fields);
        EXPECT_EQ(got.values(), c_values);
        ASSERT_EQ(got.elements(), elements.size());
        ASSERT_EQ(got.fields(), f);
        for (std::size_t i = 0; i < elements.size(); ++i)
            for (std::size_t j = 0; j < f; ++j) {
                unsigned byte = bytes[elements[i]], shift = fields[j].offset % 32, width = fields[j].length % 32;
                EXPECT_EQ(got(i, j), static_cast<int>((byte >> shift) & ((1u << width) - 1))) << i << "," << j;
                EXPECT_EQ(got.at(i, j), c_values[i * f + j]);
            }
        EXPECT_THROW(got.at(elements.size(), 0), std::out_of_range);
        EXPECT_THROW(got.at(0, f), std::out_of_range);

        kovix::bitfield_values none = kovix::bitfields(dset, space, {});
        EXPECT_EQ(none.elements(), elements.size());
        EXPECT_TRUE(none.values().empty());
    }
}

TEST_F(Cxx, BitfieldsFailures)
{
    kt::H5Id dset(H5Dopen2(file, "/g1/data", H5P_DEFAULT));
    EXPECT_TRUE(Throws([&] { kovix::bitfields(dset, H5I_INVALID_HID, {{0, 1}}); }, "QVADread_bitfield_value",
                       "QVAD: Failed to find selection type", H5E_BADSELECT, kt::QVAD_FILE));
    EXPECT_GT(H5Iis_valid(dset), 0);
}

}  // namespace
