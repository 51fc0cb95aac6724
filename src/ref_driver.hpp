// SPDX-License-Identifier: BSD-3-Clause
// The file driver through which the target of a reference into another file
// is reopened (references of HDF5 1.14 and later).
//
// HDF5 reopens such a target by the name stored in the reference, relative
// to the working folder, always for writing, through the file driver of the
// reference access list that the opening call is given. With this driver in
// that list the target is looked up beside the referencing file first (as
// HDF5 resolves external links), then by the name as given, and opened
// read-only through HDF5's sec2 driver with a shared lock. What HDF5 writes
// while it holds the target open is kept in memory for that open and never
// reaches the disk: HDF5 marks the superblock of every file it opens for
// writing as open for writing (whatever its version) and clears the mark
// when it closes it, and kovix only reads targets. The file is left byte for
// byte as it was.
#ifndef KOVIX_REF_DRIVER_HPP
#define KOVIX_REF_DRIVER_HPP

#include "hdf5_compat.hpp"

#include <string>

namespace kovix::ref_driver {

#if H5_VERSION_GE(1, 12, 0)
// Where a target stored as `name` is looked for from the folder `folder` of
// the referencing file: the name beside that folder when `name` is relative
// and such a file exists, else `name` as given (also when `folder` is
// empty).
std::string lookup(const std::string &folder, const std::string &name);
#endif

#if KOVIX_HAVE_REF_DRIVER

// The driver's identifier: registered on first use, and again after HDF5
// closed (which unregisters every driver). Negative when HDF5 refuses the
// registration.
hid_t id() noexcept;

// Whether `file` (an open file) was opened through this driver.
bool opened_through(hid_t file) noexcept;

#endif

}  // namespace kovix::ref_driver

#endif
