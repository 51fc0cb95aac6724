// SPDX-License-Identifier: BSD-3-Clause
// The library across a restart of HDF5 (H5close(), as MPI_Finalize also
// runs it, after which HDF5 starts again on its next call) and at the exit
// of the process. Each test runs in a process of its own (CTest runs them
// one by one); the exits are watched in child processes.
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "hdf5_compat.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string class_name(hid_t cls)
{
    char text[64] = {0};
    H5Eget_class_name(cls, text, sizeof text);
    return text;
}

herr_t failing_call()
{
    hdset_reg_ref_t ref{};
    return QVABread_region(H5I_INVALID_HID, &ref, H5T_NATIVE_INT, nullptr, nullptr);
}

// A succeeding call: a file and a reference made and read.
void succeeding_call(const std::string &name)
{
    kt::H5Id file = kt::create_file(name);
    kt::write_dataset(file, "/d", {4}, kt::iota_values({4}));
    kt::RegionRef ref = kt::block_ref(file, "/d", {{{0}, {1}}});
    size_t n = 0;
    if (QVABread_region(file, ref, H5T_NATIVE_INT, &n, nullptr) < 0 || n != 2) std::_Exit(3);
}

// What a child process that runs `body` and then exits writes to standard
// error, and its exit status.
std::pair<std::string, int> stderr_of_child(const std::function<void()> &body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"pipe failed", -1};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDERR_FILENO);
        body();
        std::exit(0);  // runs the exit handlers, the library's among them
    }
    close(pipe_fds[1]);
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Restart, RecordsKeepTheLibrarysClassAfterH5close)
{
    kt::Outcome first = kt::run(failing_call);
    ASSERT_TRUE(kt::FailedWith(first, "QVABread_region", "QVAB: Failed to open object referenced",
                               H5E_NOTFOUND, kt::QVAB_FILE));
    // HDF5 starts again; the class and major message are registered anew
    // and the exported identifiers name them. A second restart finds the
    // library watching for HDF5's close again.
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_GE(H5close(), 0);
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(testing::Message() << "restart " << restart << ", call " << call);
            kt::Outcome again = kt::run(failing_call);
            EXPECT_TRUE(kt::FailedWith(again, "QVABread_region",
                                       "QVAB: Failed to open object referenced", H5E_NOTFOUND,
                                       kt::QVAB_FILE));
            EXPECT_EQ(class_name(H5HL_ERR_CLS_g), "H5HL");
            char major[64] = {0};
            H5E_type_t type;
            EXPECT_GT(H5Eget_msg(H5E_HL_g, &type, major, sizeof major), 0);
            EXPECT_STREQ(major, "Failure in High-Level API");
        }
    }
}

// The class name and description of each record of the stacks handed to
// the handler.
struct Seen {
    std::vector<std::pair<std::string, std::string>> records;
};

herr_t note_record(unsigned, const H5E_error2_t *e, void *data)
{
    static_cast<Seen *>(data)->records.emplace_back(class_name(e->cls_id), e->desc ? e->desc : "");
    return 0;
}

void note_stack(hid_t stack, void *data) { H5Ewalk2(stack, H5E_WALK_DOWNWARD, note_record, data); }

// After a restart HDF5 numbers identifiers from the start again, so the
// caller's first class (and major message) get the numbers the library's
// had. The library must still tell its own registration from the caller's:
// its records under its class, the caller's class and message untouched.
class RestartWithCallersClass : public testing::TestWithParam<bool> {};

TEST_P(RestartWithCallersClass, LeavesThemAlone)
{
    const bool with_major = GetParam();
    ASSERT_LT(kt::run(failing_call).result, 0);  // the library's first registration
    ASSERT_GE(H5close(), 0);

    hid_t mine = H5Eregister_class("MYAPP", "myapp", "1.0");
    ASSERT_GE(mine, 0);
    hid_t my_major = with_major ? H5Ecreate_msg(mine, H5E_MAJOR, "MYAPP major") : H5I_INVALID_HID;
    if (with_major) {
        ASSERT_GE(my_major, 0);
    }

    Seen seen;
    kovix_set_error_handler(note_stack, &seen);
    herr_t result = failing_call();
    kovix_set_error_handler(nullptr, nullptr);
    EXPECT_LT(result, 0);
    // The library's record under its class; HDF5's own follow it.
    ASSERT_FALSE(seen.records.empty());
    EXPECT_EQ(seen.records[0].first, "H5HL");
    EXPECT_EQ(seen.records[0].second, "QVAB: Failed to open object referenced");
    for (const auto &record : seen.records) EXPECT_NE(record.first, "MYAPP") << record.second;

    EXPECT_EQ(class_name(mine), "MYAPP");
    if (with_major) {
        char text[64] = {0};
        H5E_type_t type;
        EXPECT_GT(H5Eget_msg(my_major, &type, text, sizeof text), 0);
        EXPECT_STREQ(text, "MYAPP major");
        H5Eclose_msg(my_major);
    }
    H5Eunregister_class(mine);
}

#if KT_REFERENCE_DRIVER
// The driver through which targets of references into other files are
// reopened is unregistered when HDF5 closes, with every driver: a call after
// the restart registers it again. The target is held open read-only, which
// only that driver reads.
TEST(Restart, ReferenceTargetsReopenAfterH5close)
{
    kt::TempDir dir;
    {
        kt::H5Id t = kt::create_file(dir.path("t.h5"));
        kt::write_dataset(t, "/d", {4}, kt::iota_values({4}));
        kt::H5Id dset(H5Dopen2(t, "/d", H5P_DEFAULT));
        kt::H5Id space(H5Dget_space(dset));
        hsize_t start = 1, count = 1, block = 2, one = 1;
        ASSERT_GE(H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, &block), 0);
        H5R_ref_t ref;
        ASSERT_GE(H5Rcreate_region(t, "/d", space, H5P_DEFAULT, &ref), 0);
        kt::H5Id f = kt::create_file(dir.path("f.h5"));
        kt::H5Id refs_space(H5Screate_simple(1, &one, nullptr));
        kt::H5Id refs(H5Dcreate2(f, "/refs", H5T_STD_REF, refs_space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        ASSERT_GE(H5Dwrite(refs, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, &ref), 0);
        H5Rdestroy(&ref);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "after H5close()");
        {
            kt::H5Id held = kt::open_file(dir.path("t.h5"), H5F_ACC_RDONLY);
            kt::H5Id f = kt::open_file(dir.path("f.h5"), H5F_ACC_RDONLY);
            kt::H5Id refs(H5Dopen2(f, "/refs", H5P_DEFAULT));
            H5R_ref_t ref;
            ASSERT_GE(H5Dread(refs, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, &ref), 0);
            int got[2] = {0, 0};
            EXPECT_TRUE(kt::Succeeded(kt::run([&] {
                return kovix_read_region2(f, &ref, H5T_NATIVE_INT, nullptr, got);
            })));
            EXPECT_EQ(got[0], 1);
            EXPECT_EQ(got[1], 2);
            H5Rdestroy(&ref);
        }
        ASSERT_GE(H5close(), 0);
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Restart, RestartWithCallersClass, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "ClassAndMajor" : "ClassOnly";
                         });

TEST(Restart, ExitsWithoutAWord)
{
    kt::TempDir dir;
    struct Case {
        const char *what;
        std::function<void()> body;
    } cases[] = {
        {"a call", [&] { succeeding_call(dir.path("a.h5")); }},
        {"a call, then H5close()",
         [&] {
             succeeding_call(dir.path("b.h5"));
             H5close();
         }},
        {"a call, H5close(), a call after the restart, H5close()",
         [&] {
             succeeding_call(dir.path("c.h5"));
             H5close();
             succeeding_call(dir.path("d.h5"));
             H5close();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto [text, status] = stderr_of_child(c.body);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, "");
    }
}

}  // namespace
