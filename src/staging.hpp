// SPDX-License-Identifier: BSD-3-Clause
// Whether a buffer that a read fills, and whose contents then reach a file,
// has to start out zeroed.
#ifndef KOVIX_STAGING_HPP
#define KOVIX_STAGING_HPP

#include <hdf5.h>

#include <cstddef>

namespace kovix {

// HDF5 skips storage that was never written, leaving those elements of the
// read's buffer as it found them, when the dataset is never to be filled or
// has no fill value to give; every other read sets every element. True also
// when the dataset's creation properties cannot be read.
inline bool read_may_skip_elements(hid_t dset) noexcept
{
    hid_t dcpl = H5Dget_create_plist(dset);
    if (dcpl < 0) return true;
    H5D_fill_time_t fill_time = H5D_FILL_TIME_NEVER;
    H5D_fill_value_t fill_value = H5D_FILL_VALUE_UNDEFINED;
    bool known = H5Pget_fill_time(dcpl, &fill_time) >= 0 &&
                 H5Pfill_value_defined(dcpl, &fill_value) >= 0;
    known = H5Pclose(dcpl) >= 0 && known;
    return !known || fill_time == H5D_FILL_TIME_NEVER || fill_value == H5D_FILL_VALUE_UNDEFINED;
}

// Whether the staging buffer of `bytes` for a read of `dset` is to be
// allocated zeroed. Small buffers always are: zeroing them costs less than
// asking the dataset. A large one zeroed without need costs a pass over
// memory as long as the read itself.
inline bool zero_staging(hid_t dset, std::size_t bytes) noexcept
{
    constexpr std::size_t always_zeroed = 64 * 1024;
    return bytes < always_zeroed || read_may_skip_elements(dset);
}

}  // namespace kovix

#endif
