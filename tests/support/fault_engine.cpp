// SPDX-License-Identifier: BSD-3-Clause
#include "fault_engine.hpp"

#include "expect.hpp"
#include "fault_shim.h"
#include "references.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace kt {

// Fails the HDF5 calls and allocations of a scenario one at a time and checks the result, the
// printed records, the open identifiers and the file state after each. A first run without a
// failure records the names of the counted calls, which must match the rows before anything is
// injected; the index of a row is then the index of the call to fail. Injection state is global to
// the shim, so call_as_caller() starts and stops it around a single call. Rows built by fails()
// and ignored() choose which checks apply.
Row fails(std::string call, hid_t minor, std::string message)
{
    Row r;
    r.call = std::move(call);
    r.minor = minor;
    r.message = std::move(message);
    return r;
}

Row ignored(std::string call)
{
    Row r;
    r.call = std::move(call);
    r.fails = false;
    return r;
}

namespace {

// Runs to the longer of the two lists and shows "-" where one has ended, so a missing or an extra
// call is marked by the arrow like a differing one.
std::string side_by_side(const std::vector<std::string> &seen, const std::vector<Row> &rows)
{
    std::ostringstream out;
    out << "  #  counted call                     expected row\n";
    for (std::size_t i = 0; i < std::max(seen.size(), rows.size()); ++i) {
        std::string a = i < seen.size() ? seen[i] : "-";
        std::string b = i < rows.size() ? rows[i].call : "-";
        out << std::setw(3) << i << "  " << std::left << std::setw(32) << a << " " << b
            << (a == b ? "" : "   <--") << std::right << "\n";
    }
    return out.str();
}

// Every printed stack holds exactly one record of the library's class, the
// inner call's (if any) first, then the function's own.
testing::AssertionResult records_match(const Outcome &o, const Function &f, const Row &row)
{
    std::vector<Stack> stacks = parse_stacks(o.printed);
    // An inner message means that two functions reported the failure, each with a stack of its
    // own; otherwise one stack is expected.
    std::size_t want = row.inner_message.empty() ? 1 : 2;
    if (stacks.size() != want)
        return testing::AssertionFailure()
               << stacks.size() << " stacks printed, expected " << want << ":\n"
               << o.printed;
    for (const Stack &s : stacks)
        if (library_records(s).size() != 1)
            return testing::AssertionFailure() << "a stack holds " << library_records(s).size()
                                               << " library records:\n"
                                               << o.printed;
    if (want == 2) {
        std::vector<Record> r = library_records(stacks.front());
        if (r[0].function != row.inner_function || r[0].message != row.inner_message ||
            r[0].minor != minor_text(row.inner_minor) || r[0].file != row.inner_file)
            return testing::AssertionFailure()
                   << "inner record {" << r[0].file << ", " << r[0].function << ", "
                   << r[0].message << ", " << r[0].minor << "}, expected {" << row.inner_message
                   << ", " << minor_text(row.inner_minor) << "}\n"
                   << o.printed;
    }
    // The parsed record loses a message's closing blanks; the print keeps them.
    std::string trimmed = row.message.substr(0, row.message.find_last_not_of(' ') + 1);
    // The newline ties the search to the end of a line, so blanks missing from or added to the end
    // of the message are noticed, which the comparison of parsed records cannot do.
    if (o.printed.find(row.message + "\n") == std::string::npos)
        return testing::AssertionFailure() << "no line ends in \"" << row.message << "\"\n"
                                           << o.printed;
    return FailedWith(o, f.name, trimmed, row.minor, f.file);
}

// The identifiers that the library's calls created and did not close.
testing::AssertionResult nothing_left_open()
{
    long long ids[16];
    std::size_t n = kovix_fault_open_ids(ids, 16);
    if (n == 0) return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    r << n << " identifiers opened by the call are still open:";
    // The count may exceed the array, so only the first 16 identifiers are listed while the
    // message still gives the full number.
    for (std::size_t i = 0; i < n && i < 16; ++i) {
        char name[128] = "";
        H5Iget_name(ids[i], name, sizeof name);
        r << " " << ids[i] << " (type " << H5Iget_type(ids[i]) << " " << name << ")";
    }
    return r;
}

// A printer and client data that only a caller would install (neither HDF5's
// default nor the frame's (NULL, NULL)), set around every call of a scenario:
// whatever the call did, it must give back exactly these.
herr_t callers_printer(hid_t, void *) { return 0; }
// Only the address matters: it is a pointer that nothing else would install, and the value is not
// read.
int callers_client_data = 0;

class CallersPrinter {
public:
    CallersPrinter()
    {
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, callers_printer, &callers_client_data);
    }
    ~CallersPrinter() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
    CallersPrinter(const CallersPrinter &) = delete;
    CallersPrinter &operator=(const CallersPrinter &) = delete;

    // Must be asked while the object is alive, since the destructor overwrites the setting being
    // checked.
    testing::AssertionResult given_back() const
    {
        H5E_auto2_t func = nullptr;
        void *data = nullptr;
        H5Eget_auto2(H5E_DEFAULT, &func, &data);
        if (func == callers_printer && data == &callers_client_data)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the caller's printer is not given back: printer "
               << reinterpret_cast<void *>(func) << " with client data " << data << ", expected "
               << reinterpret_cast<void *>(&callers_printer) << " with "
               << static_cast<void *>(&callers_client_data);
    }

private:
    H5E_auto2_t func_ = nullptr;
    void *data_ = nullptr;
};

// The scenario's call with fault injection started by `start`, under the
// caller's printer, which the call must give back.
template <class Start>
Outcome call_as_caller(Scenario &s, Start start)
{
    // Installed before injection starts and checked after it stops, so that the HDF5 calls of this
    // helper are neither counted nor made to fail. The printer writes nothing itself, so it adds
    // no text to the captured output.
    CallersPrinter printer;
    start();
    Outcome o = run([&] { return s.call(); });
    kovix_fault_stop();
    EXPECT_TRUE(printer.given_back());
    return o;
}

}  // namespace

std::size_t inject_each_failure(const Function &function, const MakeScenario &make,
                                const std::vector<Row> &rows)
{
    std::vector<std::string> seen;
    Snapshot succeeded;
    {
        TempDir dir;
        std::unique_ptr<Scenario> s = make(dir);
        // Taken once the fixtures exist, so the identifiers they hold open are not held against
        // the call.
        IdSnapshot before;
        Outcome o = call_as_caller(*s, [] { kovix_fault_start(-1); });
        for (std::size_t i = 0; i < kovix_fault_count(); ++i) seen.push_back(kovix_fault_name(i));
        EXPECT_TRUE(Succeeded(o)) << "the scenario itself must succeed";
        s->check_success();
        // Kept beyond this block as the state that each ignored failure must reproduce. That run
        // uses another folder, so a snapshot must not depend on the folder's path.
        succeeded = s->state();
        EXPECT_TRUE(nothing_left_open()) << "after the successful call";
        EXPECT_EQ(IdSnapshot().opened_since(before), 0) << "after the successful call";
    }
    std::vector<std::string> expected;
    for (const Row &r : rows) expected.push_back(r.call);
    // With differing lists an index would fail a call other than the one its row describes, so
    // nothing is injected and 0 is returned.
    if (seen != expected) {
        ADD_FAILURE() << function.name << ": the counted calls differ from the rows\n"
                      << side_by_side(seen, rows);
        return 0;
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(function.name + ": failing counted call #" + std::to_string(i) + " " +
                     row.call);
        TempDir dir;
        // Declared after the folder and so destroyed before it: the scenario can release its files
        // while the folder still exists.
        std::unique_ptr<Scenario> s = make(dir);
        Snapshot initial = s->state();
        IdSnapshot before;
        Outcome o = call_as_caller(*s, [i] { kovix_fault_start(static_cast<long>(i)); });
        // Without this check, a row whose failure was not triggered could pass as ignored although
        // nothing had been tested.
        EXPECT_TRUE(kovix_fault_fired());
        EXPECT_TRUE(nothing_left_open());
        EXPECT_EQ(IdSnapshot().opened_since(before), 0) << "objects left open";
        if (row.fails) {
            EXPECT_TRUE(records_match(o, function, row));
            // The comparison depends on order, so the keys are sorted first. An empty list demands
            // that the failed call leaves the state as it was.
            std::vector<std::string> survives = row.survives;
            std::sort(survives.begin(), survives.end());
            EXPECT_EQ(changed(initial, s->state()), survives) << "changed state entries";

            // Again with every close of the exit failing too: they stay silent.
            SCOPED_TRACE("with the exit's closes failing as well");
            TempDir again_dir;
            // A new scenario is needed because the first one may keep changes from its failed
            // call, and the comparison must start from an untouched state.
            std::unique_ptr<Scenario> again = make(again_dir);
            Snapshot again_initial = again->state();
            IdSnapshot again_before;
            Outcome a = call_as_caller(
                *again, [i] { kovix_fault_start_with_closes(static_cast<long>(i)); });
            EXPECT_TRUE(nothing_left_open());
            EXPECT_EQ(IdSnapshot().opened_since(again_before), 0) << "objects left open";
            EXPECT_TRUE(records_match(a, function, row));
            EXPECT_EQ(changed(again_initial, again->state()), survives) << "changed state entries";
        } else {
            EXPECT_TRUE(Succeeded(o)) << "an ignored failure must not fail the call";
            // Only the output check is waived for a row marked outputs_differ(); the file state
            // must still equal that of the successful run.
            if (row.outputs_as_success) s->check_success();
            EXPECT_EQ(s->state(), succeeded);
        }
    }
    std::cout << "[ faults   ] " << function.name << ": " << rows.size()
              << " failure points injected\n";
    return rows.size();
}

}  // namespace kt
