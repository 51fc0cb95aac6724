// SPDX-License-Identifier: BSD-3-Clause
// The promises of the call frame, seen through QVABread_region: silence and
// restored settings on success, a printed stack on failure whatever the
// setting, an empty default stack afterwards, and the records' contents.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

namespace {

// At namespace scope because an HDF5 error callback is a plain function pointer. The tests that
// check it set it to zero before the call under test.
int custom_printer_calls = 0;
herr_t custom_printer(hid_t, void *)
{
    ++custom_printer_calls;
    return 0;
}

// The error printer is state outside the fixture, so SetUp saves it and TearDown puts it back.
class Frame : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before a test installs its own printer with the address of a local client_data.
        // Without the restore, that pointer would outlive the variable.
        H5Eget_auto2(H5E_DEFAULT, &saved_func, &saved_data);
        file = kt::create_file(dir.path("f.h5"));
        // Element (r, c) holds 5r + c, so (1, 1) is 6 and (2, 3) is 13.
        kt::write_dataset(file, "/d", {4, 5}, kt::iota_values({4, 5}));
        // Both corners are inclusive: rows 1 to 2 by columns 1 to 3 give 2 x 3 = 6 elements.
        good = kt::block_ref(file, "/d", {{{1, 1}, {2, 3}}});
    }

    void TearDown() override { H5Eset_auto2(H5E_DEFAULT, saved_func, saved_data); }

    // With a null buffer the call still succeeds and stores the number of elements in count.
    herr_t read_good() { return QVABread_region(file, good, H5T_NATIVE_INT, &count, nullptr); }
    herr_t read_bad() { return QVABread_region(file, bad, H5T_NATIVE_INT, &count, nullptr); }

    // Declared before file: members are destroyed in reverse order, so the file goes before its
    // directory.
    kt::TempDir dir;
    kt::H5Id file;
    kt::RegionRef good;
    // Stays default-constructed, which makes read_bad() fail when the library opens the referenced
    // object.
    kt::RegionRef bad;
    size_t count = 0;
    H5E_auto2_t saved_func = nullptr;
    void *saved_data = nullptr;
};

// A negative result from H5Eget_num would become a huge size_t, so a failed query cannot pass for
// an empty stack.
size_t default_stack_size() { return static_cast<size_t>(H5Eget_num(H5E_DEFAULT)); }

// Pushes a record of the caller's own onto the default stack.
void push_foreign_record()
{
    H5Epush2(H5E_DEFAULT, "caller.c", "caller", 1, H5E_ERR_CLS, H5E_ARGS, H5E_BADVALUE, "old record");
}

TEST_F(Frame, SuccessIsSilentAndRestoresCallersPrinterExactly)
{
    int client_data = 7;
    H5Eset_auto2(H5E_DEFAULT, custom_printer, &client_data);
    custom_printer_calls = 0;

    // run() encloses just the library call, so the settings are read back by HDF5 calls outside
    // the capture.
    EXPECT_TRUE(kt::Succeeded(kt::run([&] { return read_good(); })));

    H5E_auto2_t func = nullptr;
    void *data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    EXPECT_EQ(func, &custom_printer);
    EXPECT_EQ(data, &client_data);
    EXPECT_EQ(custom_printer_calls, 0);
    EXPECT_EQ(count, 6u);
}

TEST_F(Frame, FailurePrintsEvenWithPrintingOffAndRestoresTheSetting)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    kt::Outcome o = kt::run([&] { return read_bad(); });
    EXPECT_TRUE(kt::FailedWith(o, "QVABread_region", "QVAB: Failed to open object referenced",
                               H5E_NOTFOUND, kt::QVAB_FILE));
    // Non-null starting values make the null checks below meaningful: they pass only if
    // H5Eget_auto2 really stored nulls.
    H5E_auto2_t func = reinterpret_cast<H5E_auto2_t>(1);
    void *data = reinterpret_cast<void *>(1);
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    EXPECT_EQ(func, nullptr);
    EXPECT_EQ(data, nullptr);
}

// A printer and client data that nothing but the caller would install:
// neither is the (NULL, NULL) that the frame sets during the call, nor
// HDF5's default.
TEST_F(Frame, FailureWithACustomPrinterPrintsOnceAndGivesItBack)
{
    int client_data = 0;
    H5Eset_auto2(H5E_DEFAULT, custom_printer, &client_data);
    custom_printer_calls = 0;
    kt::Outcome o = kt::run([&] { return read_bad(); });
    EXPECT_TRUE(kt::FailedWith(o, "QVABread_region", "QVAB: Failed to open object referenced",
                               H5E_NOTFOUND, kt::QVAB_FILE));
    EXPECT_EQ(kt::parse_stacks(o.printed).size(), 1u);
    // One printed stack and no callback call together show that the output does not come through
    // the caller's printer.
    EXPECT_EQ(custom_printer_calls, 0);
    H5E_auto2_t func = nullptr;
    void *data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    EXPECT_EQ(func, &custom_printer);
    EXPECT_EQ(data, &client_data);
}

TEST_F(Frame, DefaultStackIsEmptyAfterwardsAndOldRecordsAreGone)
{
    for (bool succeed : {true, false}) {
        SCOPED_TRACE(succeed ? "success" : "failure");
        H5E_auto2_t func;
        void *data;
        H5Eget_auto2(H5E_DEFAULT, &func, &data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        push_foreign_record();
        // Proves the old record is there first; otherwise an empty stack after the call would say
        // nothing.
        ASSERT_EQ(default_stack_size(), 1u);
        kt::Outcome o = kt::run([&] { return succeed ? read_good() : read_bad(); });
        EXPECT_EQ(default_stack_size(), 0u);
        EXPECT_EQ(o.printed.find("old record"), std::string::npos) << o.printed;
        H5Eset_auto2(H5E_DEFAULT, func, data);
    }
}

TEST_F(Frame, SuccessLeavesNoRecordsOfExpectedFailures)
{
    // Creating a missing destination starts with a probe open that fails.
    std::string source = dir.path("f.h5"), dest = dir.path("new.h5");
    // QVADcopy_region takes paths and opens the files itself, so the fixture lets go of its handle
    // first.
    file.reset();
    // Start corner, then end corner: (0, 0) to (1, 1), a block of 2 x 2 elements.
    hsize_t corners[4] = {0, 0, 1, 1};
    ASSERT_TRUE(kt::Succeeded(kt::run([&] {
        return QVADcopy_region(source.c_str(), "/d", corners, dest.c_str(), "/copy", nullptr);
    })));
    EXPECT_EQ(default_stack_size(), 0u);
}

TEST_F(Frame, RecordCarriesClassFunctionFileLineMajorAndMinor)
{
    kt::Outcome o = kt::run([&] { return read_bad(); });
    std::vector<kt::Stack> stacks = kt::parse_stacks(o.printed);
    // An assertion, not an expectation, because stacks[0] is indexed next.
    ASSERT_EQ(stacks.size(), 1u);
    std::vector<kt::Record> ours = kt::library_records(stacks[0]);
    ASSERT_EQ(ours.size(), 1u);
    // This is the library name and version given to the error class; the class name itself is
    // H5HL, checked in a later test.
    EXPECT_EQ(ours[0].library, "HDF5:HL (1.8.14)");
    EXPECT_EQ(ours[0].file, "src/kovix_QVAB.cpp");
    EXPECT_EQ(ours[0].function, "QVABread_region");
    // Any positive line will do, so edits to the library source do not break the test.
    EXPECT_GT(ours[0].line, 0u);
    EXPECT_EQ(ours[0].major, "Failure in High-Level API");
    EXPECT_EQ(ours[0].minor, kt::minor_text(H5E_NOTFOUND));
    // HDF5's own records of the failing dereference come before ours.
    EXPECT_GT(stacks[0].size(), 1u);
}

TEST_F(Frame, ExportedIdentifiersNameTheRegisteredClassAndMessage)
{
    // The identifiers are -1 until a library call registers them, so one call has to come first.
    kt::run([&] { return read_good(); });
    char name[32] = {0};
    H5Eget_class_name(H5HL_ERR_CLS_g, name, sizeof name);
    EXPECT_STREQ(name, "H5HL");
    char text[64] = {0};
    H5E_type_t type;
    H5Eget_msg(H5E_HL_g, &type, text, sizeof text);
    EXPECT_STREQ(text, "Failure in High-Level API");
}

TEST_F(Frame, NothingLeftOpenOnEitherPath)
{
    // Taken after SetUp, so the fixture's open file does not count as a leak.
    kt::IdSnapshot before;
    int values[6];
    EXPECT_TRUE(kt::Succeeded(
        kt::run([&] { return QVABread_region(file, good, H5T_NATIVE_INT, &count, values); })));
    // Row 1 gives 5 + 1 to 5 + 3, row 2 gives 10 + 1 to 10 + 3, in row order.
    EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{6, 7, 8, 11, 12, 13}));
    EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0);
    // No conversion from int to a string type: the read itself fails.
    EXPECT_TRUE(kt::FailedWith(
        kt::run([&] { return QVABread_region(file, good, H5T_C_S1, &count, values); }),
        "QVABread_region", "QVAB: Unable to retrieve elements", H5E_READERROR, kt::QVAB_FILE));
    EXPECT_EQ(kt::IdSnapshot().opened_since(before), 0);
}

}  // namespace
