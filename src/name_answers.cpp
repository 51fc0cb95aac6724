// SPDX-License-Identifier: BSD-3-Clause
#include "name_answers.hpp"

#include <cstring>

namespace kovix {

const unsigned char *NameAnswers::find(hid_t loc, const char *name, std::size_t length) const noexcept
{
    for (std::size_t i = 0; i < used_; ++i) {
        const Entry &e = entries_[i];
        // The pointer returned leads into the table, so a later remember() may overwrite the
        // answer behind it.
        if (e.loc == loc && e.length == length && std::memcmp(e.name, name, length) == 0)
            return &e.answer;
    }
    return nullptr;
}

void NameAnswers::remember(hid_t loc, const char *name, std::size_t length, unsigned char answer) noexcept
{
    // The longest name kept is 255 characters, which leaves index 255 for the zero.
    if (length >= name_room) return;
    Entry *slot;
    if (used_ < capacity) {
        slot = &entries_[used_++];
    } else {
        // next_ stays 0 until the table is full, so the fifth name replaces entry 0 and the sixth
        // entry 1.
        slot = &entries_[next_];
        next_ = (next_ + 1) % capacity;
    }
    Entry &e = *slot;
    e.loc = loc;
    e.length = length;
    e.answer = answer;
    std::memcpy(e.name, name, length);
    e.name[length] = '\0';
}

}  // namespace kovix
