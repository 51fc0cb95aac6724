// SPDX-License-Identifier: BSD-3-Clause
#include "held.hpp"

namespace kovix {

// Holds up to 16 datasets open by one extra reference each, matched by object rather than
// identifier, so meeting one again adds no reference.
HeldDataset *HeldDatasets::find(const compat::object_basics &info) noexcept
{
    for (std::size_t i = 0; i < used_; ++i)
        if (compat::same_object(entries_[i].info, info)) return &entries_[i];
    return nullptr;
}

// A new entry, or the least recently used one let go.
HeldDataset &HeldDatasets::free_entry() noexcept
{
    if (used_ < capacity) return entries_[used_++];
    complete_ = false;
    HeldDataset *oldest = &entries_[0];
    // Reached only when all 16 entries are written, so the scan reads no unwritten one.
    for (HeldDataset &e : entries_)
        if (e.last_use < oldest->last_use) oldest = &e;
    H5Dclose(oldest->id);
    return *oldest;
}

HeldDataset *HeldDatasets::hold(hid_t dset) noexcept
{
    compat::object_basics info;
    if (compat::object_info(dset, info) < 0) {
        complete_ = false;
        return nullptr;
    }
    if (HeldDataset *known = find(info)) {
        known->last_use = ++clock_;
        return known;
    }
    // Raised before an entry is taken, so a refusal evicts nothing.
    if (H5Iinc_ref(dset) < 0) {
        complete_ = false;
        // The next refusal overwrites this one slot.
        unheld_ = HeldDataset{-1, info, 0};
        return &unheld_;
    }
    HeldDataset &e = free_entry();
    e = HeldDataset{dset, info, ++clock_};
    return &e;
}

void HeldDatasets::release_all() noexcept
{
    // One close per entry balances the one reference hold() added.
    for (std::size_t i = 0; i < used_; ++i) H5Dclose(entries_[i].id);
    used_ = 0;
}

}  // namespace kovix
