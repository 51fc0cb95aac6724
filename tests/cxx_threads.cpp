// kovix.hpp beside other threads: a thread that logs to standard error while
// the main thread makes succeeding and failing calls, and eight threads
// calling the interface at once. Built on its own so that a ThreadSanitizer
// build (tools/tsan) can run exactly these.
#include "kovix.hpp"

#include "diagnostics.hpp"
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class CxxThreads : public testing::Test {
protected:
    void SetUp() override
    {
        if (!kt::threadsafe_hdf5()) GTEST_SKIP() << "HDF5 is not built thread-safe";
        kt::H5Id f = kt::create_file(name);
        kt::write_dataset(f, "/grid", dims, values);
        kt::write_dataset(f, "/line", {8}, kt::iota_values({8}, 1000));
        block_ref = kovix::region_ref(kt::block_ref(f, "/grid", {block}).bytes);
        line_ref = kovix::region_ref(kt::block_ref(f, "/line", {{{0}, {3}}}).bytes);
    }

    // One round of calls as a user makes them: two that succeed, three that
    // fail (one of them with an inner call's stack, gathering into
    // `writable`). Returns the number of wrong outcomes.
    int round(hid_t file, const std::string &scratch, hid_t writable)
    {
        int wrong = 0;
        auto check = [&](bool ok, const char *what) {
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << what;
            }
        };
        check(kovix::read_region<int>(file, block_ref) == want, "read_region");
        check(kovix::read_block<int>(name, "/grid", {block.start, block.end}) == want, "read_block");
        try {
            (void)kovix::read_region<int>(file, kovix::region_ref());
            check(false, "no exception from read_region");
        } catch (const kovix::error &e) {
            check(e.message() == "QVAB: Failed to open object referenced" && e.records().size() >= 2 &&
                      e.records().front().error_class == "H5HL",
                  e.what());
        }
        try {
            (void)kovix::read_block<int>(scratch + ".absent", "/grid", {{0, 0}, {1, 1}});
            check(false, "no exception from read_block");
        } catch (const kovix::error &e) {
            check(e.message() == "QVAD: Failed to open file" && e.cause(), e.what());
        }
        try {
            // Through a string type the inner QVABread_region fails first.
            kt::H5Id str(H5Tcopy(H5T_C_S1));
            H5Tset_size(str, 4);
            kovix::make_dataset(writable, "/never", str, {file}, {line_ref});
            check(false, "no exception from make_dataset");
        } catch (const kovix::error &e) {
            check(e.message() == "QVAB: Failed in internal QVABread_region" && e.failure() &&
                      e.failure()->stack == 1 && e.records().front().stack == 0,
                  e.what());
        }
        return wrong;
    }

    kt::TempDir dir;
    std::string name = dir.path("shared.h5");
    std::vector<hsize_t> dims{16, 16};
    std::vector<int> values = kt::iota_values(dims);
    kt::Block block{{2, 3}, {5, 9}};
    std::vector<int> want = kt::block_of(values, dims, block);
    kovix::region_ref block_ref, line_ref;
};

// Every numbered line of the logging thread reaches standard error exactly
// once, and nothing else does.
TEST_F(CxxThreads, ALoggingThreadBesideSucceedingAndFailingCalls)
{
    kt::H5Id file = kt::open_file(name, H5F_ACC_RDONLY);
    kt::H5Id own = kt::create_file(dir.path("own.h5"));
    const int rounds = 200;
    std::atomic<bool> done{false};
    std::atomic<int> lines{0};
    int wrong = 0;
    std::string text;
    {
        kt::StderrCapture capture;
        // Logs until the main thread's calls are over, so that every call
        // happens while lines are being written.
        std::thread logger([&] {
            int i = 0;
            for (; !done || i < 1000; ++i) std::fprintf(stderr, "logger line %06d\n", i);
            lines = i;
        });
        for (int r = 0; r < rounds; ++r) wrong += round(file, dir.path("scratch"), own);
        done = true;
        logger.join();
        text = capture.text();
    }
    EXPECT_EQ(wrong, 0);
    std::istringstream in(text);
    std::string line;
    std::vector<int> seen(static_cast<std::size_t>(lines.load()), 0);
    std::vector<std::string> other;
    while (std::getline(in, line)) {
        int n = -1;
        char tail = 0;
        if (std::sscanf(line.c_str(), "logger line %d%c", &n, &tail) == 1 && n >= 0 && n < lines.load() &&
            line.size() == 18)
            ++seen[static_cast<std::size_t>(n)];
        else
            other.push_back(line);
    }
    EXPECT_GE(lines.load(), 1000);
    for (int i = 0; i < lines.load(); ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << "line " << i;
    EXPECT_TRUE(other.empty()) << other.size() << " other lines, the first: " << other.front();
}

// Eight threads through the interface at once: every value and every
// exception as from one thread.
TEST_F(CxxThreads, EightThreadsAtOnce)
{
    const int threads = 8, rounds = 40;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::string own = dir.path("own" + std::to_string(t) + ".h5");
            kovix::handle file = kovix::open_file(name);
            kovix::handle writable(kt::create_file(own).release());
            ++ready;
            while (ready < threads) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                wrong[t] += round(file, own, writable);
                // Each thread writes its own file: a copy, a reference to it,
                // and a gather through that reference.
                kovix::copy_block(name, "/grid", {block.start, block.end}, own, "/copy" + std::to_string(r));
                hid_t out = writable;
                kovix::region_ref copied = kovix::create_region_reference(out, "/copy" + std::to_string(r),
                                                                          {{0, 0}, {3, 6}});
                wrong[t] += kovix::read_region<int>(out, copied) != want;
                kovix::region_info info = kovix::describe(out, copied);
                wrong[t] += info.path != "/copy" + std::to_string(r) || info.rank != 2;
                kovix::make_dataset(out, "/gathered" + std::to_string(r), H5T_NATIVE_INT, {copied, copied});
                wrong[t] += kovix::read_region<int>(out, copied).size() != want.size();
                // The C function's visits count per call, so the threads'
                // counts never mix.
                std::string index = "/index" + std::to_string(r);
                kovix::create_ref_to_all(out, "/", index);
                // /never, copies and gathers 0 to r, indexes 0 to r - 1.
                wrong[t] += kovix::read_references(out, index).size() != static_cast<std::size_t>(3 * r + 3);
            }
        });
    for (std::thread &t : pool) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// create_ref_to_all alone on two threads, over groups of different sizes:
// the C function counts and fills through process-wide state, so each call
// must have it to itself. Every call succeeds with its own group's count.
TEST_F(CxxThreads, ReferencesToAllOnTwoThreadsAtOnce)
{
    const std::size_t sizes[] = {3, 60};
    const int rounds = 150;
    std::vector<std::string> files;
    for (std::size_t n : sizes) {
        files.push_back(dir.path("all" + std::to_string(n) + ".h5"));
        kt::H5Id f = kt::create_file(files.back());
        for (std::size_t i = 0; i < n; ++i) kt::write_dataset(f, "/g/d" + std::to_string(i), {2}, std::vector<int>{1, 2});
    }
    std::vector<int> failed(2, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 2; ++t)
        pool.emplace_back([&, t] {
            kovix::handle file(kt::open_file(files[t]).release());
            ++ready;
            while (ready < 2) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) try {
                    kovix::create_ref_to_all(file, "/g", "/index" + std::to_string(r));
                } catch (const kovix::error &) {
                    ++failed[t];
                }
        });
    for (std::thread &t : pool) t.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(failed[t], 0) << "group of " << sizes[t];
        kt::H5Id f = kt::open_file(files[t], H5F_ACC_RDONLY);
        int wrong = 0;
        for (int r = 0; r < rounds; ++r) {
            std::string index = "/index" + std::to_string(r);
            wrong += kt::exists(f, index) && kt::dataset_dims(f, index) != std::vector<hsize_t>{sizes[t]};
        }
        EXPECT_EQ(wrong, 0) << "group of " << sizes[t];
    }
}

// Each thread's own handler: a handler set by the caller on one thread
// survives the interface's calls on that thread and never sees the failures
// of another.
TEST_F(CxxThreads, TheCallersHandlerStaysItsOwn)
{
    struct Seen {
        std::atomic<int> calls{0};
    } seen;
    auto handler = [](hid_t, void *data) { ++static_cast<Seen *>(data)->calls; };
    kovix_set_error_handler(handler, &seen);
    std::thread other([&] {
        kt::H5Id file = kt::open_file(name, H5F_ACC_RDONLY);
        kt::H5Id own = kt::create_file(dir.path("other.h5"));
        for (int i = 0; i < 20; ++i) (void)round(file, dir.path("other"), own);
    });
    kt::H5Id file = kt::open_file(name, H5F_ACC_RDONLY);
    kt::H5Id own = kt::create_file(dir.path("main.h5"));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(round(file, dir.path("main"), own), 0);
    other.join();
    EXPECT_EQ(seen.calls, 0);
    kovix_error_handler_t now = nullptr;
    void *data = nullptr;
    kovix_get_error_handler(&now, &data);
    EXPECT_EQ(now, static_cast<kovix_error_handler_t>(handler));
    EXPECT_EQ(data, &seen);
    // A C call on this thread does reach it, instead of standard error.
    auto [status, printed] = kt::capture_stderr([&] {
        return QVABread_region(file, kovix::region_ref().get(), H5T_NATIVE_INT, nullptr, nullptr);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(kovix_set_error_handler(nullptr, nullptr), static_cast<kovix_error_handler_t>(handler));
}

}  // namespace
