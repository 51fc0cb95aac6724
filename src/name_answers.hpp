// SPDX-License-Identifier: BSD-3-Clause
// Answers about the file names that references store, learnt once per call.
//
// A call that takes many references mostly meets one or two stored names,
// and what it asks about a name (where HDF5 would look for that file, say)
// needs queries of the file system and of HDF5 that give the same answer
// every time within the call. The table is small and of fixed size: it
// allocates nothing, and a name too long for it is simply asked again.
#ifndef KOVIX_NAME_ANSWERS_HPP
#define KOVIX_NAME_ANSWERS_HPP

#include <hdf5.h>

#include <cstddef>

namespace kovix {

class NameAnswers {
public:
    static constexpr std::size_t capacity = 4;
    // Room for a name and its terminating zero.
    static constexpr std::size_t name_room = 256;

    // The entries are left unwritten until used, so that a call that asks
    // nothing pays nothing for the table.
    NameAnswers() noexcept {}
    NameAnswers(const NameAnswers &) = delete;
    NameAnswers &operator=(const NameAnswers &) = delete;

    // The answer remembered for `name` (`length` characters) as met through
    // `loc`, or null.
    const unsigned char *find(hid_t loc, const char *name, std::size_t length) const noexcept;

    // Remembers `answer` for `name` met through `loc`, the oldest entry let
    // go when the table is full. A name without room is not remembered.
    void remember(hid_t loc, const char *name, std::size_t length, unsigned char answer) noexcept;

private:
    struct Entry {
        hid_t loc;
        std::size_t length;
        unsigned char answer;  // what the caller makes of it
        char name[name_room];
    };
    union {
        Entry entries_[capacity];
    };
    std::size_t used_ = 0;
    std::size_t next_ = 0;
};

}  // namespace kovix

#endif
