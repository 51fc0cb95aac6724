// kovix.hpp: every operation against the C function it wraps, on the same
// fixtures; the exception's content for failures of both families; what
// the interface prints; and that nothing stays open after a throw.
#include "kovix.hpp"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

// Runs wrapper calls against the kt fixtures and checks results, exceptions and leftovers. Tests
// that compare with C make the C call inside kt::run, make the wrapper call on the same file, and
// compare values, shapes or records. The Cxx fixture creates an HDF5 file with a 2-D and a 3-D
// dataset, and CxxCopy adds two equal destination files, one for each side. Failures go through
// two helpers: Throws expects an error that carries a library record, Refuses expects a rejection
// by the wrapper itself. Both helpers also count open identifiers before and after the call.
kovix::region_ref from(const kt::RegionRef &r) { return kovix::region_ref(r.bytes); }

// Restores the printing setting that a test changes.
struct PrintingScope {
    // set_error_printing is used here as an exchange: it returns the setting it replaces, and the
    // destructor hands that value back. Nested scopes therefore unwind correctly, and a test that
    // leaves early through ASSERT or an exception still restores the setting for the tests after
    // it.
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
    // The snapshot has to come before f() runs, since the later count is relative to it. The
    // second snapshot is taken inside the handler, while the exception is still alive, so an
    // identifier kept open by the exception object itself would count as left open too.
    kt::IdSnapshot before;
    std::string printed;
    try {
        // The capture lives only in the outer try block. Its text must be fetched by the inner
        // catch, because rethrowing unwinds this scope and destroys the capture before an outer
        // handler starts. By then stderr has to be usable again for the test's own output.
        kt::StderrCapture capture;
        try {
            f();
        } catch (...) {
            printed = capture.text();
            throw;
        }
        return testing::AssertionFailure() << "no exception";
    } catch (const kovix::error &e) {
        // failure() points at the library's own record and can be null: a plain HDF5 failure, such
        // as the one from open_file further down, has none. The null check must stay ahead of the
        // comparisons, which all dereference it.
        const kovix::record *r = e.failure();
        if (!r) return testing::AssertionFailure() << "no record: " << e.what();
        // Function, message and minor error are checked twice, through the error's accessors and
        // in the record, so the two cannot drift apart. The line number only has to be nonzero,
        // because any edit of the C source moves it. The version is a fixed text, separate from
        // the version of the linked HDF5 that HDF5's own records carry.
        if (e.function() != function || r->function != function || r->message != message ||
            r->minor != kt::minor_text(minor) || r->file != file || r->library != "HDF5:HL" ||
            r->version != "1.8.14" || r->major != "Failure in High-Level API" || r->line == 0 ||
            e.message() != message || e.minor() != r->minor)
            return testing::AssertionFailure()
                   << "error {" << e.function() << ": " << r->library << " " << r->version << ", "
                   << r->file << ":" << r->line << ", " << r->function << ", " << r->message
                   << ", " << r->minor << "}";
        std::string what = e.what(), operation = e.operation();
        // rfind with position 0 can match only at the start, so comparing it with 0 is a prefix
        // test. The function and message are searched for rather than pinned to a position, since
        // a file and path may stand between: "kovix::read_block(absent.h5, /g1/data):
        // QVADread_region: QVAD: Failed to open file" passes.
        if (operation.rfind("kovix::", 0) != 0 || what.rfind(operation, 0) != 0 ||
            what.find(": " + function + ": " + message) == std::string::npos || r->error_class != "H5HL")
            return testing::AssertionFailure() << "what(): " << what << ", class " << r->error_class;
        if (!printed.empty()) return testing::AssertionFailure() << "printed:\n" << printed;
        if (long left = kt::IdSnapshot().opened_since(before))
            return testing::AssertionFailure() << left << " identifiers left open";
        return testing::AssertionSuccess();
    } catch (const std::exception &e) {
        // This handler has to follow the one for kovix::error, which derives from
        // std::runtime_error and would otherwise be swallowed here. A refusal by the wrapper, such
        // as kovix::invalid_argument, ends up here and fails the check, so Throws also proves that
        // the call got as far as the library.
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
}

// Whether `f` throws E (a kovix::invalid_argument unless told otherwise),
// leaving no identifier open.
template <class E = kovix::invalid_argument, class F>
testing::AssertionResult Refuses(F &&f)
{
    // E stands before F in the template list so that a caller can name the exception and still
    // have F deduced. A kovix::error is no std::invalid_argument and falls to the second handler,
    // so passing means the wrapper rejected the call itself instead of passing on a library
    // failure.
    kt::IdSnapshot before;
    try {
        f();
    } catch (const E &e) {
        if (std::string(e.what()).rfind("kovix::", 0) != 0)
            return testing::AssertionFailure() << "what(): " << e.what();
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
        // The file stays open for the whole test. Functions that take a file name, such as
        // read_block, therefore open a file that this process already holds, which HDF5 permits
        // when the access modes agree.
        file = kt::create_file(name);
        kt::write_dataset(file, "/g1/data", dims, values);
        kt::write_dataset(file, "/g1/cube", cube_dims, cube);
    }

    // The elements the C function reads for `ref`, converted to T.
    template <class T>
    std::vector<T> c_read(const kt::RegionRef &ref)
    {
        // Two passes: the call with a null buffer only delivers the element count, the second call
        // fills a vector of that size. The checks are EXPECT and not ASSERT, because ASSERT
        // returns without a value and would not compile in a function that returns a vector. After
        // a failed first pass n stays 0 and the result is empty.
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

    // Declaration order matters here. dir must precede name, whose initializer calls dir.path, and
    // since members are destroyed in reverse, file is closed before the temporary directory goes
    // away.
    kt::TempDir dir;
    std::string name = dir.path("f.h5");
    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    // Row-major counting from 0, so element (r, c) is 7r + c: (4, 4) is 32 and (5, 6) is 41.
    // Expected numbers written out in later tests rest on this formula, so changing dims means
    // recomputing them.
    std::vector<int> values = kt::iota_values(dims);
    std::vector<hsize_t> cube_dims{2, 3, 4};
    // Starts at 100 to keep its values apart from the 0 to 41 of the other dataset. Element (i, j,
    // k) is 100 + 12i + 4j + k, with 123 as the largest, which still fits the int8 reads made of
    // it.
    std::vector<int> cube = kt::iota_values(cube_dims, 100);
};

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

TEST_F(Cxx, RegionRefIsAComparableHashableTwelveByteValue)
{
    // Twelve bytes is the size of HDF5's hdset_reg_ref_t. Together with trivial copyability this
    // lets a vector of references be treated as one contiguous array of the C type, so an added
    // member or a virtual function must fail at compile time.
    static_assert(sizeof(kovix::region_ref) == 12);
    static_assert(std::is_trivially_copyable_v<kovix::region_ref>);
    kt::RegionRef a = kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 1}}});
    kt::RegionRef b = kt::block_ref(file, "/g1/data", {{{2, 2}, {3, 3}}});
    kovix::region_ref ra = from(a), rb = from(b), copy = ra;
    EXPECT_EQ(std::memcmp(ra.get(), a.raw(), 12), 0);
    EXPECT_EQ(copy, ra);
    EXPECT_NE(ra, rb);
    EXPECT_NE(ra, kovix::region_ref());
    // The bytes of a reference say nothing about where its block lies in the dataset, so the test
    // does not predict which one is smaller. It asks that exactly one order holds, and that the
    // order agrees with memcmp on the raw bytes.
    EXPECT_TRUE((ra < rb) != (rb < ra));
    EXPECT_EQ(ra < rb, std::memcmp(a.raw(), b.raw(), 12) < 0);
    EXPECT_TRUE(ra <= copy && ra >= copy && !(ra > copy));

    // Three insertions with one duplicate must leave two entries in each container. That needs
    // equality, hash and order to agree: copy has to hash like ra, compare equal to it, and be
    // neither less nor greater.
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
        // Self-move must keep the identifier. An assignment that closed its target before taking
        // over the source would drop the reference here, and the count of 2 checked below would
        // read 1.
        c = std::move(c);
        EXPECT_TRUE(c);
        EXPECT_EQ(static_cast<hid_t>(c), raw);
        // Still 2, one from H5Tcopy and one from H5Iinc_ref. Moves hand the reference on without
        // adding or giving back any, so when the block ends and a, b and c are destroyed, only c
        // gives one back and the count becomes 1.
        EXPECT_EQ(H5Iget_ref(raw), 2);
    }
    EXPECT_EQ(H5Iget_ref(raw), 1);

    kovix::handle d(raw);
    // release() gives up ownership without touching the reference count, so the reset() that
    // follows acts on an empty handle and the count stays 1. After that, reset(raw) makes d the
    // owner of the last remaining reference.
    EXPECT_EQ(d.release(), raw);
    d.reset();
    EXPECT_EQ(H5Iget_ref(raw), 1);
    d.reset(raw);
    kovix::handle e(H5Tcopy(H5T_NATIVE_INT));
    hid_t other = e.get();
    e = std::move(d);  // closes what e held
    // H5Iis_valid answers 0 for an invalid identifier and a negative value on error, hence the
    // test for "not positive" instead of "equal to 0". The same form is used wherever an
    // identifier must be gone.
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
    // Four selection shapes: two separate blocks, points given out of storage order, a whole
    // dataset, and a block in three dimensions. The points matter because a reader that sorted
    // them by position would return 0, 17, 41 in place of 41, 0, 17.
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

        // The overload that takes a datatype returns plain bytes sized by that type, so the count
        // to expect is elements times two. Comparing native shorts with int16_t relies on short
        // being 16 bits wide on the platform.
        std::vector<std::byte> bytes = kovix::read_region(file, from(ref), H5T_NATIVE_SHORT);
        std::vector<std::int16_t> shorts = c_read<std::int16_t>(ref);
        ASSERT_EQ(bytes.size(), shorts.size() * sizeof(std::int16_t));
        EXPECT_EQ(std::memcmp(bytes.data(), shorts.data(), bytes.size()), 0);
    }
    // The first reference against the fixture itself.
    std::vector<int> want = kt::block_of(values, dims, {{0, 0}, {1, 2}});
    // The first block gives 0, 1, 2, 7, 8, 9 and this one 25, 26, 27, 32, 33, 34. The blocks share
    // no row, so appending one to the other is also the row-major order of the whole selection.
    // Blocks side by side in the same rows could not be joined this way.
    std::vector<int> second = kt::block_of(values, dims, {{3, 4}, {4, 6}});
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(kovix::read_region<int>(file, from(refs[0])), want);
    // Conversions, against the fixture's values converted here.
    EXPECT_EQ(kovix::read_region<double>(file, from(refs[0])), std::vector<double>(want.begin(), want.end()));
    // Every value here is at most 34, so the narrowing to int8 loses nothing. With larger values
    // HDF5 would clip to the type's range while a C++ conversion wraps, and the two sides would no
    // longer agree.
    EXPECT_EQ(kovix::read_region<std::int8_t>(file, from(refs[0])),
              std::vector<std::int8_t>(want.begin(), want.end()));
    EXPECT_EQ(kovix::read_region<std::uint64_t>(file, from(refs[0])),
              std::vector<std::uint64_t>(want.begin(), want.end()));
}

TEST_F(Cxx, ReadRegionsMatchesTheCFunctionPerReference)
{
    kt::H5Id text_type(H5Tcopy(H5T_C_S1));
    H5Tset_size(text_type, 2);
    // Two strings of two bytes, "ab" and "cd". HDF5 has no conversion from strings to numbers, so
    // a reference to this dataset resolves but cannot be read as int. It is set aside for the
    // failure at the end of the test.
    kt::write_dataset(file, "/g1/text", {2}, text_type, text_type, "abcd");
    std::vector<kt::RegionRef> raw{
        kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 2}}, {{3, 4}, {4, 6}}}),
        kt::none_ref(file, "/g1/data"),
        kt::points_ref(file, "/g1/cube", {{1, 2, 3}, {0, 0, 0}}),
        kt::all_ref(file, "/g1/data"),
    };
    std::vector<kovix::region_ref> refs;
    for (const kt::RegionRef &r : raw) refs.push_back(from(r));

    kovix::region_values<double> got = kovix::read_regions<double>(file, refs);
    ASSERT_EQ(got.size(), raw.size());
    std::vector<double> all;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::vector<double> want = c_read<double>(raw[i]);
        kovix::region_view<double> region = got[i];
        EXPECT_EQ(std::vector<double>(region.begin(), region.end()), want) << i;
        // Each region starts where the values before it end. The counts are 12, 0, 2 and 42, so
        // the offsets are 0, 12, 12 and 14 of 56 values. The empty region in second place shares
        // its offset with the one after it and must still keep its own index.
        EXPECT_EQ(got.offsets()[i], all.size());
        all.insert(all.end(), want.begin(), want.end());
    }
    EXPECT_EQ(got.values(), all);
    EXPECT_TRUE(kovix::read_regions<int>(file, std::vector<kovix::region_ref>{}).values().empty());

    // The record of a failure names the reference.
    refs.insert(refs.begin() + 1, from(kt::all_ref(file, "/g1/text")));
    // The text reference was inserted at index 1, after one that can be read, so the number in the
    // message has to be the zero-based position in the caller's list. The record's function is the
    // wrapper's own bulk reader here, not one of the QVAB functions called directly elsewhere.
    EXPECT_TRUE(Throws([&] { (void)kovix::read_regions<int>(file, refs); }, "kovix_read_regions",
                       "QVAB: Unable to retrieve elements (reference 1)", H5E_READERROR,
                       kt::QVAB_FILE));
}

TEST_F(Cxx, EmptyRegionReadsNothing)
{
    // An empty selection is a valid region to read: the outcome is zero elements and no exception.
    // This differs from describe(), which refuses the same reference because there is no first
    // block to report.
    kovix::region_ref none = from(kt::none_ref(file, "/g1/data"));
    EXPECT_TRUE(kovix::read_region<int>(file, none).empty());
    EXPECT_TRUE(kovix::read_region(file, none, H5T_NATIVE_INT).empty());
    EXPECT_EQ(kovix::region_elements(file, none), 0u);
    EXPECT_NO_THROW(kovix::check_region(file, none));
}

TEST_F(Cxx, ReadRegionFailures)
{
    kovix::region_ref zero;
    EXPECT_TRUE(Throws([&] { (void)kovix::read_region<int>(file, zero); }, "QVABread_region",
                       "QVAB: Failed to open object referenced", H5E_NOTFOUND, kt::QVAB_FILE));
    // check_region reports through QVABread_region with the same message as a real read, so a
    // caller can test a reference in advance and get the error that reading would have given.
    EXPECT_TRUE(Throws([&] { kovix::check_region(file, zero); }, "QVABread_region",
                       "QVAB: Failed to open object referenced", H5E_NOTFOUND, kt::QVAB_FILE));

    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 1}}}));
    kt::H5Id str(H5Tcopy(H5T_C_S1));
    // Four bytes is also the usual size of int, so the failure cannot be blamed on a size
    // mismatch. What is missing is a conversion from int to a string.
    H5Tset_size(str, 4);
    EXPECT_TRUE(Throws([&] { (void)kovix::read_region(file, ref, str); }, "QVABread_region",
                       "QVAB: Unable to retrieve elements", H5E_READERROR, kt::QVAB_FILE));
    // No datatype at all: the C function refuses it, nothing is written.
    EXPECT_TRUE(Throws([&] { (void)kovix::read_region(file, ref, H5I_INVALID_HID); }, "QVABread_region",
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
    // This call supplies the expected text: kt::run collects what the C function prints, and
    // parse_stacks turns that into records to be compared one by one with those in the exception.
    kt::Outcome c = kt::run([&] { return QVABread_region(file, bad, H5T_NATIVE_INT, nullptr, nullptr); });
    std::vector<kt::Stack> stacks = kt::parse_stacks(c.printed);
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_GE(stacks[0].size(), 2u);  // HDF5's own records and kovix's

    H5E_auto2_t func_before = nullptr;
    void *data_before = nullptr;
    // The automatic error handler is a function and a data pointer, and both belong to the caller.
    // Both are saved, as is the stderr stream pointer, because a call that silences printing could
    // leave any of them replaced after a throw.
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
            // The parsed record keeps library and version in one string, in the form "HDF5
            // (1.2.3)", while the wrapper holds them apart, so they are joined for the comparison.
            // The stack index is 0 for all of them since only one stack was printed.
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
        std::string what = e.what();
        // Pins the layout of the text: operation, C function, message, minor error in parentheses,
        // then HDF5's part after a semicolon. The cause itself is looked up separately below,
        // because its wording belongs to HDF5 and changes between versions.
        EXPECT_EQ(what.rfind("kovix::check_region: QVABread_region: QVAB: Failed to open object referenced "
                             "(Object not found); HDF5: ",
                             0),
                  0u)
            << what;
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause(), &e.records().back());  // HDF5's innermost record
        EXPECT_NE(what.find(e.cause()->message), std::string::npos);
        EXPECT_STREQ(e.operation(), "kovix::check_region");

        // Every field of kovix's record and of HDF5's, pinned.
        const kovix::record &own = e.records().front();
        EXPECT_EQ(own.error_class, "H5HL");
        EXPECT_EQ(own.library, "HDF5:HL");
        EXPECT_EQ(own.version, "1.8.14");
        EXPECT_EQ(own.file, kt::QVAB_FILE);
        EXPECT_GT(own.line, 0u);
        EXPECT_EQ(own.function, "QVABread_region");
        EXPECT_EQ(own.message, "QVAB: Failed to open object referenced");
        EXPECT_EQ(own.major, "Failure in High-Level API");
        EXPECT_EQ(own.minor, kt::minor_text(H5E_NOTFOUND));
        unsigned maj = 0, min = 0, rel = 0;
        H5get_libversion(&maj, &min, &rel);
        // Starts at 1 to skip the library's own record. The rest come from HDF5, so their version
        // must be that of the library actually linked, which is asked for at run time and not
        // written out.
        for (std::size_t i = 1; i < e.records().size(); ++i) {
            const kovix::record &r = e.records()[i];
            EXPECT_EQ(r.error_class, "HDF5");
            EXPECT_EQ(r.library, "HDF5");
            EXPECT_EQ(r.version, std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel));
            EXPECT_FALSE(r.file.empty() || r.function.empty() || r.message.empty() || r.major.empty() ||
                         r.minor.empty());
        }

        // Copies share the records.
        kovix::error copy = e;
        // Comparing addresses, not contents: a copied exception must refer to the same storage.
        // Pointers from failure() and cause() therefore still point into the records that the copy
        // shows. The two base references below check that what() gives one text through either
        // base.
        EXPECT_EQ(&copy.records(), &e.records());
        const std::runtime_error &base = e;
        EXPECT_STREQ(base.what(), e.what());
        const kovix::exception &own_base = e;
        EXPECT_STREQ(own_base.what(), e.what());
    }
    EXPECT_EQ(stderr, stream_before);
    // The records now live in the exception, so HDF5's default stack must be empty again. Leftover
    // entries would otherwise show up in the report of a later, unrelated failure.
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
        // The lambda reports whether the error was thrown, and capture_stderr returns that result
        // together with the text. Catching inside the lambda is needed, as an exception passing
        // through capture_stderr would lose both.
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
    // Printing is on again from here to the end of the test, so the empty output below really
    // comes from the call having succeeded. Corners are inclusive, hence a block from (0, 0) to
    // (0, 0) holds one element.
    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {0, 0}}}));
    auto [n, printed] = kt::capture_stderr([&] { return kovix::region_elements(file, ref); });
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(printed, "");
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
        // What first holds depends on the selection: the first block's two corners for hyperslabs,
        // and the first point as both start and end for points. count likewise means blocks or
        // points, not elements, so the two-block case expects 2 although it covers ten elements.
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
        // Room for two corners of rank 3, the highest rank used here. The fill of 99 lies outside
        // every dataset, so a coordinate that the C function failed to write cannot pass for a
        // real one. Rank 2 uses only the first four entries.
        std::vector<hsize_t> buf(6, 99);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABget_region_info(file, c.ref, &len, nullptr, &rank, &type, &sel, &n, buf.data());
        })));
        // The first call left the path null to learn its length, and the second asks for nothing
        // but the path. The text is then read as a C string, so len has to include the terminator.
        std::vector<char> path(len);
        ASSERT_TRUE(kt::Succeeded(kt::run([&] {
            return QVABget_region_info(file, c.ref, &len, path.data(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
        })));
        kt::H5Id c_type(type);

        kovix::region_info info = kovix::describe(file, from(c.ref));
        EXPECT_EQ(info.path, std::string(path.data()));
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.rank, static_cast<std::size_t>(rank));
        // The comparison yields 0 or 1, so this expects rank 2 for /g1/data and rank 3 for the
        // cube, independently of what the C function answered.
        EXPECT_EQ(info.rank, 3u - (c.path == "/g1/data"));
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
    // Reading this empty selection works, as shown above, but describing it fails: there is
    // neither a block nor a point to name as the first. Callers that may meet empty regions have
    // to handle this error.
    EXPECT_TRUE(Throws([&] { (void)kovix::describe(file, from(kt::none_ref(file, "/g1/data"))); },
                       "QVABget_region_info", "QVAB: Failed to find selection type", H5E_BADSELECT,
                       kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { (void)kovix::describe(file, kovix::region_ref()); }, "QVABget_region_info",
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
    // The corners are packed without separators: start then end for each path, taking 2 x rank
    // numbers. Ranks 2, 3 and 2 need 4 + 6 + 4 = 14 entries. An entry of the wrong rank would
    // shift the meaning of all numbers after it, which is why the wrapper checks ranks before it
    // builds such an array.
    hsize_t corners[] = {1, 2, 3, 5, 0, 1, 1, 1, 2, 3, 4, 4, 4, 4};
    std::vector<kt::RegionRef> c_refs(3);
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcreate_region_references(file, 3, paths, corners, kt::ref_array(c_refs));
    })));

    std::vector<kovix::region_ref> refs = kovix::create_region_references(file, blocks);
    ASSERT_EQ(refs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The references are compared by what they select, not by their bytes. Each creation
        // stores its own region description in the file, so two references to the same block need
        // not be equal.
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
    EXPECT_TRUE(Refuses<>(
        [&] { (void)kovix::create_region_references(file, {{"/g1/data", {0, 0}, {0, 0}}, {"/g1/cube", {0, 0}, {1, 1}}}); }));
    EXPECT_TRUE(Refuses<>(
        [&] { (void)kovix::create_region_reference(file, "/g1/data", {{0, 0}, {1}}); }));
    EXPECT_TRUE(Throws(
        [&] { (void)kovix::create_region_references(file, {{"/g1/data", {0, 0}, {0, 0}}, {"/nothing", {0}, {0}}}); },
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
    // The C function wants one file identifier for each reference, even when all are the same
    // file. The wrapper's overload without identifiers looks the references up in the
    // destination's file.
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

    // Each block is 2 x 4. The default order stacks them along the first dimension, giving 6 x 4,
    // and the fortran order along the last, giving 2 x 12. The element total is 24 either way, so
    // only the dimensions and the order of the values tell the two apart.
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
    // The identifiers pair with the references by position. Swapping only one of the two lists
    // would look up a reference in the wrong file. Elements 2 to 4 of the first line are 502 to
    // 504, and 1 to 3 of the second are 901 to 903.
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
    // One file identifier for two references: the wrapper refuses the mismatch itself, because the
    // C function receives a single count for both arrays and would read past the shorter one.
    EXPECT_TRUE(Refuses<>(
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
        // Two stacks were recorded, the inner read's with index 0 and the outer function's with
        // index 1. failure() has to choose the outer one, which names the function that the caller
        // used, while the inner record stays available in records() and in the text of what().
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
        // The base SetUp has to run first, since the reference below is made from its open file.
        Cxx::SetUp();
        for (const std::string &f : {c_name, cxx_name}) {
            // The identifier closes at the end of each pass. The copy functions take the
            // destination by name and open it themselves, so it must not be held open by the test
            // in a conflicting mode. The fill of -1 occurs nowhere in the source data and shows
            // which elements were written.
            kt::H5Id dest = kt::create_file(f);
            kt::write_dataset(dest, "/dst", {4, 5}, std::vector<int>(20, -1));
        }
        ref = kt::block_ref(file, "/g1/data", {source});
    }

    // The same dataset in the files that the C function and the wrapper wrote.
    void expect_same(const std::string &path)
    {
        // Both files are closed again when this function returns. That matters to tests that go on
        // copying: HDF5 will not open a file for writing while this process holds it read-only.
        kt::H5Id c = kt::open_file(c_name, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::dataset_dims(cxx, path), kt::dataset_dims(c, path)) << path;
        EXPECT_EQ(kt::read_dataset<int>(cxx, path), kt::read_dataset<int>(c, path)) << path;
    }

    std::string c_name = dir.path("c.h5"), cxx_name = dir.path("cxx.h5");
    // A 2 x 3 block holding 9, 10, 11, 16, 17, 18. The destination blocks in the tests below are
    // chosen by its six elements, some equal in shape, some only in number.
    kt::Block source{{1, 2}, {2, 4}};
    kt::RegionRef ref;
};

TEST_F(CxxCopy, CopyRegionMatchesTheCFunction)
{
    // A null corner array asks for a new dataset with the shape of the source block, and the
    // missing groups /g and /h are created on the way. For the existing /dst the corners say where
    // the block goes.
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
    // An existing destination needs its block (the C function's refusal);
    // one of its rank (the interface's, before the C function reads corners).
    EXPECT_TRUE(Throws([&] { kovix::copy_region(file, from(ref), cxx_name, "/dst"); }, "QVABcopy_region",
                       "QVAB: No destination block given", H5E_BADVALUE, kt::QVAB_FILE));
    // The block from 0 to 5 has six elements, as many as the source, so only its rank is wrong for
    // the 2-D /dst. A check that merely compared element counts would let it through.
    EXPECT_TRUE(Refuses<>(
        [&] { kovix::copy_region(file, from(ref), cxx_name, "/dst", {{0}, {5}}); }));
    EXPECT_TRUE(Throws([&] { kovix::copy_region(file, from(ref), dir.path("absent.h5"), "/x"); },
                       "QVABcopy_region", "QVAB: Failed to open file", H5E_CANTOPENFILE, kt::QVAB_FILE));
    kovix::region_ref points = from(kt::points_ref(file, "/g1/data", {{0, 0}}));
    EXPECT_TRUE(Throws([&] { kovix::copy_region(file, points, cxx_name, "/y"); }, "QVABcopy_region",
                       "QVAB: Failed to find list of hyperslab blocks", H5E_CANTSELECT, kt::QVAB_FILE));
    kt::H5Id cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    // Opened only now, after the last call that might write to the file. The unchanged fill shows
    // that none of the failed or refused copies touched the existing dataset.
    EXPECT_EQ(kt::read_dataset<int>(cxx, "/dst"), std::vector<int>(20, -1));
}

TEST_F(CxxCopy, CopyReferenceMatchesTheCFunction)
{
    // A 3 x 2 destination for a 2 x 3 source: the shapes differ but both have six elements, which
    // is enough. Elements are matched in row-major order, so reading the new region gives the
    // source sequence unchanged. The failure test below uses a 2 x 2 block, four elements against
    // six.
    hsize_t corners[] = {1, 1, 3, 2};
    kt::RegionRef c_new;
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVABcopy_reference(file, ref, c_name.c_str(), "/dst", corners, c_new.out());
    })));
    kovix::region_ref made = kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{1, 1}, {3, 2}});
    expect_same("/dst");

    kt::H5Id c = kt::open_file(c_name, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    std::vector<int> want = kt::block_of(values, dims, source);
    // The returned reference belongs to the destination file and has to be read through that
    // file's identifier, not through the source file it was copied from.
    EXPECT_EQ(kovix::read_region<int>(cxx, made), want);
    EXPECT_EQ(kovix::read_region<int>(c, from(c_new)), want);
    EXPECT_EQ(kovix::describe(cxx, made).first, kovix::describe(c, from(c_new)).first);
}

TEST_F(CxxCopy, CopyReferenceFailures)
{
    EXPECT_TRUE(Throws([&] { (void)kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{0, 0}, {1, 1}}); },
                       "QVABcopy_reference", "QVAB: Different sized source and destination regions",
                       H5E_BADSELECT, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { (void)kovix::copy_reference(file, from(ref), cxx_name, "/none", {{0}, {5}}); },
                       "QVABcopy_reference", "QVAB: Failed to open dataset", H5E_CANTOPENOBJ,
                       kt::QVAB_FILE));
    EXPECT_TRUE(Refuses<>(
        [&] { (void)kovix::copy_reference(file, from(ref), cxx_name, "/dst", {{0}, {5}}); }));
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
    // The defaults must amount to what the C call above spells out: region references, by name, in
    // increasing order. Only datasets get a region reference, so the subgroup /t/s is skipped
    // while its content is visited, leaving /t/a, /t/b and /t/s/c.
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
    // Object references can be compared as plain values, since each is the address of the object
    // in the file. Region references were compared by path, selection and element count instead.
    EXPECT_EQ(objs, kt::read_object_refs(file, "/out/c_objects"));
    std::set<std::string> targets;
    for (const hobj_ref_t &o : objs) targets.insert(kt::object_target(file, o).path);
    EXPECT_EQ(targets, (std::set<std::string>{"/t/a", "/t/b", "/t/s", "/t/s/c"}));

    // Nothing to reference: nothing is created.
    H5Gclose(H5Gcreate2(file, "/empty", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    kovix::create_ref_to_all(file, "/empty", "/nothing/refs");
    // Not only the dataset is missing but its parent group too, so an empty result leaves no trace
    // in the file. Code that reads the references afterwards has to be ready for the path not to
    // exist.
    EXPECT_FALSE(kt::exists(file, "/nothing"));
}

TEST_F(Cxx, CreateRefToAllFailures)
{
    // The output path is already taken by a dataset, so creating the reference dataset fails after
    // the group has been visited. The same holds for the object variant, which has a message of
    // its own.
    EXPECT_TRUE(Throws([&] { kovix::create_ref_to_all(file, "/g1", "/g1/data"); }, "QVABcreate_ref_to_all",
                       "QVAB: Unable to create region references to datasets", H5E_CANTCREATE, kt::QVAB_FILE));
    EXPECT_TRUE(Throws([&] { kovix::create_ref_to_all(file, "/g1", "/g1/cube", H5R_OBJECT); },
                       "QVABcreate_ref_to_all", "QVAB: Unable to create region references to objects",
                       H5E_CANTCREATE, kt::QVAB_FILE));
    // The trailing space inside the message is part of the C function's text. Throws compares
    // messages exactly, so trimming it here would make the test fail.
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
        // Corners are inclusive, so each dimension contributes end - start + 1. For (1, 2) to (2,
        // 4) that is 2 x 3 = 6. The C function is given no buffer size and trusts the caller to
        // have computed this.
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
    EXPECT_TRUE(Throws([&] { (void)kovix::read_block<int>(dir.path("absent.h5"), "/g1/data", b); }, "QVADread_region",
                       "QVAD: Failed to open file", H5E_CANTOPENFILE, kt::QVAD_FILE));
    EXPECT_TRUE(Throws([&] { (void)kovix::read_block<int>(name, "/g1", b); }, "QVADread_region",
                       "QVAD: Failed to open dataset", H5E_CANTOPENOBJ, kt::QVAD_FILE));
    // Row 6 lies outside the 6 x 7 dataset. The block itself is well formed with four elements, so
    // a buffer can be allocated, and the failure comes from the read.
    EXPECT_TRUE(Throws([&] { (void)kovix::read_block<int>(name, "/g1/data", {{5, 5}, {6, 6}}); }, "QVADread_region",
                       "QVAD: Unable to retrieve elements", H5E_READERROR, kt::QVAD_FILE));
    // Corners that make no block, or too many elements to count, are the C
    // function's to refuse, not a buffer the wrapper could not allocate.
    const hsize_t top = ~hsize_t(0);
    // The first block ends before it starts. In the second the extent is top - 0 + 1, which wraps
    // to 0 in 64 bits. In both cases an element count worked out from the corners would be
    // meaningless, and the error still has to come from the C function.
    for (const kovix::block &none : {kovix::block{{5, 0}, {2, 0}}, kovix::block{{0, 0}, {top, 0}}})
        EXPECT_TRUE(Throws([&] { (void)kovix::read_block<int>(name, "/g1/data", none); }, "QVADread_region",
                           "QVAD: Failed to select hyperslab", H5E_CANTSELECT, kt::QVAD_FILE));
    // Each extent is top - 1 - 0 + 1 = top, which just fits in 64 bits, but the product of the two
    // does not. This gets further than the blocks above and fails while the memory dataspace is
    // created.
    kovix::block huge{{0, 0}, {top - 1, top - 1}};
    kt::Outcome c = kt::run([&] {
        hsize_t corners[] = {0, 0, top - 1, top - 1};
        // A single int is enough, because the C function gives up on the dataspace before it reads
        // anything into the buffer.
        int buf;
        return QVADread_region(name.c_str(), "/g1/data", corners, H5T_NATIVE_INT, &buf);
    });
    try {
        (void)kovix::read_block<int>(name, "/g1/data", huge);
        ADD_FAILURE() << "no exception";
    } catch (const kovix::error &e) {
        std::vector<kt::Stack> stacks = kt::parse_stacks(c.printed);
        ASSERT_EQ(stacks.size(), 1u);
        ASSERT_EQ(kt::library_records(stacks[0]).size(), 1u);
        EXPECT_EQ(e.message(), kt::library_records(stacks[0])[0].message);
        EXPECT_EQ(e.message(), "QVAD: Failed to create dataspace for retrieving elements");
        EXPECT_EQ(e.minor(), kt::minor_text(H5E_CANTCREATE));
    }
    // Corners for a rank-2 dataset against a rank-3 one, in either direction.
    EXPECT_TRUE(Refuses<>([&] { (void)kovix::read_block<int>(name, "/g1/cube", b); }));
    EXPECT_TRUE(Refuses<>(
        [&] { (void)kovix::read_block<int>(name, "/g1/data", {{0, 0, 0}, {0, 0, 0}}); }));
}

TEST_F(CxxCopy, CopyBlockMatchesTheCFunction)
{
    std::string c_new = dir.path("c_new.h5"), cxx_new = dir.path("cxx_new.h5");
    hsize_t corners[] = {1, 2, 2, 4};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVADcopy_region(name.c_str(), "/g1/data", corners, c_new.c_str(), "/a/b/copy", nullptr);
    })));
    // Neither destination file exists yet, and copy_block creates it along with the groups /a and
    // /b. copy_region behaves differently: it fails when the destination file is absent.
    kovix::copy_block(name, "/g1/data", {{1, 2}, {2, 4}}, cxx_new, "/a/b/copy");
    {
        kt::H5Id c = kt::open_file(c_new, H5F_ACC_RDONLY), cxx = kt::open_file(cxx_new, H5F_ACC_RDONLY);
        EXPECT_EQ(kt::dataset_dims(cxx, "/a/b/copy"), kt::dataset_dims(c, "/a/b/copy"));
        EXPECT_EQ(kt::read_dataset<int>(cxx, "/a/b/copy"), kt::read_dataset<int>(c, "/a/b/copy"));
        EXPECT_EQ(kt::read_dataset<int>(cxx, "/a/b/copy"), kt::block_of(values, dims, {{1, 2}, {2, 4}}));
    }

    // Into an existing dataset of another rank.
    hsize_t dest[] = {0, 1, 1, 3};
    // Source corners (0, 0, 0) to (0, 1, 2) make a block of 1 x 2 x 3, and the destination is 2 x
    // 3. Ranks may differ between the two sides as long as each block has the rank of its own
    // dataset and the element counts agree.
    hsize_t src[] = {0, 0, 0, 0, 1, 2};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVADcopy_region(name.c_str(), "/g1/cube", src, c_name.c_str(), "/dst", dest);
    })));
    kovix::copy_block(name, "/g1/cube", {{0, 0, 0}, {0, 1, 2}}, cxx_name, "/dst", {{0, 1}, {1, 3}});
    expect_same("/dst");
    // The six source elements in row-major order, the rest untouched.
    kt::H5Id cxx = kt::open_file(cxx_name, H5F_ACC_RDONLY);
    std::vector<int> want(20, -1);
    const int moved[] = {100, 101, 102, 104, 105, 106};
    // Maps the k-th moved element to its place in the 4 x 5 destination: rows of three, starting
    // in column 1. For k = 4 the index is 1 x 5 + 1 + 1 = 7, row 1 column 2, which receives 105.
    // The source skips 103 because its block stops one short of the cube's last column.
    for (int k = 0; k < 6; ++k) want[(k / 3) * 5 + 1 + k % 3] = moved[k];
    EXPECT_EQ(kt::read_dataset<int>(cxx, "/dst"), want);
}

TEST_F(CxxCopy, CopyBlockFailures)
{
    kovix::block b{{0, 0}, {1, 1}};
    EXPECT_TRUE(Throws([&] { kovix::copy_block(dir.path("absent.h5"), "/g1/data", b, cxx_name, "/x"); },
                       "QVADcopy_region", "QVAD: Failed to open source file", H5E_CANTOPENFILE,
                       kt::QVAD_FILE));
    EXPECT_TRUE(Throws([&] { kovix::copy_block(name, "/g1/data", b, cxx_name, "/dst"); }, "QVADcopy_region",
                       "QVAD: No block corners given", H5E_BADVALUE, kt::QVAD_FILE));
    EXPECT_TRUE(Refuses<>(
        [&] { kovix::copy_block(name, "/g1/cube", b, cxx_name, "/x"); }));
    // The file name was only a source, so the failed open must not have created it as a side
    // effect.
    EXPECT_FALSE(std::filesystem::exists(dir.path("absent.h5")));
}

TEST_F(Cxx, BitfieldsMatchTheCFunction)
{
    std::vector<std::uint8_t> bytes{0xB5, 0x0F, 0xF0, 0x00, 0xFF, 0x3C};
    kt::write_dataset(file, "/bytes", {6}, bytes, H5T_STD_U8LE);
    kt::H5Id dset(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    // Besides ordinary fields this covers the edges: (7, 4) reaches past the top bit of the byte,
    // (0, 8) takes all of it, (32, 8) has an offset as large as the word, and (3, 0) is empty.
    // From 0xB5, binary 10110101, the field (2, 3) is 101, or 5, and (7, 4) is 1.
    std::vector<kovix::bitfield> fields{{0, 2}, {2, 3}, {5, 3}, {7, 4}, {0, 8}, {32, 8}, {3, 0}};
    std::vector<unsigned> offsets, lengths;
    for (const kovix::bitfield &f : fields) {
        offsets.push_back(f.offset);
        lengths.push_back(f.length);
    }

    // Starts from a fresh copy of the dataset's dataspace, in which everything is selected, and
    // lets the argument narrow it. Doing nothing therefore means all six bytes.
    auto space_of = [&](auto select) {
        kt::H5Id space(H5Dget_space(dset));
        select(space.get());
        return space;
    };
    std::vector<std::pair<kt::H5Id, std::vector<std::size_t>>> spaces;
    spaces.emplace_back(space_of([](hid_t) {}), std::vector<std::size_t>{0, 1, 2, 3, 4, 5});
    // Point selections keep the order in which the points were given. The results must follow 5,
    // 1, 3, and a version that walked the dataset in storage order would return 1, 3, 5.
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
        // The extra slot keeps the vector from being empty, so data() is a real pointer even for
        // the selection of nothing. It is removed again before the comparison. The fill of -7 is
        // no possible field value, so a slot left unwritten stands out.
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
                // Offset and length are taken modulo 32, so that (32, 8) behaves like (0, 8) and
                // the shifts stay below the width of unsigned. A length of 0 gives the mask 0 and
                // hence the value 0.
                unsigned byte = bytes[elements[i]], shift = fields[j].offset % 32, width = fields[j].length % 32;
                EXPECT_EQ(got(i, j), static_cast<int>((byte >> shift) & ((1u << width) - 1))) << i << "," << j;
                // Values are laid out element by element, with all fields of one element together,
                // so field j of element i is at i * f + j. at() checks both indices and throws, as
                // tested next.
                EXPECT_EQ(got.at(i, j), c_values[i * f + j]);
            }
        EXPECT_THROW(got.at(elements.size(), 0), std::out_of_range);
        EXPECT_THROW(got.at(0, f), std::out_of_range);

        kovix::bitfield_values none = kovix::bitfields(dset, space, {});
        // With no fields the result still knows how many elements were selected. The count
        // therefore cannot be derived by dividing the number of values by the number of fields.
        EXPECT_EQ(none.elements(), elements.size());
        EXPECT_TRUE(none.values().empty());
    }
}

TEST_F(Cxx, BitfieldsFailures)
{
    kt::H5Id dset(H5Dopen2(file, "/g1/data", H5P_DEFAULT));
    EXPECT_TRUE(Throws([&] { (void)kovix::bitfields(dset, H5I_INVALID_HID, {{0, 1}}); }, "QVADread_bitfield_value",
                       "QVAD: Failed to find selection type", H5E_BADSELECT, kt::QVAD_FILE));
    // The dataset identifier belongs to the caller, and a failing call must leave it open.
    EXPECT_GT(H5Iis_valid(dset), 0);
}

// ---------------------------------------------------------------------------
// Arguments checked before any arithmetic
// ---------------------------------------------------------------------------

// Corners of different ranks, or of another rank than the dataset's, reach
// no C function and no corner arithmetic: every function that takes a block.
TEST_F(CxxCopy, BlocksOfTheWrongRankAreRefusedFirst)
{
    kt::write_dataset(file, "/bytes", {6}, std::vector<std::uint8_t>(6, 1), H5T_STD_U8LE);
    kt::H5Id bytes(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    // Scalar datasets (rank 0) on both sides: any block is of another rank.
    kt::write_dataset(file, "/one", {}, std::vector<std::uint8_t>{7}, H5T_STD_U8LE);
    kt::H5Id one(H5Dopen2(file, "/one", H5P_DEFAULT));
    // The file identifier is a temporary that closes at the end of this statement, so the calls
    // under test find the file unheld when they open it by name.
    kt::write_dataset(kt::open_file(cxx_name), "/scalar", {}, std::vector<int>{-1});
    kovix::region_ref r = from(ref);
    // uneven has corners of ranks 2 and 1, flat has rank 1 and deep rank 3. fine is a proper 2 x 3
    // block for the 2-D datasets. Where it serves as the source of a case labelled destination,
    // nothing but the other block can be the reason for the refusal.
    const kovix::block uneven{{0, 0}, {1}}, flat{{0}, {1}}, deep{{0, 0, 0}, {0, 0, 1}}, fine{{0, 0}, {1, 2}};
    struct Case {
        const char *label;
        std::function<void()> call;
    };
    std::vector<int> room(64);
    std::vector<Case> cases{
        {"read_block uneven", [&] { (void)kovix::read_block<int>(name, "/g1/data", uneven); }},
        {"read_block bytes uneven", [&] { (void)kovix::read_block(name, "/g1/data", uneven, H5T_NATIVE_INT); }},
        {"read_block into uneven", [&] { kovix::read_block(name, "/g1/data", uneven, room.data(), room.size()); }},
        {"read_block rank 1 of 2", [&] { (void)kovix::read_block<int>(name, "/g1/data", flat); }},
        {"read_block rank 3 of 2", [&] { (void)kovix::read_block<int>(name, "/g1/data", deep); }},
        {"create_region_reference uneven", [&] { (void)kovix::create_region_reference(file, "/g1/data", uneven); }},
        {"create_region_references rank", [&] {
             (void)kovix::create_region_references(file, {{"/g1/data", fine}, {"/g1/cube", fine}});
         }},
        {"copy_region uneven", [&] { kovix::copy_region(file, r, cxx_name, "/dst", uneven); }},
        {"copy_region rank", [&] { kovix::copy_region(file, r, cxx_name, "/dst", flat); }},
        {"copy_reference uneven", [&] { (void)kovix::copy_reference(file, r, cxx_name, "/dst", uneven); }},
        {"copy_reference rank", [&] { (void)kovix::copy_reference(file, r, cxx_name, "/dst", deep); }},
        {"copy_block source uneven", [&] { kovix::copy_block(name, "/g1/data", uneven, cxx_name, "/new"); }},
        {"copy_block source rank", [&] { kovix::copy_block(name, "/g1/cube", fine, cxx_name, "/new"); }},
        {"copy_block destination uneven", [&] { kovix::copy_block(name, "/g1/data", fine, cxx_name, "/dst", uneven); }},
        {"copy_block destination rank", [&] { kovix::copy_block(name, "/g1/data", fine, cxx_name, "/dst", deep); }},
        {"bitfields block rank", [&] { (void)kovix::bitfields(bytes, fine, {{0, 1}}); }},
        {"bitfields block uneven", [&] { (void)kovix::bitfields(bytes, uneven, {{0, 1}}); }},
        {"read_block rank 1 of 0", [&] { (void)kovix::read_block<int>(name, "/one", flat); }},
        {"bitfields block rank 1 of 0", [&] { (void)kovix::bitfields(one, flat, {{0, 1}}); }},
        {"copy_region rank 1 of 0", [&] { kovix::copy_region(file, r, cxx_name, "/scalar", flat); }},
        {"copy_reference rank 1 of 0", [&] { (void)kovix::copy_reference(file, r, cxx_name, "/scalar", flat); }},
        {"copy_block source rank 1 of 0", [&] { kovix::copy_block(name, "/one", flat, cxx_name, "/new"); }},
        {"copy_block destination rank 1 of 0",
         [&] { kovix::copy_block(name, "/g1/data", fine, cxx_name, "/scalar", flat); }},
    };
    // The snapshots cover the source and the destination. Taken before and after all cases, they
    // show that a refused call leaves no new dataset, group or value behind, and the zeroed buffer
    // is checked for the same reason.
    kt::Snapshot before = kt::join(kt::snapshot_file(cxx_name), kt::snapshot(file));
    for (const Case &c : cases) EXPECT_TRUE(Refuses<>(c.call)) << c.label;
    EXPECT_TRUE(kt::changed(before, kt::join(kt::snapshot_file(cxx_name), kt::snapshot(file))).empty());
    EXPECT_EQ(room, std::vector<int>(64, 0));
}

// ---------------------------------------------------------------------------
// Exceptions
// ---------------------------------------------------------------------------

TEST_F(Cxx, OneBaseForEverythingAndTheStandardCounterparts)
{
    static_assert(std::is_base_of_v<kovix::exception, kovix::error>);
    static_assert(std::is_base_of_v<kovix::exception, kovix::invalid_argument>);
    static_assert(std::is_base_of_v<kovix::exception, kovix::length_error>);
    static_assert(std::is_base_of_v<std::runtime_error, kovix::error>);
    static_assert(std::is_base_of_v<std::invalid_argument, kovix::invalid_argument>);
    static_assert(std::is_base_of_v<std::length_error, kovix::length_error>);

    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 2}}}));
    std::vector<int> small(2);
    struct Case {
        const char *operation;
        std::function<void()> call;
    };
    // One case for each exception type, in the order error, invalid_argument, length_error: an
    // unresolvable reference, a rank-1 block for a rank-3 dataset, and a buffer of two ints for a
    // region of six.
    std::vector<Case> cases{
        {"kovix::read_region", [&] { (void)kovix::read_region<int>(file, kovix::region_ref()); }},
        {"kovix::read_block", [&] { (void)kovix::read_block<int>(name, "/g1/cube", {{0}, {1}}); }},
        {"kovix::read_region", [&] { kovix::read_region(file, ref, small); }},
    };
    for (const Case &c : cases) {
        // Caught by the library's base, and by std::exception too (each
        // exception has exactly one std::exception base).
        bool by_base = false, by_std = false;
        try {
            c.call();
        } catch (const kovix::exception &e) {
            by_base = std::string(e.operation()) == c.operation && std::string(e.what()).rfind(c.operation, 0) == 0;
        }
        try {
            // The call is repeated to be caught by the standard base. If a type inherited
            // std::exception along two paths, the conversion would be ambiguous, this handler
            // would not match, and the exception would leave the test.
            c.call();
        } catch (const std::exception &e) {
            by_std = std::string(e.what()).rfind(c.operation, 0) == 0;
        }
        EXPECT_TRUE(by_base && by_std) << c.operation;
    }
    EXPECT_THROW(kovix::read_region(file, ref, small), std::length_error);
    EXPECT_THROW((void)kovix::read_block<int>(name, "/g1/cube", {{0}, {1}}), std::invalid_argument);
}

// what() names the operation, the file and path, kovix's message and HDF5's
// innermost cause, in words a user can act on.
TEST_F(Cxx, WhatSaysWhatHappenedAndWhy)
{
    try {
        (void)kovix::read_block<int>(dir.path("absent.h5"), "/g1/data", {{0, 0}, {1, 1}});
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("kovix::read_block(" + dir.path("absent.h5") + ", /g1/data): QVADread_region: "
                             "QVAD: Failed to open file",
                             0),
                  0u)
            << what;
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->library, "HDF5");
        // The cause is given as its function followed by "(): " and its message. The message must
        // contain the file name as well, which is the part that helps a user to find the wrong
        // path.
        EXPECT_NE(what.find("; HDF5: " + e.cause()->function + "(): " + e.cause()->message), std::string::npos);
        EXPECT_NE(e.cause()->message.find("absent.h5"), std::string::npos) << e.cause()->message;
    }
    // A file the caller holds read-only cannot be written: HDF5 says so, and
    // what() passes it on.
    std::string other = dir.path("other.h5");
    // The identifier returned by create_file is a temporary and closes here. The next statement
    // can then open the file read-only, with no writable identifier to it left in the process.
    kt::write_dataset(kt::create_file(other), "/d", {2, 3}, std::vector<int>(6, 0));
    kt::H5Id held = kt::open_file(other, H5F_ACC_RDONLY);
    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 2}}}));
    try {
        // Source and destination are both 2 x 3 and the dataset exists, so the read-only
        // identifier held above is the only obstacle. HDF5 refuses write access to a file that the
        // same process has open for reading only.
        kovix::copy_region(file, ref, other, "/d", {{0, 0}, {1, 2}});
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("kovix::copy_region(" + other + ", /d): QVABcopy_region: QVAB: Failed to open file", 0),
                  0u)
            << what;
        EXPECT_NE(what.find("read-only"), std::string::npos) << what;
    }
}

// ---------------------------------------------------------------------------
// Handles and files
// ---------------------------------------------------------------------------

TEST_F(Cxx, OpenFileCloseAndShare)
{
    // Gives up the fixture's writable identifier first, so that open_file opens the file anew and
    // the access mode checked below comes from that call alone.
    file.reset();
    kovix::handle f = kovix::open_file(name);
    EXPECT_GT(H5Iis_valid(f), 0);
    unsigned intent = 0;
    H5Fget_intent(f, &intent);
    EXPECT_EQ(intent, unsigned(H5F_ACC_RDONLY));
    hid_t raw = f.get();
    f.close();
    EXPECT_FALSE(f);
    EXPECT_LE(H5Iis_valid(raw), 0);
    EXPECT_NO_THROW(f.close());  // an empty handle closes nothing

    try {
        (void)kovix::open_file(dir.path("absent.h5"));
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        // The failure comes straight from HDF5 without any C function of the library between, so
        // the function named is H5Fopen and failure() is null. Code that handles errors should use
        // function() and records() where both kinds can occur.
        EXPECT_EQ(e.function(), "H5Fopen");
        EXPECT_STREQ(e.operation(), "kovix::open_file");
        ASSERT_FALSE(e.records().empty());
        EXPECT_EQ(e.records().front().function, "H5Fopen");
        EXPECT_EQ(e.failure(), nullptr);  // no record of kovix's own
    }

    // A borrowed identifier: the handle gives back only its own reference.
    hid_t type = H5Tcopy(H5T_NATIVE_INT);
    {
        kovix::handle shared = kovix::handle::share(type);
        EXPECT_EQ(H5Iget_ref(type), 2);
        EXPECT_EQ(shared.get(), type);
    }
    EXPECT_EQ(H5Iget_ref(type), 1);
    H5Tclose(type);
    // The identifier was closed in the line above. share() has to add a reference to something
    // that exists, so a stale identifier is refused when the handle is made, not later when it is
    // closed.
    EXPECT_THROW((void)kovix::handle::share(type), kovix::invalid_argument);

    // A failing close is reported: a dataspace closed behind the handle's back.
    kovix::handle space(H5Screate(H5S_SCALAR));
    // Closes the dataspace while the handle still stores its number. A destructor has no good way
    // to report the failed release, and close() exists for callers who need to know about it.
    H5Sclose(space);
    try {
        space.close();
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        EXPECT_EQ(e.function(), "H5Idec_ref");
        EXPECT_STREQ(e.operation(), "kovix::handle::close");
        EXPECT_FALSE(e.records().empty());
    }
    // The handle is empty even though close() threw. It does not keep the stale number, which HDF5
    // would reject again when the destructor runs.
    EXPECT_FALSE(space);
}

// ---------------------------------------------------------------------------
// Blocks from ordinary values
// ---------------------------------------------------------------------------

TEST(CxxBlock, FromValuesRangesAndStartCount)
{
    int i = 1, j = 2, k = 2, l = 4;
    // The corners are int variables. A constructor that took only lists of hsize_t would reject
    // them as a narrowing conversion, so this line checks at compile time that ordinary integers
    // are accepted. The mixed block below does the same for a list whose entries differ in type.
    kovix::block from_ints{{i, j}, {k, l}};
    std::array<long, 2> s{1, 2};
    std::vector<unsigned short> e{2, 4};
    kovix::block from_ranges(s, e);
    kovix::block from_literals{{1, 2}, {2, 4}};
    const hsize_t top = ~hsize_t(0);
    kovix::block mixed{{0, 0}, {top, 0}};
    EXPECT_EQ(from_ints, from_literals);
    EXPECT_EQ(from_ranges, from_literals);
    EXPECT_EQ(mixed.end, (std::vector<hsize_t>{top, 0}));
    // The end is start + count - 1, because corners are inclusive: 1 + 2 - 1 = 2 and 2 + 3 - 1 =
    // 4. Both forms, ranges and literal lists, must arrive at the block (1, 2) to (2, 4).
    EXPECT_EQ(kovix::block::from_start_count(std::array<int, 2>{1, 2}, std::vector<int>{2, 3}), from_literals);
    EXPECT_EQ(kovix::block::from_start_count({1, 2}, {2, 3}), from_literals);
    EXPECT_EQ(from_literals.shape(), (std::vector<hsize_t>{2, 3}));
    EXPECT_EQ(from_literals.elements(), 6u);
    EXPECT_EQ(kovix::block().elements(), 1u);  // rank 0: a scalar's one element

    struct Bad {
        const char *label;
        std::function<void()> make;
    };
    // Values that cannot become a correct block or shape. i - 2 is -1, which would turn into a
    // huge unsigned number. A count of 0 has no inclusive end. Start top with count 2 ends past 64
    // bits, and the extent from 0 to top is 2^64, which wraps to 0.
    std::vector<Bad> refused{
        {"negative", [&] { kovix::block b{{i - 2, 0}, {1, 1}}; }},
        {"count 0", [] { (void)kovix::block::from_start_count({0, 0}, {1, 0}); }},
        {"count ranks", [] { (void)kovix::block::from_start_count({0, 0}, {1}); }},
        {"count past 64 bits", [&] { (void)kovix::block::from_start_count({top}, {2}); }},
        {"shape of uneven corners", [] { (void)kovix::block({0, 0}, {1}).shape(); }},
        {"shape of no block", [] { (void)kovix::block({3}, {2}).shape(); }},
        {"shape that wraps", [&] { (void)kovix::block({0}, {top}).shape(); }},
    };
    for (const Bad &b : refused) EXPECT_THROW(b.make(), kovix::invalid_argument) << b.label;
    // Here each extent fits in 64 bits and only their product does not. The block is well formed
    // but too large to count, so it gives length_error and not invalid_argument.
    EXPECT_THROW((void)kovix::block({0, 0}, {top - 1, top - 1}).elements(), kovix::length_error);

    // Three ways to fill a path_block: from a finished block, from two lists, and from two ranges
    // of other integer types. All of them must give the same block.
    kovix::path_block a{"/d", from_ints}, b{"/d", {i, j}, {k, l}}, c{std::string("/d"), s, e};
    EXPECT_EQ(a.block, from_literals);
    EXPECT_EQ(b.block, from_literals);
    EXPECT_EQ(c.block, from_literals);
    EXPECT_EQ(c.path, "/d");
}

// ---------------------------------------------------------------------------
// Describing whole-dataset selections; typed reads; buffers
// ---------------------------------------------------------------------------

TEST_F(Cxx, DescribeAWholeDatasetSelection)
{
    kovix::create_ref_to_all(file, "/g1", "/index");
    std::vector<kovix::region_ref> refs = kovix::read_references(file, "/index");
    // The references are stored by name in increasing order, so the cube comes before data. The
    // indices used below depend on that.
    ASSERT_EQ(refs.size(), 2u);  // /g1/cube, /g1/data
    kovix::region_info cube = kovix::describe(file, refs[0]);
    EXPECT_EQ(cube.path, "/g1/cube");
    EXPECT_EQ(cube.selection, H5S_SEL_ALL);
    EXPECT_EQ(cube.rank, 3u);
    EXPECT_EQ(cube.count, 1u);
    // A whole-dataset selection has no block list, so the full extent is reported as its one
    // block: 2 x 3 x 4 gives the inclusive corners (0, 0, 0) to (1, 2, 3).
    EXPECT_EQ(cube.first, (kovix::block{{0, 0, 0}, {1, 2, 3}}));
    EXPECT_GT(H5Tequal(cube.type, H5T_NATIVE_INT), 0);
    kovix::region_info data = kovix::describe(file, from(kt::all_ref(file, "/g1/data")));
    EXPECT_EQ(data.first, (kovix::block{{0, 0}, {5, 6}}));
    EXPECT_EQ(data.selection, H5S_SEL_ALL);
}

TEST_F(Cxx, TypedReadsWithAnExplicitMemoryType)
{
    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{1, 1}, {2, 3}}}));
    std::vector<int> want = kt::block_of(values, dims, {{1, 1}, {2, 3}});
    // Reverses the four bytes of each value, so that 8 becomes 0x08000000. The work is done in
    // uint32_t, where shifts of the top bits are well defined.
    auto swapped = [](std::vector<int> v) {
        for (int &x : v) {
            std::uint32_t u = static_cast<std::uint32_t>(x);
            u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
            x = static_cast<int>(u);
        }
        return v;
    };
    // Big-endian in memory: on this little-endian machine the bytes swap.
    std::vector<int> be = kovix::read_region<int>(file, ref, H5T_STD_I32BE);
    std::vector<int> be_block = kovix::read_block<int>(name, "/g1/data", {{1, 1}, {2, 3}}, H5T_STD_I32BE);
    if (H5Tequal(H5T_NATIVE_INT, H5T_STD_I32LE) > 0) {
        EXPECT_EQ(be, swapped(want));
        EXPECT_EQ(be_block, swapped(want));
    }
    // A memory type of another size than T, narrower or wider; with a
    // one-byte T the wider type would write past the elements.
    const kovix::block whole{{0, 0}, {5, 6}};
    kovix::region_ref all = from(kt::block_ref(file, "/g1/data", {{whole.start, whole.end}}));
    // The memory type must have the size of T in each of these. In the third case 42 elements of
    // four bytes, 168 in all, would be written into a vector of 42 bytes, so the check has to come
    // before the read.
    std::vector<std::function<void()>> refused{
        [&] { (void)kovix::read_region<int>(file, ref, H5T_NATIVE_DOUBLE); },
        [&] { (void)kovix::read_block<int>(name, "/g1/data", {{0, 0}, {0, 0}}, H5T_NATIVE_SHORT); },
        [&] { (void)kovix::read_region<unsigned char>(file, all, H5T_NATIVE_INT); },
        [&] { (void)kovix::read_block<unsigned char>(name, "/g1/data", whole, H5T_NATIVE_INT); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_TRUE(Refuses<>(refused[i])) << "case " << i;
}

TEST_F(Cxx, ReadsIntoCallersBuffers)
{
    kovix::region_ref ref = from(kt::block_ref(file, "/g1/data", {{{1, 1}, {2, 3}}}));
    std::vector<int> want = kt::block_of(values, dims, {{1, 1}, {2, 3}});
    std::vector<int> room(8, -1);
    // A buffer may be larger than the region. The return value says how many elements were
    // written, six here, and the seventh slot must keep its -1.
    EXPECT_EQ(kovix::read_region(file, ref, room.data(), room.size()), 6u);
    EXPECT_EQ(std::vector<int>(room.begin(), room.begin() + 6), want);
    EXPECT_EQ(room[6], -1);
    std::vector<double> as_double(6);
    EXPECT_EQ(kovix::read_region(file, ref, as_double), 6u);
    EXPECT_EQ(as_double, std::vector<double>(want.begin(), want.end()));
    std::vector<int> bytes_room(6);
    // With an explicit datatype the size argument counts bytes, not elements: six ints of four
    // bytes make 24. The return value is the number of elements all the same.
    EXPECT_EQ(kovix::read_region(file, ref, H5T_NATIVE_INT, bytes_room.data(), 24), 6u);
    EXPECT_EQ(bytes_room, want);
    std::vector<int> block_room(6);
    kovix::read_block(name, "/g1/data", {{1, 1}, {2, 3}}, block_room);
    EXPECT_EQ(block_room, want);

    // Too short: refused before reading, in the buffer's own unit.
    std::vector<int> short_room(5, -1);
    try {
        kovix::read_region(file, ref, short_room);
        FAIL() << "no exception";
    } catch (const kovix::length_error &e) {
        EXPECT_STREQ(e.what(), "kovix::read_region: the buffer holds 5 elements, the region has 6");
    }
    try {
        // One byte less than the 24 needed, so rounding the size to whole elements cannot hide the
        // shortage. The message counts in bytes here and in elements for the typed overloads,
        // following the unit in which the caller gave the size.
        kovix::read_region(file, ref, H5T_NATIVE_INT, short_room.data(), 23);
        FAIL() << "no exception";
    } catch (const kovix::length_error &e) {
        EXPECT_STREQ(e.what(), "kovix::read_region: the buffer holds 23 bytes, the region needs 24");
    }
    try {
        kovix::read_block(name, "/g1/data", {{1, 1}, {2, 3}}, short_room);
        FAIL() << "no exception";
    } catch (const kovix::length_error &e) {
        EXPECT_STREQ(e.what(), "kovix::read_block: the buffer holds 5 elements, the block has 6");
    }
    EXPECT_EQ(short_room, std::vector<int>(5, -1));
}

// ---------------------------------------------------------------------------
// Gathering: shapes checked first; references from another file
// ---------------------------------------------------------------------------

TEST_F(Cxx, MakeDatasetChecksShapesBeforeCreating)
{
    kovix::region_ref a = from(kt::block_ref(file, "/g1/data", {{{0, 0}, {1, 2}}}));   // 2 x 3
    kovix::region_ref b = from(kt::block_ref(file, "/g1/data", {{{2, 0}, {4, 3}}}));   // 3 x 4
    kovix::region_ref c = from(kt::block_ref(file, "/g1/data", {{{2, 0}, {3, 2}}}));   // 2 x 3
    try {
        // The odd region is last in the list, so the message has to name index 2 and compare it
        // with region 0. The group /out must not exist afterwards, which shows that the shapes are
        // checked before any creation starts.
        kovix::make_dataset(file, "/out/rows", H5T_NATIVE_INT, {a, c, b});
        FAIL() << "no exception";
    } catch (const kovix::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "kovix::make_dataset: region 2 has the shape 3 x 4, region 0 the shape 2 x 3: "
                               "regions stacked into a new dataset must agree in every dimension but the first");
    }
    EXPECT_FALSE(kt::exists(file, "/out"));
    // Along the last dimension the rows must agree: 2 x 3 and 2 x 3 do.
    kovix::make_dataset(file, "/out/columns", H5T_NATIVE_INT, {a, c}, kovix::stacking::fortran);
    EXPECT_EQ(kt::dataset_dims(file, "/out/columns"), (std::vector<hsize_t>{2, 6}));
    // Stacking along the last dimension needs equal row counts. a has 2 rows and b has 3, so this
    // is refused, although a and c, both 2 x 3, were joined to 2 x 6 just before.
    EXPECT_TRUE(Refuses<>([&] {
        kovix::make_dataset(file, "/out/columns2", H5T_NATIVE_INT, {a, b}, kovix::stacking::fortran);
    }));
    EXPECT_FALSE(kt::exists(file, "/out/columns2"));
    // An existing destination is written through its own extent: no check.
    kt::write_dataset(file, "/big", {5, 4}, std::vector<int>(20, -1));
    // The two regions bring 12 elements for a destination of 20 and do not share its row length.
    // The first value checked is 0 where the fill was -1, so the data did arrive from the start of
    // the dataset.
    kovix::make_dataset(file, "/big", H5T_NATIVE_INT, {a, c});
    EXPECT_EQ(kt::read_dataset<int>(file, "/big")[0], values[0]);
}

TEST_F(Cxx, MakeDatasetWithFilesAsHandlesAndForeignReferences)
{
    std::string other_name = dir.path("other.h5");
    kovix::handle other(kt::create_file(other_name).release());
    kt::write_dataset(other, "/v", {10}, kt::iota_values({10}, 500));
    kovix::region_ref there = from(kt::block_ref(other, "/v", {{{2}, {4}}}));
    std::vector<kovix::handle> files;
    // Handles cannot be copied, so the vector is filled with push_back and not from an initializer
    // list, which would need copies. share() adds a reference, so other stays open and usable
    // after the vector is gone.
    files.push_back(kovix::handle::share(other));
    kovix::make_dataset(file, "/gathered", H5T_NATIVE_INT, files, {there});
    EXPECT_EQ(kt::read_dataset<int>(file, "/gathered"), (std::vector<int>{502, 503, 504}));

    // Through the destination's file, the reference means nothing there.
    // HDF5 2.x as Debian builds it (assertions on) aborts on a reference
    // that names no heap of the file instead of failing, so the case runs on
    // the versions that answer with an error.
#if !H5_VERSION_GE(2, 0, 0)
    try {
        kovix::make_dataset(file, "/wrong", H5T_NATIVE_INT, {there});
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        EXPECT_NE(std::string(e.what()).find("reference 0 does not resolve in the destination's file"),
                  std::string::npos)
            << e.what();
    }
#endif
}

// ---------------------------------------------------------------------------
// Storing and loading references
// ---------------------------------------------------------------------------

TEST_F(Cxx, WriteAndReadReferences)
{
    // The last reference is the single corner element (5, 6), with the value 5 x 7 + 6 = 41, which
    // identifies it after the round trip through the file.
    std::vector<kovix::region_ref> refs = kovix::create_region_references(
        file, {{"/g1/data", {0, 0}, {1, 1}}, {"/g1/cube", {0, 0, 0}, {1, 2, 3}}, {"/g1/data", {5, 6}, {5, 6}}});
    kovix::write_references(file, "/refs/rois", refs);
    EXPECT_EQ(kt::dataset_dims(file, "/refs/rois"), (std::vector<hsize_t>{3}));
    std::vector<kt::RegionRef> raw = kt::read_region_refs(file, "/refs/rois");  // read with plain HDF5
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(kt::region_target(file, raw[1]).path, "/g1/cube");
    EXPECT_EQ(kovix::read_references(file, "/refs/rois"), refs);
    EXPECT_EQ(kovix::read_region<int>(file, kovix::read_references(file, "/refs/rois")[2]),
              (std::vector<int>{41}));

    // Into an existing dataset of the right size; refused otherwise.
    std::reverse(refs.begin(), refs.end());
    kovix::write_references(file, "/refs/rois", refs);
    EXPECT_EQ(kovix::read_references(file, "/refs/rois"), refs);
    // An existing dataset has to match in length and in type. One reference does not fit the three
    // stored, and /g1/data holds integers. Both are refused by the wrapper before it writes.
    EXPECT_TRUE(Refuses<>([&] { kovix::write_references(file, "/refs/rois", {refs[0]}); }));
    EXPECT_TRUE(Refuses<>([&] { kovix::write_references(file, "/g1/data", refs); }));
    EXPECT_TRUE(Refuses<>([&] { (void)kovix::read_references(file, "/g1/data"); }));
    try {
        (void)kovix::read_references(file, "/absent");
        FAIL() << "no exception";
    } catch (const kovix::error &e) {
        EXPECT_EQ(e.function(), "H5Dopen2");
        EXPECT_FALSE(e.records().empty());
    }
    // An empty list still creates a dataset, which reads back as an empty list. create_ref_to_all
    // differs here, as it creates nothing when it finds nothing.
    kovix::write_references(file, "/refs/none", {});
    EXPECT_TRUE(kovix::read_references(file, "/refs/none").empty());
}

// ---------------------------------------------------------------------------
// Bit fields of a whole dataset, a block, a reference's region
// ---------------------------------------------------------------------------

TEST_F(Cxx, BitfieldsOfADatasetABlockAndARegion)
{
    std::vector<std::uint8_t> bytes{0xB5, 0x0F, 0xF0, 0x00, 0xFF, 0x3C, 0x81, 0x7E};
    kt::write_dataset(file, "/bytes", {2, 4}, bytes, H5T_STD_U8LE);
    kt::H5Id dset(H5Dopen2(file, "/bytes", H5P_DEFAULT));
    std::vector<kovix::bitfield> fields{{0, 4}, {4, 4}, {7, 1}};
    // The expected elements are flat row-major positions in the 2 x 4 dataset, listed in the order
    // of the results. The three fields are the low half of the byte, the high half and the top
    // bit, so 0xB5 gives 5, 11 and 1. The ASSERT leaves only this lambda, and the remaining calls
    // still run.
    auto expect = [&](const kovix::bitfield_values &got, const std::vector<std::size_t> &elements) {
        ASSERT_EQ(got.elements(), elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            unsigned byte = bytes[elements[i]];
            EXPECT_EQ(got(i, 0), static_cast<int>(byte & 15u));
            EXPECT_EQ(got(i, 1), static_cast<int>(byte >> 4));
            EXPECT_EQ(got(i, 2), static_cast<int>(byte >> 7));
        }
    };
    expect(kovix::bitfields(dset, fields), {0, 1, 2, 3, 4, 5, 6, 7});
    // Row 1, columns 1 to 3, with four columns to a row gives the positions 5, 6 and 7. For the
    // points below, (1, 2) is 6 and (0, 0) is 0, in the order in which the reference lists them.
    expect(kovix::bitfields(dset, kovix::block{{1, 1}, {1, 3}}, fields), {5, 6, 7});
    kovix::region_ref points = from(kt::points_ref(file, "/bytes", {{1, 2}, {0, 0}}));
    expect(kovix::bitfields(file, points, fields), {6, 0});
    EXPECT_THROW((void)kovix::bitfields(file, kovix::region_ref(), fields), kovix::error);
}

}  // namespace
