// SPDX-License-Identifier: BSD-3-Clause
// GoogleTest checks of a call's result and of what it printed.
#ifndef KOVIX_TESTS_EXPECT_HPP
#define KOVIX_TESTS_EXPECT_HPP

#include "diagnostics.hpp"
#include "hdf5_compat.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kt {

// What a call returned and printed to standard error.
struct Outcome {
    herr_t result;
    std::string printed;
};

template <class F>
Outcome run(F &&f)
{
    auto [result, printed] = capture_stderr(std::forward<F>(f));
    return Outcome{static_cast<herr_t>(result), printed};
}

// Succeeded and printed nothing.
testing::AssertionResult Succeeded(const Outcome &o);

// Returned -1 and its printed stack (the last one, when an inner call printed
// its own first) holds exactly one record of the library's class, with this
// function, message, minor error and source file.
testing::AssertionResult FailedWith(const Outcome &o, const std::string &function,
                                    const std::string &message, hid_t minor,
                                    const std::string &file);

// A printer of the caller's own, installed through HDF5's 1.6 error
// interface for the object's lifetime (the setting before is put back
// afterwards). kept() holds while it is still the installed printer, with
// its client data, the v1 interface still in use, and it was never called.
// Its tests skip where HDF5 has no v1 interface (compat::has_v1_error_api).
class V1Printer {
public:
    V1Printer();
    ~V1Printer();
    V1Printer(const V1Printer &) = delete;
    V1Printer &operator=(const V1Printer &) = delete;
    testing::AssertionResult kept() const;

private:
    static herr_t print(void *self);
    int calls_ = 0;
    H5E_auto2_t saved_func_ = nullptr;
    void *saved_data_ = nullptr;
};

inline const char *const QVAB_FILE = "src/kovix_QVAB.cpp";
inline const char *const QVAD_FILE = "src/kovix_QVAD.cpp";

}  // namespace kt

#endif
