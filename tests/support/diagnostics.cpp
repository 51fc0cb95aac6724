// SPDX-License-Identifier: BSD-3-Clause
#include "diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kt {

// Captures what reaches file descriptor 2 and turns HDF5's printed error stacks into records that
// can be compared. Writes go into a temporary file, come back as one string when the capture ends,
// and parse_stacks() splits that string into stacks, from which library_records() picks the
// records of one library. The redirection holds for the whole process, so nested captures must end
// in the reverse order of their start.
StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    std::string name = (std::filesystem::temp_directory_path() / "kovix-stderr-XXXXXX").string();
    file_fd_ = mkstemp(name.data());
    if (file_fd_ < 0) throw std::runtime_error("mkstemp failed");
    // The name is removed at once while the open descriptor keeps the file usable, so nothing
    // stays in the temporary folder.
    unlink(name.c_str());
    saved_fd_ = dup(2);
    dup2(file_fd_, 2);
}

StderrCapture::~StderrCapture() { text(); }

std::string StderrCapture::text()
{
    if (done_) return text_;
    done_ = true;
    // Text still in stdio's buffer belongs to the capture, so it is flushed before descriptor 2 is
    // pointed back.
    std::fflush(stderr);
    dup2(saved_fd_, 2);
    close(saved_fd_);
    // Descriptor 2 shared this file's offset and left it at the end; without the rewind the loop
    // would read nothing.
    lseek(file_fd_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file_fd_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<size_t>(n));
    close(file_fd_);
    return text_;
}

namespace {

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Strips blanks only, at both ends; a line of blanks gives an empty string.
std::string trim(const std::string &s)
{
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// H5Eprint2 writes, per run of records of one class,
//   <class>-DIAG: Error detected in <library> (<version>) thread <n>:
// (or "... (<version>) MPI-process <n>:", or "... (<version>):")
// and per record
//   #000: <file> line <n> in <function>(): <message>
//     major: <text>
//     minor: <text>
std::vector<Stack> parse_stacks(const std::string &printed)
{
    std::vector<Stack> stacks;
    std::string library;
    std::istringstream in(printed);
    std::string line;
    const std::string header = "-DIAG: Error detected in ";
    while (std::getline(in, line)) {
        std::size_t at = line.find(header);
        // A header starts in the first column, so an indented record that quotes the same words is
        // not taken for one.
        if (at != std::string::npos && line[0] != ' ') {
            std::string rest = line.substr(at + header.size());
            // The header ends in " thread <n>:" (thread-safe builds), in
            // " MPI-process <n>:" (parallel builds) or in ":" alone: the
            // library and version are what stands up to the version's ')'.
            std::size_t close = rest.find(')');
            library = close == std::string::npos ? rest.substr(0, rest.find(':')) : rest.substr(0, close + 1);
            continue;
        }
        std::string t = trim(line);
        if (starts_with(t, "#")) {
            Record r;
            r.library = library;
            std::size_t colon = t.find(": ");
            if (t.substr(1, colon - 1) == "000") stacks.emplace_back();
            if (stacks.empty()) stacks.emplace_back();
            std::string rest = t.substr(colon + 2);
            std::size_t at_line = rest.find(" line ");
            // Each search starts where the previous one ended, so " in " inside the file's path is
            // not mistaken for the separator.
            std::size_t at_in = rest.find(" in ", at_line);
            std::size_t at_paren = rest.find("(): ", at_in);
            r.file = rest.substr(0, at_line);
            r.line = static_cast<unsigned>(std::strtoul(rest.c_str() + at_line + 6, nullptr, 10));
            r.function = rest.substr(at_in + 4, at_paren - at_in - 4);
            r.message = rest.substr(at_paren + 4);
            stacks.back().push_back(r);
        } else if (starts_with(t, "major: ") && !stacks.empty() && !stacks.back().empty()) {
            stacks.back().back().major = t.substr(7);
        } else if (starts_with(t, "minor: ") && !stacks.empty() && !stacks.back().empty()) {
            stacks.back().back().minor = t.substr(7);
        }
    }
    return stacks;
}

// The blank after "HDF5:HL" ends the library's name; records headed "HDF5 (...)" are left out.
std::vector<Record> library_records(const Stack &stack)
{
    std::vector<Record> out;
    for (const Record &r : stack)
        if (starts_with(r.library, "HDF5:HL ")) out.push_back(r);
    return out;
}

std::string minor_text(hid_t minor)
{
    char text[256] = {0};
    H5E_type_t type;
    H5Eget_msg(minor, &type, text, sizeof text);
    return text;
}


}  // namespace kt
