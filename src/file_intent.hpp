// SPDX-License-Identifier: BSD-3-Clause
// Whether the file of a location is open for writing.
#ifndef KOVIX_FILE_INTENT_HPP
#define KOVIX_FILE_INTENT_HPP

#include <hdf5.h>

#include <optional>

namespace kovix {

// Whether the file of `loc` (a file or any object in it) was opened for
// writing; nothing when HDF5 cannot tell. Another location is asked for its
// file, which hands out the file's one identifier (the caller's, if it holds
// one) with a reference more, given back here.
inline std::optional<bool> open_for_writing(hid_t loc) noexcept
{
    H5I_type_t type = H5Iget_type(loc);
    if (type == H5I_BADID) return std::nullopt;
    bool is_file = type == H5I_FILE;
    hid_t file = is_file ? loc : H5Iget_file_id(loc);
    unsigned intent = 0;
    bool ok = file >= 0 && H5Fget_intent(file, &intent) >= 0;
    if (!is_file && file >= 0) ok = H5Fclose(file) >= 0 && ok;
    if (!ok) return std::nullopt;
    return (intent & H5F_ACC_RDWR) != 0;
}

}  // namespace kovix

#endif
