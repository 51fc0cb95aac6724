// SPDX-License-Identifier: BSD-3-Clause
// The C API's error handler on several threads: a handler set on one thread
// receives that thread's failures, with the client data given there, and no
// other thread's. The calls take turns (each thread runs to its end before
// the next starts), as callers of the C functions must; what is shared
// between the threads is only the handler's state.
#include "kovix.h"

#include "diagnostics.hpp"
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Every call of the handler, in order, with the thread it ran on and the
// client data it was given. Process-wide so that a call with the wrong (or
// null) client data is seen too.
std::mutex log_mutex;
std::vector<std::pair<std::thread::id, void *>> log;

void logging_handler(hid_t, void *client_data)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    log.emplace_back(std::this_thread::get_id(), client_data);
}

std::vector<std::pair<std::thread::id, void *>> take_log()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    return std::exchange(log, {});
}

class CHandlerThreads : public testing::Test {
protected:
    void SetUp() override
    {
        file = kt::create_file(dir.path("f.h5"));
        take_log();
    }
    void TearDown() override { kovix_set_error_handler(nullptr, nullptr); }

    // A call that fails: a reference of zeros opens nothing.
    herr_t fail() const
    {
        hdset_reg_ref_t zero{};
        size_t n = 0;
        return QVABread_region(file, &zero, H5T_NATIVE_INT, &n, nullptr);
    }

    kt::TempDir dir;
    kt::H5Id file;
};

TEST_F(CHandlerThreads, EachThreadsFailuresReachItsOwnHandlerOnly)
{
    int main_data = 0, other_data = 0;
    kovix_set_error_handler(logging_handler, &main_data);
    const std::thread::id main_id = std::this_thread::get_id();

    // A thread that never set a handler prints its failure and sees none.
    kovix_error_handler_t quiet_handler = logging_handler;
    void *quiet_data = &main_data;
    std::string printed;
    herr_t quiet_status = 0;
    std::thread quiet([&] {
        kovix_get_error_handler(&quiet_handler, &quiet_data);
        kt::StderrCapture capture;
        quiet_status = fail();
        printed = capture.text();
    });
    quiet.join();
    EXPECT_EQ(quiet_status, -1);
    EXPECT_EQ(quiet_handler, nullptr);
    EXPECT_EQ(quiet_data, nullptr);
    EXPECT_EQ(kt::parse_stacks(printed).size(), 1u) << printed;

    // A thread with a handler of its own: its failure reaches that one,
    // and setting it leaves the main thread's as it was.
    std::thread::id other_id;
    std::thread other([&] {
        other_id = std::this_thread::get_id();
        EXPECT_EQ(kovix_set_error_handler(logging_handler, &other_data), nullptr);
        EXPECT_EQ(fail(), -1);
    });
    other.join();

    auto [status, main_printed] = kt::capture_stderr([&] { return fail(); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(main_printed, "");
    kovix_error_handler_t handler = nullptr;
    void *data = nullptr;
    kovix_get_error_handler(&handler, &data);
    EXPECT_EQ(handler, logging_handler);
    EXPECT_EQ(data, &main_data);

    std::vector<std::pair<std::thread::id, void *>> want{{other_id, &other_data}, {main_id, &main_data}};
    EXPECT_EQ(take_log(), want);
}

}  // namespace
