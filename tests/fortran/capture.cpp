// SPDX-License-Identifier: BSD-3-Clause
// Standard error captured around calls of the binding, for the Fortran
// tests: what the last print holds, handed back in Fortran form.
#include "diagnostics.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<kt::StderrCapture> capture;

// `text` into a Fortran buffer of `width` characters, cut and blank padded.
void to_fortran(const std::string &text, char *out, int width)
{
    std::size_t n = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::memset(out, ' ', n);
    std::memcpy(out, text.data(), text.size() < n ? text.size() : n);
}

}  // namespace

extern "C" void ktf_capture_begin() { capture = std::make_unique<kt::StderrCapture>(); }

// Ends the capture. *bytes: characters printed; *stacks: error stacks in
// them; *records: records of the last stack; *own: those of the library's
// class. The fields of the first of these go into the buffers, each `width`
// characters (blank when there is none).
extern "C" void ktf_capture_end(int *bytes, int *stacks, int *records, int *own, char *library,
                                char *file, char *function, char *message, char *major, int width)
{
    std::string printed = capture ? capture->text() : std::string();
    capture.reset();
    std::vector<kt::Stack> all = kt::parse_stacks(printed);
    *bytes = static_cast<int>(printed.size());
    *stacks = static_cast<int>(all.size());
    std::vector<kt::Record> ours;
    if (!all.empty()) ours = kt::library_records(all.back());
    *records = all.empty() ? 0 : static_cast<int>(all.back().size());
    *own = static_cast<int>(ours.size());
    kt::Record first;
    if (!ours.empty()) first = ours.front();
    to_fortran(first.library, library, width);
    to_fortran(first.file, file, width);
    to_fortran(first.function, function, width);
    to_fortran(first.message, message, width);
    to_fortran(first.major, major, width);
}
