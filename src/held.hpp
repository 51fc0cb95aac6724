// SPDX-License-Identifier: BSD-3-Clause
// The datasets that one call has met, each kept open by one reference more
// than the call's own steps hold.
//
// HDF5 shares an object that is already open: a dereference or an open of a
// dataset that another identifier holds skips reading its object header and
// setting up its layout again, a fraction of a first open. A function that
// meets the same datasets reference after reference asks the frame to hold
// each one it opened; its own steps still open and close at their places,
// and the frame releases the held references silently after the body's
// clean-up, so nothing stays open after the call.
#ifndef KOVIX_HELD_HPP
#define KOVIX_HELD_HPP

#include "hdf5_compat.hpp"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>

namespace kovix {

// One held dataset: the identifier whose reference count was raised (-1
// when it could not be) and what HDF5 says of its object, asked once.
struct HeldDataset {
    hid_t id;
    compat::object_basics info;
    std::uint64_t last_use;
};

class HeldDatasets {
public:
    // Enough for the datasets that a table of regions usually spans; a call
    // that meets more lets the least recently used go first.
    static constexpr std::size_t capacity = 16;

    // The entries are left unwritten until handed out, so that a call that
    // holds nothing pays nothing for the table.
    HeldDatasets() noexcept {}
    HeldDatasets(const HeldDatasets &) = delete;
    HeldDatasets &operator=(const HeldDatasets &) = delete;

    // The entry of the object that `dset` (an open dataset of the call) is,
    // held from now on if it was not yet. Null when its basics cannot be had;
    // HDF5's records of that stay on the default stack for the caller, and
    // the next HDF5 call clears them. A dataset that cannot be held (HDF5
    // refused the extra reference) still gets an entry of its basics, outside
    // the table.
    HeldDataset *hold(hid_t dset) noexcept;

    // Whether every dataset met so far is held: none was let go for room and
    // none refused. A later pass over the same references then needs no
    // holds of its own.
    bool hold_all_met() const noexcept { return complete_; }

    // Lets every held dataset go, ignoring the results.
    void release() noexcept
    {
        if (used_) release_all();
    }

private:
    void release_all() noexcept;
    HeldDataset *find(const compat::object_basics &info) noexcept;
    HeldDataset &free_entry() noexcept;

    union {
        HeldDataset entries_[capacity];
    };
    union {
        HeldDataset unheld_;
    };
    std::size_t used_ = 0;
    std::uint64_t clock_ = 0;
    bool complete_ = true;
};

}  // namespace kovix

#endif
