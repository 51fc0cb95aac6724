// SPDX-License-Identifier: BSD-3-Clause
// The batch read of many region references, whatever their kind: a count
// pass over the regions alone, the buffer's room checked before anything is
// written, then each region read into its place through one memory
// dataspace resized to it. The datasets of the last references read stay
// open (each closed when its place is needed), so that dereferencing one of
// them again shares it: references come in runs or cycles over a few
// datasets far more often than not. (Keeping the counted regions for the
// reads instead of fetching them again measured slower: each takes some
// kilobytes.)
#ifndef KOVIX_BATCH_READ_HPP
#define KOVIX_BATCH_READ_HPP

#include "frame.hpp"
#include "held.hpp"
#include "selection.hpp"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kovix {

// A record's text with the index of the reference it is about.
class AtReference {
public:
    const char *operator()(const char *what, std::size_t index) noexcept
    {
        std::snprintf(text_, sizeof text_, "%s (reference %zu)", what, index);
        return text_;
    }

private:
    char text_[256];
};

// Marks a record that is about no one reference.
constexpr std::size_t no_index = SIZE_MAX;

// `Kind` gives the steps that depend on the references' kind; each returns
// a negative value after pushing its own record:
//   herr_t fail(hid_t minor, const char *message, std::size_t index)
//       pushes a record in the kind's own source (index no_index: none);
//   herr_t count_region(std::size_t i, Id &region)
//       the region of reference i, without opening its dataset;
//   herr_t open(std::size_t i, Id &dset, Id &region)
//       the dataset and region of reference i, checked for a read into the
//       memory type;
//   void done(std::size_t i)
//       releases what the steps for reference i still hold.
template <class Kind>
herr_t read_regions(Call &call, Kind &kind, std::size_t num_refs, bool refs_given, hid_t mem_type,
                    std::size_t *counts, std::size_t buf_elements, void *buf) noexcept
{
    Buffer<hsize_t> sizes = call.buffer<hsize_t>();
    Id region = call.id(H5Sclose);
    Id mem_space = call.id(H5Sclose);
    Id dset = call.id(H5Dclose);
    IdList recent = call.ids(H5Dclose);

    if (num_refs > 0 && !refs_given)
        return kind.fail(H5E_BADVALUE, "QVAB: No references given", no_index);
    if (!buf && !counts)
        return kind.fail(H5E_BADVALUE, "QVAB: Neither counts nor a buffer given", no_index);
    const std::size_t keep = HeldDatasets::capacity;
    if (buf && (!sizes.allocate(num_refs) || !recent.allocate(keep)))
        return kind.fail(H5E_CANTALLOC, "QVAB: Failed to allocate enough memory", no_index);

    std::size_t total = 0;
    for (std::size_t i = 0; i < num_refs; ++i) {
        if (kind.count_region(i, region) < 0) return -1;
        hssize_t n = H5Sget_select_npoints(region);
        if (n < 0)
            return kind.fail(H5E_CANTGET, "QVAB: Unable to retrieve number of elements in region", i);
        if (counts) counts[i] = static_cast<size_t>(n);
        if (buf) sizes[i] = static_cast<hsize_t>(n);
        if (__builtin_add_overflow(total, static_cast<std::size_t>(n), &total))
            total = SIZE_MAX;  // more than any buffer holds
        if (call.close(region) < 0) return kind.fail(H5E_CLOSEERROR, "QVAB: Failed to close dataspace", i);
        kind.done(i);
    }
    if (!buf) return 0;

    if (total > buf_elements)
        return kind.fail(H5E_NOSPACE, "QVAB: The regions hold more elements than the buffer has room for",
                         no_index);
    std::size_t element = H5Tget_size(mem_type);
    if (element == 0)
        return kind.fail(H5E_BADTYPE, "QVAB: Unable to find the size of the memory datatype", no_index);

    // The offsets cannot overflow: their sum is at most buf_elements
    // elements of the caller's buffer; H5Dread refuses a region of another
    // count than its memory dataspace's.
    const char *mem = "QVAB: Unable to create dataspace for retrieving elements";
    hsize_t one = 1;
    if ((mem_space = H5Screate_simple(1, &one, nullptr)) < 0)
        return kind.fail(H5E_CANTCREATE, mem, no_index);
    auto *out = static_cast<unsigned char *>(buf);
    for (std::size_t i = 0; i < num_refs; ++i) {
        if (kind.open(i, dset, region) < 0) return -1;
        if (H5Sset_extent_simple(mem_space, 1, &sizes[i], nullptr) < 0)
            return kind.fail(H5E_CANTCREATE, mem, i);
        if (!selection_inside_extent(region, static_cast<hssize_t>(sizes[i])) ||
            H5Dread(dset, mem_type, mem_space, region, H5P_DEFAULT, out) < 0)
            return kind.fail(H5E_READERROR, "QVAB: Unable to retrieve elements", i);
        out += static_cast<std::size_t>(sizes[i]) * element;
        if (call.close(region) < 0) return kind.fail(H5E_CLOSEERROR, "QVAB: Failed to close dataspace", i);
        kind.done(i);
        if (i >= keep && recent.close(i % keep) < 0)
            return kind.fail(H5E_CLOSEERROR, "QVAB: Failed to close dataset", i - keep);
        recent[i % keep] = dset.release();
    }
    for (std::size_t j = num_refs > keep ? num_refs - keep : 0; j < num_refs; ++j)
        if (recent.close(j % keep) < 0) return kind.fail(H5E_CLOSEERROR, "QVAB: Failed to close dataset", j);
    if (call.close(mem_space) < 0)
        return kind.fail(H5E_CLOSEERROR, "QVAB: Failed to close dataspace", no_index);
    return 0;
}

}  // namespace kovix

#endif
