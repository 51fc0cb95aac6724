// SPDX-License-Identifier: BSD-3-Clause
// Files accessed through MPI-IO (see file_driver.hpp).
#include "file_driver.hpp"

#include "frame.hpp"

#ifdef H5_HAVE_PARALLEL
#include "same_file.hpp"

#include <kovix/bits/mpio.hpp>

#include <cstdlib>
#endif

namespace kovix {

#ifndef H5_HAVE_PARALLEL

// The three answers are fixed when compiled: constants for a serial HDF5, otherwise lookups of a
// file's driver and a walk through the datatype.
bool through_mpio(hid_t) noexcept { return false; }
bool open_through_mpio(const char *) noexcept { return false; }
bool mpio_cannot_write(hid_t) noexcept { return false; }

#else

namespace {

// Fixed and variable-length strings share the class H5T_STRING, so each string found in an array
// or compound has to be asked. A type that cannot be queried counts as holding none.
bool holds_variable_string(hid_t type) noexcept
{
    switch (H5Tget_class(type)) {
    case H5T_STRING: return H5Tis_variable_str(type) > 0;
    case H5T_ARRAY: {
        hid_t base = H5Tget_super(type);
        if (base < 0) return false;
        bool found = holds_variable_string(base);
        H5Tclose(base);
        return found;
    }
    case H5T_COMPOUND: {
        int members = H5Tget_nmembers(type);
        bool found = false;
        // Stops at the first hit; a negative member count, from a failed query, skips the loop.
        for (int i = 0; !found && i < members; ++i) {
            hid_t member = H5Tget_member_type(type, static_cast<unsigned>(i));
            if (member < 0) continue;
            found = holds_variable_string(member);
            H5Tclose(member);
        }
        return found;
    }
    default: return false;
    }
}

}  // namespace

bool through_mpio(hid_t loc) noexcept { return detail::through_mpio(loc); }

bool open_through_mpio(const char *file_name) noexcept
{
    return held_open_as(file_name, [](hid_t file) { return detail::file_uses_mpio(file); });
}

bool mpio_cannot_write(hid_t type) noexcept
{
    // A failed query is negative and counts as no. The walk needs no case for variable-length
    // sequences, since the H5T_VLEN test has already caught them.
    return H5Tdetect_class(type, H5T_REFERENCE) > 0 || H5Tdetect_class(type, H5T_VLEN) > 0 ||
           holds_variable_string(type);
}

#endif

}  // namespace kovix
