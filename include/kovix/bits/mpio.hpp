// SPDX-License-Identifier: BSD-3-Clause
// kovix/bits/mpio.hpp: whether a file is accessed through MPI-IO, asked by
// one rank alone; shared by the library and the C++ interface.
#ifndef KOVIX_BITS_MPIO_HPP
#define KOVIX_BITS_MPIO_HPP

#include <hdf5.h>

namespace kovix {
namespace detail {

#ifdef H5_HAVE_PARALLEL

// Whether the open file `file` is accessed through MPI-IO. Asked through the
// file's atomicity mode, which only MPI-IO files have: the driver in the
// file's access list would do, but getting that list duplicates the file's
// communicator, which every rank of it must do at once (a rank that asks
// alone waits for ever). The refusal of any other file pushes records; they
// are dropped, and the default stack is left as it was.
inline bool file_uses_mpio(hid_t file) noexcept
{
    hid_t records = H5Eget_current_stack();
    hbool_t atomic = 0;
    bool mpio = H5Fget_mpi_atomicity(file, &atomic) >= 0;
    if (records >= 0) H5Eset_current_stack(records);
    return mpio;
}

// Whether the file that `loc` (a file or any object in it) belongs to is
// accessed through MPI-IO; false when that cannot be found out.
inline bool through_mpio(hid_t loc) noexcept
{
    hid_t file = H5Iget_file_id(loc);
    if (file < 0) return false;
    bool mpio = file_uses_mpio(file);
    H5Fclose(file);
    return mpio;
}

#else

// With a serial HDF5 no file is accessed through MPI-IO.
inline bool through_mpio(hid_t) noexcept { return false; }

#endif

}  // namespace detail
}  // namespace kovix

#endif  // KOVIX_BITS_MPIO_HPP
