// SPDX-License-Identifier: BSD-3-Clause
// The read of one region reference's elements, whatever its kind: the count
// of the region's elements, then the elements through a memory dataspace of
// that count.
#ifndef KOVIX_READ_REGION_HPP
#define KOVIX_READ_REGION_HPP

#include "frame.hpp"
#include "selection.hpp"

#include <hdf5.h>

#include <cstddef>

namespace kovix {

// `Kind` gives the steps that depend on the reference's kind, each pushing
// its own record when it fails:
//   static void (*const destroy)(void *, std::size_t)
//       what the slot of the reference's copy destroys (or none);
//   herr_t open(Call &, Id &dset, Id &region, Destroy &held)
//       the dataset and region of the reference;
//   herr_t check_read(Call &, hid_t dset, hid_t mem_type, Id &file_type)
//       refuses a memory type that the dataset's elements cannot be read
//       into.
template <class Kind>
herr_t read_region(const Family &family, const char *function, Kind &kind, hid_t mem_type_id,
                   std::size_t *num_elements, void *buf) noexcept
{
    const char *const at = family.file;
    return run(family, function, [&](Call &call) -> herr_t {
        Id mem_space = call.id(H5Sclose);
        Id region = call.id(H5Sclose);
        Id dset = call.id(H5Dclose);
        Id file_type = call.id(H5Tclose);
        Destroy held = call.destroyer(Kind::destroy);

        if (kind.open(call, dset, region, held) < 0) return -1;
        if (!num_elements && !buf) return 0;

        hssize_t n = H5Sget_select_npoints(region);
        if (n < 0)
            return call.fail(at, __LINE__, H5E_CANTGET,
                             "QVAB: Unable to retrieve number of elements in region");
        if (num_elements) *num_elements = static_cast<std::size_t>(n);
        if (!buf) return 0;

        if (kind.check_read(call, dset, mem_type_id, file_type) < 0) return -1;
        hsize_t extent = static_cast<hsize_t>(n);
        if ((mem_space = H5Screate_simple(1, &extent, nullptr)) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE,
                             "QVAB: Unable to create dataspace for retrieving elements");
        if (!selection_inside_extent(region, n) ||
            H5Dread(dset, mem_type_id, mem_space, region, H5P_DEFAULT, buf) < 0)
            return call.fail(at, __LINE__, H5E_READERROR, "QVAB: Unable to retrieve elements");
        return 0;
    });
}

}  // namespace kovix

#endif
