// SPDX-License-Identifier: BSD-3-Clause
// What a call changed in HDF5 files.
#ifndef KOVIX_TESTS_STATE_HPP
#define KOVIX_TESTS_STATE_HPP

#include <hdf5.h>

#include <map>
#include <string>
#include <vector>

namespace kt {

// One entry per object of a file, keyed by `label` + its path: the kind of
// object and, for a dataset, its shape, datatype and a hash of its bytes.
using Snapshot = std::map<std::string, std::string>;

// Through an open identifier of the file (or of any object in it).
Snapshot snapshot(hid_t loc, const std::string &label = "");

// By file name, opened read-only for the occasion. A missing file, or one
// that is not an HDF5 file, gives a single entry for its root that says so.
Snapshot snapshot_file(const std::string &name, const std::string &label = "");

// Both snapshots' entries together.
Snapshot join(Snapshot a, const Snapshot &b);

// The keys whose entries were added, removed or changed, in key order.
std::vector<std::string> changed(const Snapshot &before, const Snapshot &after);

}  // namespace kt

#endif
