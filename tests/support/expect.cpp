// SPDX-License-Identifier: BSD-3-Clause
#include "expect.hpp"

namespace kt {

// Judges the outcome of a captured call, and watches whether a printer installed through the v1
// error interface survives one. The checks return an AssertionResult that carries the printed text
// where it helps, so a failing test shows what HDF5 wrote. FailedWith() relies on parse_stacks()
// and library_records() to read that text, while V1Printer asks HDF5 for its current settings and
// must be alive during the call it watches.
testing::AssertionResult Succeeded(const Outcome &o)
{
    if (o.result != 0) return testing::AssertionFailure() << "result " << o.result << "\n" << o.printed;
    if (!o.printed.empty()) return testing::AssertionFailure() << "printed:\n" << o.printed;
    return testing::AssertionSuccess();
}

testing::AssertionResult FailedWith(const Outcome &o, const std::string &function,
                                    const std::string &message, hid_t minor,
                                    const std::string &file)
{
    // Exactly -1 is required; another negative result does not count as the expected failure.
    if (o.result != -1) return testing::AssertionFailure() << "result " << o.result;
    std::vector<Stack> stacks = parse_stacks(o.printed);
    if (stacks.empty()) return testing::AssertionFailure() << "no stack printed:\n" << o.printed;
    // With an inner call's stack printed first, the outer function's own stack is the last one.
    std::vector<Record> ours = library_records(stacks.back());
    if (ours.size() != 1)
        return testing::AssertionFailure() << ours.size() << " library records:\n" << o.printed;
    const Record &r = ours.front();
    if (r.function != function || r.message != message || r.file != file ||
        r.minor != minor_text(minor) || r.major != "Failure in High-Level API" ||
        r.library != "HDF5:HL (1.8.14)")
        return testing::AssertionFailure()
               << "record {" << r.library << ", " << r.file << ", " << r.function << ", "
               << r.message << ", " << r.major << ", " << r.minor << "}\nexpected {" << file << ", "
               << function << ", " << message << ", " << minor_text(minor) << "}\n"
               << o.printed;
    return testing::AssertionSuccess();
}

V1Printer::V1Printer()
{
    H5Eget_auto2(H5E_DEFAULT, &saved_func_, &saved_data_);
    // HDF5 now holds this object's address as client data, so the destructor must put the saved
    // setting back before the object is gone.
    compat::set_auto1(&V1Printer::print, this);
}

V1Printer::~V1Printer() { H5Eset_auto2(H5E_DEFAULT, saved_func_, saved_data_); }

herr_t V1Printer::print(void *self)
{
    ++static_cast<V1Printer *>(self)->calls_;
    return 0;
}

testing::AssertionResult V1Printer::kept() const
{
    // Starts at 1 so that a query that sets nothing is reported as a failure, not as a kept
    // printer.
    unsigned is_v2 = 1;
    H5Eauto_is_v2(H5E_DEFAULT, &is_v2);
    compat::auto1_t func = nullptr;
    void *data = nullptr;
    compat::get_auto1(&func, &data);
    if (is_v2 != 0) return testing::AssertionFailure() << "the v2 interface is in use again";
    if (func != &V1Printer::print || data != this)
        return testing::AssertionFailure() << "another printer or client data is installed";
    if (calls_ != 0) return testing::AssertionFailure() << "the printer was called " << calls_ << " times";
    return testing::AssertionSuccess();
}

}  // namespace kt
