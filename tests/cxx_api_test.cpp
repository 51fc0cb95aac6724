// kovix.hpp: every operation against the C function it wraps, on the same
// fixtures; the exception's content for failures of both families; what
// the interface prints; and that nothing stays open after a throw.
#include "kovix.hpp"

#include "expect.hpp"
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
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
    ssize_t before = kt::open_objects();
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
        if (kt::open_objects() != before)
            return testing::AssertionFailure()
                   << kt::open_objects() - before << " identifiers left open";
        return testing::AssertionSuccess();
    } catch (const std::exception &e) {
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
}

// Whether `f` throws E, leaving no identifier open.
template <class E, class F>
testing::AssertionResult Refuses(F &&f)
{
    ssize_t before = kt::open_objects();
    try {
        f();
    } catch (const E &) {
        if (kt::open_objects() != before) return testing::AssertionFailure() << "identifiers left open";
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
    EXPECT_EQ(std::memcmp(ra.get(), a.bytes, 12), 0);
    EXPECT_EQ(copy, ra);
    EXPECT_NE(ra, rb);
    EXPECT_NE(ra, kovix::region_ref());
    EXPECT_TRUE((ra < rb) != (rb < ra));
    EXPECT_EQ(ra < rb, std::memcmp(a.bytes, b.bytes, 12) < 0);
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
        "H5HL-DIAG: Error detected in HDF5:HL (1.8.14) thread 0:\n"
        "  #000: src/kovix_QVAB.cpp line 99 in QVABmake_dataset(): QVAB: Failed in internal QVABread_region\n"
        "    major: Failure in High-Level API\n"
        "    minor: No error\n"
        "tail without newline";
    kovix::detail::printed p = kovix::detail::parse_print(text);
    EXPECT_EQ(p.other, "a line of someone else\ntail without newline");
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[1].library, "HDF5");
    EXPECT_EQ(p.records[1].version, "1.10.8");
    EXPECT_EQ(p.records[1].function, "H5Rdereference1");
    EXPECT_EQ(p.records[1].minor, "Unable to initialize object");
    EXPECT_EQ(p.records[1].stack, 0u);
    EXPECT_EQ(p.records[0].file, "src/kovix_QVAB.cpp");
    EXPECT_EQ(p.records[0].line, 23u);
    EXPECT_EQ(p.records[0].message, "QVAB: Unable to retrieve elements");
    EXPECT_EQ(p.records[0].major, "Failure in High-Level API");
    EXPECT_EQ(p.records[2].stack, 1u);
    EXPECT_EQ(p.records[2].version, "1.8.14");

    kovix::error e("QVABmake_dataset", p.records);
    EXPECT_EQ(e.failure(), &e.records()[2]);
    EXPECT_EQ(std::string(e.what()),
              "QVABmake_dataset: QVAB: Failed in internal QVABread_region (No error); after "
              "QVABread_region: QVAB: Unable to retrieve elements (Read failed)");
    kovix::error bare("QVADread_region", {});
    EXPECT_EQ(bare.failure(), nullptr);
    EXPECT_EQ(bare.message(), "");
    EXPECT_STREQ(bare.what(), "QVADread_region failed");
    EXPECT_TRUE(kovix::detail::parse_print("").records.empty());
}

}  // namespace
