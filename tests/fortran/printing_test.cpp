// The binding's C stubs and the caller's HDF5 error settings: a printer set
// with H5Eset_auto1 is kept and never called for the stubs' own HDF5 calls,
// and the binding's own refusals go where the library's failures go (the
// thread's kovix error handler, else standard error), under the library's
// class even after a restart of HDF5. Each test runs in a process of its own.
#include "kovix.h"

#include "expect.hpp"
#include "hdf5_compat.hpp"
#include "fixtures.hpp"

#include <H5f90i.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
int_f QVADread_region_c(_fcd file_name, _fcd path, int_f *file_name_len, int_f *path_len,
                        hsize_t_f *block_corners, int_f *rank, hid_t_f *mem_type_id, void *buf);
int_f QVABcreate_region_references_c(hid_t_f *loc_id, hssize_t_f *num_paths, _fcd paths,
                                     int_f *path_lens, int_f *path_width, int_f *corner_count,
                                     hsize_t_f *block_corners, hdset_reg_ref_t *refs);
}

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

INSTANTIATE_TEST_SUITE_P(StubRefusal, StubRefusal, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "AfterH5close" : "First";
                         });

}  // namespace
