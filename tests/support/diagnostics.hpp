// SPDX-License-Identifier: BSD-3-Clause
// What a call leaves behind: what it printed to standard error, the error
// records in that print, and the identifiers it left open.
#ifndef KOVIX_TESTS_DIAGNOSTICS_HPP
#define KOVIX_TESTS_DIAGNOSTICS_HPP

#include <hdf5.h>

#include <string>
#include <utility>
#include <vector>

namespace kt {

// Redirects file descriptor 2 into a temporary file from construction until
// text() is called (or the object goes away).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    std::string text();  // stops the capture; later calls return the same text

private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
    bool done_ = false;
    std::string text_;
};

// Runs `f` with standard error captured; returns f's result and the text.
template <class F>
auto capture_stderr(F &&f)
{
    StderrCapture capture;
    auto result = std::forward<F>(f)();
    return std::make_pair(result, capture.text());
}

// One record of a printed HDF5 error stack.
struct Record {
    std::string library;  // e.g. "HDF5:HL (1.8.14)"
    std::string file;
    unsigned line = 0;
    std::string function;
    std::string message;
    std::string major;
    std::string minor;
};
using Stack = std::vector<Record>;

// Every stack in a text printed by H5Eprint2, in print order.
std::vector<Stack> parse_stacks(const std::string &printed);

// The records of the library's own class ("HDF5:HL") in a stack.
std::vector<Record> library_records(const Stack &stack);

// The text of HDF5's minor message for an identifier such as H5E_NOTFOUND.
std::string minor_text(hid_t minor);


}  // namespace kt

#endif
