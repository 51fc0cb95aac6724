// The region-reference family: reading, describing, creating, gathering and
// copying dataset-region references.
//
// Each function declares its frame slots in the order in which its clean-up
// releases them (see frame.hpp).
#include "kovix.h"

#include "frame.hpp"

namespace {
const kovix::Family QVAB{__FILE__, QVAB_init_interface};
}  // namespace

herr_t QVABread_region(hid_t loc_id, const hdset_reg_ref_t *ref, hid_t mem_type_id,
                       size_t *num_elements, void *buf)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Id region = call.id(H5Sclose);
        kovix::Id dset = call.id(H5Dclose);

        if ((dset = H5Rdereference1(loc_id, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced");
        if ((region = H5Rget_region(dset, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed");
        if (!num_elements && !buf) return 0;

        hssize_t n = H5Sget_select_npoints(region);
        if (n < 0)
            return KOVIX_FAIL(call, H5E_CANTGET,
                              "QVAB: Unable to retrieve number of elements in region");
        if (num_elements) *num_elements = static_cast<size_t>(n);
        if (!buf) return 0;

        hsize_t extent = static_cast<hsize_t>(n);
        if ((mem_space = H5Screate_simple(1, &extent, nullptr)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAB: Unable to create dataspace for retrieving elements");
        if (H5Dread(dset, mem_type_id, mem_space, region, H5P_DEFAULT, buf) < 0)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAB: Unable to retrieve elements");
        return 0;
    });
}
