// SPDX-License-Identifier: BSD-3-Clause
// Files accessed through MPI-IO, and what parallel HDF5 cannot do there.
//
// Parallel HDF5 writes no element that lives in the file's global heap
// through MPI-IO (references and variable-length data): the write fails after
// the destination dataset was made. A file that one process holds open
// through MPI-IO must not be opened a second time without it for writing:
// both views write metadata, and the file is corrupted. The functions that
// would do either ask these questions first and refuse, before they create
// anything.
//
// With a serial HDF5 no file is ever accessed through MPI-IO: every answer
// is false, and no HDF5 function is called to find that out.
#ifndef KOVIX_FILE_DRIVER_HPP
#define KOVIX_FILE_DRIVER_HPP

#include <hdf5.h>

namespace kovix {

// True when the file that `loc` (a file or any object in it) belongs to was
// opened with the MPI-IO driver. False when that cannot be found out: the
// call then fails, or not, as it would on any other file.
bool through_mpio(hid_t loc) noexcept;

// True when `file_name` names a file that this process holds open through
// MPI-IO (all ranks of a communicator open such a file together, so a rank
// that calls this sees it too).
bool open_through_mpio(const char *file_name) noexcept;

// True when elements of `type` contain something that parallel HDF5 cannot
// write through MPI-IO: a reference, variable-length data or a
// variable-length string, at any depth of the type.
bool mpio_cannot_write(hid_t type) noexcept;

}  // namespace kovix

#endif
