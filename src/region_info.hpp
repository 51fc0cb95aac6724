// SPDX-License-Identifier: BSD-3-Clause
// What a region reference selects, whatever its kind: the selection's type,
// its count of blocks or points, the rank, the dataset's datatype and name,
// and the list of blocks or points.
#ifndef KOVIX_REGION_INFO_HPP
#define KOVIX_REGION_INFO_HPP

#include "frame.hpp"

#include <hdf5.h>

#include <cstddef>
#include <cstring>

namespace kovix {

// `Kind` gives the steps that depend on the reference's kind:
//   static void (*const destroy)(void *, std::size_t)
//       what the slot of the reference's copy destroys (or none);
//   herr_t open(Call &, Id &region, Id &dset, Destroy &held)
//       the region and dataset of the reference, each record its own;
//   bool one_box(hid_t region, H5S_sel_type type, int &rank, hsize_t *box)
//       whether the selection counts as the one block `box` (2 * rank);
//   ssize_t name_length(hid_t dset)
//       the length of the dataset's name, negative when it is unknown;
//   bool copy_name(hid_t dset, ssize_t length, char *path, std::size_t room,
//                  Buffer<char> &whole)
//       the name into `path`, cut to `room` bytes and terminated.
template <class Kind>
herr_t region_info(const Family &family, const char *function, Kind &kind, std::size_t *path_len,
                   char *path, int *rank, hid_t *dtype_id, H5S_sel_type *sel_type,
                   std::size_t *num_elements, hsize_t *buf) noexcept
{
    const char *const at = family.file;
    return run(family, function, [&](Call &call) -> herr_t {
        Id region = call.id(H5Sclose);
        Id dset = call.id(H5Dclose);
        Destroy held = call.destroyer(Kind::destroy);
        Buffer<char> name = call.buffer<char>();

        if (kind.open(call, region, dset, held) < 0) return -1;

        // Each output is stored before it is judged, so a caller sees what
        // made the call fail.
        H5S_sel_type type = H5Sget_select_type(region);
        if (sel_type) *sel_type = type;
        int r = 0;
        hsize_t box[2 * H5S_MAX_RANK];
        bool one_box = kind.one_box(region, type, r, box);
        hssize_t n;
        if (one_box)
            n = 1;
        else if (type == H5S_SEL_HYPERSLABS)
            n = H5Sget_select_hyper_nblocks(region);
        else if (type == H5S_SEL_POINTS)
            n = H5Sget_select_npoints(region);
        else
            return call.fail(at, __LINE__, H5E_BADSELECT, "QVAB: Failed to find selection type");
        if (num_elements) *num_elements = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n <= 0)
            return call.fail(at, __LINE__, H5E_CANTCOUNT, "QVAB: Failed to count elements in dataspace");

        if (rank && (*rank = H5Sget_simple_extent_ndims(region)) < 0)
            return call.fail(at, __LINE__, H5E_NOTFOUND, "QVAB: Failed to find extents of dataset");
        // The datatype is the caller's from here on, whatever follows.
        if (dtype_id && (*dtype_id = H5Dget_type(dset)) < 0)
            return call.fail(at, __LINE__, H5E_CANTGET, "QVAB: Failed to find the data type");

        std::size_t room = 0;
        ssize_t length = -1;
        if (path_len) {
            if (path) room = *path_len;
            length = kind.name_length(dset);
            *path_len = static_cast<std::size_t>(length + 1);
        }
        if (path) {
            if (!path_len)
                return call.fail(at, __LINE__, H5E_CANTGET,
                                 "QVAB: Failed to find the name associated with the region "
                                 "reference; length of the buffer to store the name is not "
                                 "provided");
            if (!kind.copy_name(dset, length, path, room, name))
                return call.fail(at, __LINE__, H5E_CANTGET,
                                 "QVAB: Failed to find the name associated with the region "
                                 "reference");
        }

        if (buf && one_box) std::memcpy(buf, box, 2 * static_cast<std::size_t>(r) * sizeof *buf);
        if (buf && !one_box && type == H5S_SEL_HYPERSLABS &&
            H5Sget_select_hyper_blocklist(region, 0, 1, buf) < 0)
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to find list of hyperslab blocks");
        if (buf && type == H5S_SEL_POINTS && H5Sget_select_elem_pointlist(region, 0, 1, buf) < 0)
            return call.fail(at, __LINE__, H5E_CANTSELECT, "QVAB: Failed to find list of selected elements");
        return 0;
    });
}

}  // namespace kovix

#endif
