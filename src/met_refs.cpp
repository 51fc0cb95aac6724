// SPDX-License-Identifier: BSD-3-Clause
#include "met_refs.hpp"

#if H5_VERSION_GE(1, 12, 0)

namespace kovix {

bool MetRefs::equal(std::size_t i, hid_t loc, const H5R_ref_t *ref) const noexcept
{
    // Comparing loc first spares the HDF5 call for entries read from elsewhere.
    return entries_[i].loc == loc && H5Requal(entries_[i].ref, ref) > 0;
}

bool MetRefs::found(hid_t loc, const H5R_ref_t *ref) noexcept
{
    if (used_ == 0) return false;
    // The step wraps: with three entries and last_ at 2, entry 0 is tried first. The division
    // needs used_ above zero, hence the early return.
    std::size_t after = (last_ + 1) % used_;
    if (equal(after, loc, ref)) {
        last_ = after;
        return true;
    }
    if (after != last_ && equal(last_, loc, ref)) return true;
    for (std::size_t i = 0; i < used_; ++i) {
        if (i == after || i == last_ || !equal(i, loc, ref)) continue;
        last_ = i;
        return true;
    }
    return false;
}

bool MetRefs::to_hold(hid_t loc, const H5R_ref_t *ref) noexcept
{
    if (gave_up_ || found(loc, ref)) return false;
    // An unmatched reference that meets a full table sets this, and later calls return before
    // comparing anything.
    gave_up_ = used_ == capacity;
    return !gave_up_;
}

void MetRefs::remember(hid_t loc, const H5R_ref_t *ref) noexcept
{
    if (used_ == capacity) return;
    entries_[used_] = Entry{loc, ref};
    last_ = used_++;
}

}  // namespace kovix

#endif
