// SPDX-License-Identifier: BSD-3-Clause
// The datasets that one call has met through references of HDF5's newer
// kind (H5R_ref_t, HDF5 1.12 and later), known by a reference to each.
//
// Opening the region of such a reference opens its dataset inside HDF5, in
// full unless another identifier holds it open. A call that opens many
// regions holds each dataset once (Call::hold) and remembers which: a later
// reference that HDF5 finds equal to a remembered one (same kind, object
// and stored file name) names a dataset that is held already, and is told
// so without opening anything.
#ifndef KOVIX_MET_REFS_HPP
#define KOVIX_MET_REFS_HPP

#include <hdf5.h>

#if H5_VERSION_GE(1, 12, 0)

#include "held.hpp"

#include <cstddef>

namespace kovix {

class MetRefs {
public:
    static constexpr std::size_t capacity = HeldDatasets::capacity;

    // The entries are left unwritten until used.
    MetRefs() noexcept {}
    MetRefs(const MetRefs &) = delete;
    MetRefs &operator=(const MetRefs &) = delete;

    // Whether the dataset of `ref`, read from `loc`, is still to be held:
    // no reference equal to it was remembered (a comparison that fails
    // counts as unequal). References come in runs or cycles over a few
    // datasets, so the one after the last found is compared first, then the
    // last found, then the rest. A call that meets more datasets than the
    // table holds stops asking (false from then on): holding more would let
    // go of datasets before they are met again, and every comparison would
    // be paid for nothing.
    bool to_hold(hid_t loc, const H5R_ref_t *ref) noexcept;

    // Remembers `ref` (which must stay valid for the call) after its
    // dataset was held.
    void remember(hid_t loc, const H5R_ref_t *ref) noexcept;

private:
    struct Entry {
        hid_t loc;
        const H5R_ref_t *ref;
    };
    bool equal(std::size_t i, hid_t loc, const H5R_ref_t *ref) const noexcept;
    bool found(hid_t loc, const H5R_ref_t *ref) noexcept;

    union {
        Entry entries_[capacity];
    };
    std::size_t used_ = 0;
    std::size_t last_ = 0;  // the entry found last
    bool gave_up_ = false;
};

}  // namespace kovix

#endif
#endif
