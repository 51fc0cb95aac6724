// SPDX-License-Identifier: BSD-3-Clause
// The fault-injection engine: runs a successful scenario of one exported
// function once to learn the HDF5 calls and allocations that it makes, then
// fails each of them in turn, in a fresh copy of the scenario, and checks
// what the function did with that failure against the row expected for it.
#ifndef KOVIX_TESTS_FAULT_ENGINE_HPP
#define KOVIX_TESTS_FAULT_ENGINE_HPP

#include "fixtures.hpp"
#include "state.hpp"

#include <hdf5.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt {

// One successful call of the function under test, on fixtures of its own.
class Scenario {
public:
    virtual ~Scenario() = default;
    // The call under test. It releases what the function hands to the
    // caller (a datatype identifier, say), so that only the function's own
    // leftovers remain open.
    virtual herr_t call() = 0;
    // Checks of the outputs after a successful call.
    virtual void check_success() {}
    // Everything that the call may change in files.
    virtual Snapshot state() = 0;
};
using MakeScenario = std::function<std::unique_ptr<Scenario>(const TempDir &)>;

// What failing one counted call must do.
struct Row {
    std::string call;  // the HDF5 function, or "allocate"
    bool fails = true;  // false: the function ignores this failure by design
    hid_t minor = -1;
    std::string message;
    // When the failure is inside the internal QVABread_region: its record,
    // printed in a stack of its own before the outer function's.
    hid_t inner_minor = -1;
    std::string inner_message;
    // State entries that the failure leaves changed (all others must keep
    // their initial value).
    std::vector<std::string> survives;
    // For an ignored failure: whether the outputs are exactly as on success.
    bool outputs_as_success = true;

    Row &survive(std::vector<std::string> keys)
    {
        survives = std::move(keys);
        return *this;
    }
    Row &inside_read_region(hid_t m, std::string text)
    {
        inner_minor = m;
        inner_message = std::move(text);
        return *this;
    }
    // The same for another inner function (kovix_read_region2 of its file).
    Row &inside(std::string function, std::string file, hid_t m, std::string text)
    {
        inner_function = std::move(function);
        inner_file = std::move(file);
        return inside_read_region(m, std::move(text));
    }
    std::string inner_function = "QVABread_region";
    std::string inner_file = "src/kovix_QVAB.cpp";
    Row &outputs_differ()
    {
        outputs_as_success = false;
        return *this;
    }
};

// The call fails with the record of this failure point.
Row fails(std::string call, hid_t minor, std::string message);
// The function ignores this failure: result 0, nothing printed, the state of
// a successful call.
Row ignored(std::string call);

struct Function {
    std::string name;
    std::string file;  // kt::QVAB_FILE or kt::QVAD_FILE
};

// Runs the scenario once, requires its counted calls to be exactly the
// rows' calls in order, then fails each in turn. Returns the number of
// failure points injected.
std::size_t inject_each_failure(const Function &function, const MakeScenario &make,
                                const std::vector<Row> &rows);

// The same for a scenario built as `S(dir, variant...)`: from the folder
// alone, or with the values that choose one variant of it.
template <class S, class... Variant>
std::size_t inject_each_failure(const Function &function, const std::vector<Row> &rows,
                                const Variant &...variant)
{
    return inject_each_failure(
        function, [=](const TempDir &dir) { return std::make_unique<S>(dir, variant...); }, rows);
}

}  // namespace kt

#endif
