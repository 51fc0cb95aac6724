// SPDX-License-Identifier: BSD-3-Clause
// What the functions on references of HDF5's newer kind (H5R_ref_t, HDF5
// 1.12 and later) need beyond HDF5's own calls: destroying the references a
// call holds, how the target of a reference into another file is reopened,
// the kinds of reference inside a datatype, and the one block of a region.
#ifndef KOVIX_REFS2_HPP
#define KOVIX_REFS2_HPP

#include <hdf5.h>

#if H5_VERSION_GE(1, 12, 0)

#include "hdf5_compat.hpp"

#include <cstddef>
#include <string>

namespace kovix {
class NameAnswers;
}

namespace kovix::refs2 {

// Destroys `count` references at `refs` and zeroes each: a zeroed reference
// may be destroyed again, a destroyed one may not. For a Destroy slot.
void destroy(void *refs, std::size_t count) noexcept;

// How the target of `ref`, a reference read from `loc`'s file, is reopened
// when HDF5 needs it. kovix looks beside `loc`'s file first (as HDF5
// resolves external links), then by the stored name as given; HDF5 looks by
// the stored name relative to the working folder, for writing.
enum class Reopen {
    // As HDF5 does (H5P_DEFAULT): a reference into `loc`'s own file; a
    // target that this process holds open for writing, which HDF5 then
    // shares (a second open of it could read what the first has not yet
    // written); and everything before HDF5 1.14 that is not refused.
    as_hdf5_does,
    // Through kovix's own driver (ref_driver.hpp), read-only, from `folder`.
    through_driver,
    // Refused: HDF5 would open another file than the one beside `loc`'s
    // file (a held target for writing from 1.14 on; any target before).
    elsewhere,
};
// `folder` receives `loc`'s file's folder where the target goes through
// the driver. With `answers`, what was learnt of a stored name is asked only
// once per call; a reference into the file it was read from (its stored name
// is that file's name) needs no file system query.
Reopen reopen(hid_t loc, const H5R_ref_t *ref, std::string &folder, NameAnswers *answers = nullptr) noexcept;

#if !KOVIX_HAVE_REF_DRIVER
// Whether the file that `ref` names is one that HDF5 cannot reopen: HDF5
// reopens the target of a reference into another file for writing, which
// fails for a file that is read-only on disk or that this process holds
// open read-only. Asked after an open failed, to say why.
bool target_read_only(const H5R_ref_t *ref) noexcept;
#endif

// Whether `ref` names an object of `loc`'s file.
bool names_file_of(hid_t loc, const H5R_ref_t *ref) noexcept;

// The kinds of reference that elements of `type` hold, at any depth.
constexpr unsigned old_kind = 1;  // H5T_STD_REF_OBJ, H5T_STD_REF_DSETREG
constexpr unsigned new_kind = 2;  // H5T_STD_REF
constexpr unsigned unknown = 4;   // a query failed: nothing can be told
unsigned kinds(hid_t type) noexcept;

// Whether HDF5's conversion from `from` to `to` is one that it gets wrong:
// new references into an old kind (raw bytes, or unusable data in a file)
// and an old kind into new references (a crash). The old kinds read as new
// references convert soundly, so `reading` allows that direction. A type
// that cannot be told counts as unsafe.
bool unsafe_conversion(hid_t from, hid_t to, bool reading) noexcept;

// The first block of a region, corners in `block` (2 * rank values). A
// selection that is exactly its bounding box counts as one block whatever
// HDF5 keeps of how it was made (a reference made in memory keeps a block
// per element for a selection made with a count); otherwise the first block
// of a hyperslab selection. False when the region has no such block.
bool first_block(hid_t region, int rank, hsize_t *block) noexcept;

// Whether a region selects exactly its bounding box, whose corners it then
// stores in `box` (2 * rank values).
bool bounding_box(hid_t region, int rank, hsize_t *box) noexcept;

}  // namespace kovix::refs2

#endif
#endif
