// SPDX-License-Identifier: BSD-3-Clause
// References stored as data: each names an object by its address in the
// file that holds it, so copied byte for byte into another file it names
// whatever sits at that address there.
#ifndef KOVIX_STORED_REFS_HPP
#define KOVIX_STORED_REFS_HPP

#include "frame.hpp"
#include "hdf5_compat.hpp"

#include <hdf5.h>

namespace kovix {

// Whether elements of `type` are or hold references; a failed query counts
// as yes, so that nothing doubtful is copied.
inline bool holds_references(hid_t type) noexcept
{
    return H5Tdetect_class(type, H5T_REFERENCE) != 0;
}

// Whether two identifiers are of one file. False when either cannot be told.
inline bool in_same_file(hid_t a, hid_t b) noexcept
{
    kovix::compat::object_basics ia, ib;
    return kovix::compat::object_info(a, ia) >= 0 && kovix::compat::object_info(b, ib) >= 0 &&
           ia.fileno == ib.fileno;
}

// Whether `dset`, an open dataset of `call`, lives in the file numbered
// `fileno`. Its file is what its hold learns: the call holds the dataset
// open from then on, so that a later open of it in the call shares it. False
// when that cannot be told.
inline bool held_in_file(Call &call, hid_t dset, unsigned long fileno) noexcept
{
    const HeldDataset *held = call.hold(dset);
    return held && held->info.fileno == fileno;
}

}  // namespace kovix

#endif
