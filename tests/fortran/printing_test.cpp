// SPDX-License-Identifier: BSD-3-Clause
// The binding's C stubs and the caller's HDF5 error settings: a printer set
// with H5Eset_auto1 is kept and never called for the stubs' own HDF5 calls,
// and the binding's own refusals go where the library's failures go (the
// thread's kovix error handler, else standard error), under the library's
// class even after a restart of HDF5. Each test runs in a process of its own.
#include "kovix.h"

#include "expect.hpp"
#include "hdf5_compat.hpp"
#include "fixtures.hpp"

#include "kovix_stubs.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>


// The sanitizer build's allocator would stop the process at the allocation
// that a test makes fail on purpose; it is to return null, as malloc does.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A read of a file that does not exist: the stub opens it to learn the
// dataset's rank, then the library fails on it.
int_f read_missing(const std::string &name)
{
    std::string file = name, path = "/d";
    int_f file_len = static_cast<int_f>(file.size()), path_len = 2, rank = 1;
    hsize_t_f corners[] = {1, 1};
    hid_t_f type = H5T_NATIVE_INT;
    int out = 0;
    return QVADread_region_c(file.data(), path.data(), &file_len, &path_len, corners, &rank, &type,
                             &out);
}

// A refusal of the binding's own.
int_f refused()
{
    hid_t_f loc = H5I_INVALID_HID;
    hssize_t_f n = -1;
    char paths[] = " ";
    int_f lens = 0, width = 1, corner_count = 0;
    return QVABcreate_region_references_c(&loc, &n, paths, &lens, &width, &corner_count, nullptr,
                                          nullptr);
}

TEST(StubPrinting, PrinterSetWithSetAuto1IsKept)
{
    if (!kt::compat::has_v1_error_api) GTEST_SKIP() << "this HDF5 has no v1 error interface";
    kt::TempDir dir;
    kt::V1Printer printer;
    const std::pair<const char *, int_f (*)(const std::string &)> calls[] = {
        {"read of a missing file", read_missing},
        {"refusal", [](const std::string &) { return refused(); }},
    };
    for (const auto &[what, call] : calls) {
        SCOPED_TRACE(what);
        kt::Outcome o = kt::run([&] { return call(dir.path("missing.h5")); });
        EXPECT_EQ(o.result, -1);
        EXPECT_TRUE(printer.kept());
    }
}

// The class name, description and message of each record handed to the
// handler.
struct Seen {
    int stacks = 0;
    std::vector<std::pair<std::string, std::string>> records;
};

herr_t note_record(unsigned, const H5E_error2_t *e, void *data)
{
    char name[64] = {0};
    H5Eget_class_name(e->cls_id, name, sizeof name);
    static_cast<Seen *>(data)->records.emplace_back(name, e->desc ? e->desc : "");
    return 0;
}

void note_stack(hid_t stack, void *data)
{
    ++static_cast<Seen *>(data)->stacks;
    H5Ewalk2(stack, H5E_WALK_DOWNWARD, note_record, data);
}

// Before any call of the library, and after H5close() left its class stale.
class StubRefusal : public testing::TestWithParam<bool> {};

TEST_P(StubRefusal, GoesToTheThreadsHandler)
{
    if (GetParam()) {
        ASSERT_LT(kt::run(refused).result, 0);
        ASSERT_GE(H5close(), 0);
    }
    Seen seen;
    kovix_set_error_handler(note_stack, &seen);
    kt::Outcome o = kt::run(refused);
    kovix_set_error_handler(nullptr, nullptr);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(seen.stacks, 1);
    using Record = std::pair<std::string, std::string>;
    EXPECT_EQ(seen.records, (std::vector<Record>{{"H5HL", "QVAB: Negative number of paths"}}));
}

// What the stubs cannot convert or allocate: a name longer than HDF5's
// conversion counts, a list of names too long to allocate. Each fails with
// one record of the binding, as the library's failures do.
TEST(StubRefusal, ConversionsAndAllocationsThatFailLeaveOneRecord)
{
    hid_t_f loc = H5I_INVALID_HID, type = H5T_NATIVE_INT;
    hssize_t_f too_long = hssize_t_f{INT_MAX} + 1, one = 1, none = 0, huge = hssize_t_f{1} << 60;
    char name[] = "n";
    int_f rank = 0, lens = 1, width = 1, corner_count = 0, idx = H5_INDEX_NAME, order = H5_ITER_INC,
          ref_type = H5R_DATASET_REGION;
    hdset_reg_ref_t ref{}, out{};
    const char *too_long_name = "QVAB: Name missing or longer than INT_MAX characters";
    const struct {
        const char *what;
        std::function<int_f()> call;
        const char *message;
    } cases[] = {
        {"make_dataset", [&] { return QVABmake_dataset_c(&loc, &too_long, name, &type, &none, &loc, &ref); },
         too_long_name},
        {"copy_region", [&] { return QVABcopy_region_c(&loc, &ref, &too_long, name, &one, name, &rank, nullptr); },
         too_long_name},
        {"copy_reference",
         [&] { return QVABcopy_reference_c(&loc, &ref, &one, name, &too_long, name, &rank, nullptr, &out); },
         too_long_name},
        {"create_ref_to_all",
         [&] { return QVABcreate_ref_to_all_c(&loc, &one, name, &too_long, name, &idx, &order, &ref_type); },
         too_long_name},
        {"create_region_references",
         [&] {
             return QVABcreate_region_references_c(&loc, &huge, name, &lens, &width, &corner_count, nullptr,
                                                   &out);
         },
         "QVAB: Failed to allocate enough memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        kovix_set_error_handler(note_stack, &seen);
        kt::Outcome o = kt::run(c.call);
        kovix_set_error_handler(nullptr, nullptr);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(seen.stacks, 1);
        using Record = std::pair<std::string, std::string>;
        EXPECT_EQ(seen.records, (std::vector<Record>{{"H5HL", c.message}}));
    }
}

INSTANTIATE_TEST_SUITE_P(StubRefusal, StubRefusal, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "AfterH5close" : "First";
                         });

}  // namespace
