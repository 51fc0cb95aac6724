// The region-reference family: reading, describing, creating, gathering and
// copying dataset-region references.
//
// Each function declares its frame slots in the order in which its clean-up
// releases them (see frame.hpp).
#include "kovix.h"

#include "frame.hpp"
#include "parent_group.hpp"

#include <cstdint>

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

// ---------------------------------------------------------------------------
// Copying regions and references, references to everything under a group.

namespace {

// The extents of the block that a Block-corner list of `rank` dimensions
// gives, and its element count. False when the count does not fit in size_t,
// so a caller's corners can never size a short buffer.
bool block_extents(const hsize_t *corners, int rank, hsize_t *extents, std::size_t &count) noexcept
{
    count = 1;
    for (int d = 0; d < rank; ++d) {
        hsize_t extent = corners[rank + d] - corners[d] + 1;
        if (extents) extents[d] = extent;
        std::size_t as_size = static_cast<std::size_t>(extent);
        if (static_cast<hsize_t>(as_size) != extent || !kovix::mul_size(count, as_size, count))
            return false;
    }
    return true;
}

// Selects, in the dataspace of the existing dataset `dst`, the block that
// `corners` gives, and makes a memory dataspace of the block's shape. A block
// whose element count is not `n`, the count in the caller's data buffer, is
// refused before anything is written: only the counts have to agree, and the
// write then takes exactly the buffer's elements.
herr_t select_destination_block(kovix::Call &call, hid_t dst, const hsize_t *corners, std::size_t n,
                                kovix::Id &file_space, kovix::Buffer<hsize_t> &extents,
                                kovix::Id &mem_space, kovix::Buffer<hsize_t> &count) noexcept
{
    if ((file_space = H5Dget_space(dst)) < 0)
        return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to open dataspace for given path");
    int rank = H5Sget_simple_extent_ndims(file_space);
    if (rank < 0)
        return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");

    if (!extents.allocate(static_cast<std::size_t>(rank)))
        return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
    if (rank > 0 && !corners)
        return KOVIX_FAIL(call, H5E_BADVALUE, "QVAB: No destination block given");
    std::size_t m = 0;
    if (!block_extents(corners, rank, extents.data(), m) || m != n)
        return KOVIX_FAIL(call, H5E_BADSELECT,
                          "QVAB: Different sized source and destination regions");

    if ((mem_space = H5Screate_simple(rank, extents.data(), nullptr)) < 0)
        return KOVIX_FAIL(call, H5E_CANTCREATE,
                          "QVAB: Unable to create dataspace for retrieving elements");
    if (!count.allocate(static_cast<std::size_t>(rank)))
        return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
    for (int d = 0; d < rank; ++d) count[d] = extents[d];
    if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, corners, nullptr, count.data(),
                            nullptr) < 0)
        return KOVIX_FAIL(call, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
    return 0;
}

}  // namespace

herr_t QVABcopy_region(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                       const char *path, const hsize_t *block_corners)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id region = call.id(H5Sclose);
        kovix::Id src = call.id(H5Dclose);
        kovix::Buffer<char> parent = call.buffer<char>();
        kovix::Id new_space = call.id(H5Sclose);
        kovix::Id lcpl = call.id(H5Pclose);
        kovix::Buffer<hsize_t> new_dims = call.buffer<hsize_t>();
        kovix::Id file_space = call.id(H5Sclose);
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Buffer<hsize_t> count = call.buffer<hsize_t>();
        kovix::Buffer<hsize_t> dims = call.buffer<hsize_t>();
        kovix::Id dst = call.id(H5Dclose);
        kovix::Id file = call.id(H5Fclose);
        kovix::Id src_type = call.id(H5Tclose);
        kovix::Id mem_type = call.id(H5Tclose);
        kovix::Buffer<unsigned char> data = call.buffer<unsigned char>();
        kovix::Buffer<hsize_t> blocks = call.buffer<hsize_t>();

        if ((src = H5Rdereference1(loc_id, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced");
        if ((region = H5Rget_region(src, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed");
        int rank = H5Sget_simple_extent_ndims(region);
        if (rank < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");

        if (!blocks.allocate(2 * static_cast<std::size_t>(rank)))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        if (H5Sget_select_hyper_blocklist(region, 0, 1, blocks.data()) < 0)
            return KOVIX_FAIL(call, H5E_CANTSELECT,
                              "QVAB: Failed to find list of hyperslab blocks");
        std::size_t n = 0;
        if (!block_extents(blocks.data(), rank, nullptr, n))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        // The read below delivers every selected element, the buffer holds
        // the first block: a region of several blocks would overrun it.
        hssize_t selected = H5Sget_select_npoints(region);
        if (selected < 0 || static_cast<hsize_t>(selected) != n)
            return KOVIX_FAIL(call, H5E_BADSELECT,
                              "QVAB: Source region holds more than one hyperslab block");

        if ((src_type = H5Dget_type(src)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Failed to find the data type");
        if ((mem_type = H5Tget_native_type(src_type, H5T_DIR_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Failed to find the native data type");

        std::size_t bytes = 0;
        if (!kovix::mul_size(n, H5Tget_size(mem_type), bytes) || !data.allocate(bytes))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        size_t read_count = 0;
        if (QVABread_region(loc_id, ref, mem_type, &read_count, data.data()) < 0)
            return KOVIX_FAIL(call, H5E_NONE_MINOR, "QVAB: Failed in internal QVABread_region");

        if (call.close(region) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(src) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");

        if ((file = H5Fopen(file_name, H5F_ACC_RDWR, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENFILE, "QVAB: Failed to open file");
        // A missing destination is created below: its failed probe is no
        // failure of the call and leaves no record behind.
        if ((dst = H5Dopen2(file, path, H5P_DEFAULT)) < 0) {
            H5Eclear2(H5E_DEFAULT);
            if (!kovix::copy_parent_part(path, parent))
                return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
            lcpl = kovix::intermediate_group_lcpl();
            switch (kovix::create_parent_group(file, parent.data(), lcpl)) {
            case kovix::ParentGroup::ready:
                break;
            case kovix::ParentGroup::create_failed:
                return KOVIX_FAIL(call, H5E_CANTOPENOBJ,
                                  "QVAD: Failed to create destination group");
            case kovix::ParentGroup::close_failed:
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close group");
            }
            parent.free();

            if (!new_dims.allocate(static_cast<std::size_t>(rank)))
                return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAD: Failed to allocate enough memory");
            block_extents(blocks.data(), rank, new_dims.data(), n);
            if ((new_space = H5Screate_simple(rank, new_dims.data(), nullptr)) < 0)
                return KOVIX_FAIL(call, H5E_CANTCREATE,
                                  "QVAD: Unable to create dataspace for retrieving elements");
            if ((dst = H5Dcreate2(file, path, src_type, new_space, H5P_DEFAULT, H5P_DEFAULT,
                                  H5P_DEFAULT)) < 0)
                return KOVIX_FAIL(call, H5E_CANTOPENOBJ,
                                  "QVAD: Failed to create destination dataset");
            if (H5Dwrite(dst, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) < 0)
                return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAD: Unable to create dataset");
            if (call.close(new_space) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close dataspace");
            if (call.close(lcpl) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAD: Failed to close property list");
            new_dims.free();
        } else {
            if (select_destination_block(call, dst, block_corners, n, file_space, dims, mem_space,
                                         count) < 0)
                return -1;
            if (H5Dwrite(dst, mem_type, mem_space, file_space, H5P_DEFAULT, data.data()) < 0)
                return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAB: Unable to create dataset");
            if (call.close(file_space) < 0 || call.close(mem_space) < 0)
                return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
            count.free();
            dims.free();
        }

        if (call.close(dst) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(file) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(src_type) < 0 || call.close(mem_type) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close datatype");
        return 0;
    });
}

herr_t QVABcopy_reference(hid_t loc_id, const hdset_reg_ref_t *ref, const char *file_name,
                          const char *path, const hsize_t *block_corners, hdset_reg_ref_t *new_ref)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id src = call.id(H5Dclose);
        kovix::Id region = call.id(H5Sclose);
        kovix::Id src_mem_space = call.id(H5Sclose);
        kovix::Buffer<hsize_t> src_extents = call.buffer<hsize_t>();
        kovix::Id dst = call.id(H5Dclose);
        kovix::Id file_space = call.id(H5Sclose);
        kovix::Id mem_space = call.id(H5Sclose);
        kovix::Id mem_type = call.id(H5Tclose);
        kovix::Id src_type = call.id(H5Tclose);
        kovix::Id file = call.id(H5Fclose);
        kovix::Buffer<hsize_t> count = call.buffer<hsize_t>();
        kovix::Buffer<unsigned char> data = call.buffer<unsigned char>();
        kovix::Buffer<hsize_t> extents = call.buffer<hsize_t>();
        kovix::Buffer<hsize_t> blocks = call.buffer<hsize_t>();

        if ((src = H5Rdereference1(loc_id, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to open object referenced");
        if ((region = H5Rget_region(src, H5R_DATASET_REGION, ref)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed");
        if (H5Sget_select_type(region) < 0)
            return KOVIX_FAIL(call, H5E_BADSELECT, "QVAB: Failed to find selection type");
        int rank = H5Sget_simple_extent_ndims(region);
        if (rank < 0)
            return KOVIX_FAIL(call, H5E_NOTFOUND, "QVAB: Failed to find extents of dataspace");

        if (!src_extents.allocate(static_cast<std::size_t>(rank)) ||
            !blocks.allocate(2 * static_cast<std::size_t>(rank)))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        if (H5Sget_select_hyper_blocklist(region, 0, 1, blocks.data()) < 0)
            return KOVIX_FAIL(call, H5E_CANTSELECT,
                              "QVAB: Failed to find list of hyperslab blocks");
        std::size_t n = 0;
        if (!block_extents(blocks.data(), rank, src_extents.data(), n))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

        if ((src_type = H5Dget_type(src)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Failed to find the data type");
        if ((mem_type = H5Tget_native_type(src_type, H5T_DIR_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTGET, "QVAB: Failed to find the native data type");
        std::size_t bytes = 0;
        if (!kovix::mul_size(n, H5Tget_size(mem_type), bytes) || !data.allocate(bytes))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

        // Only the first block is read, whatever else the region selects, so
        // the read fills the buffer exactly.
        if ((src_mem_space = H5Screate_simple(rank, src_extents.data(), nullptr)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAB: Unable to create dataspace for retrieving elements");
        if (H5Sselect_hyperslab(region, H5S_SELECT_SET, blocks.data(), nullptr, src_extents.data(),
                                nullptr) < 0)
            return KOVIX_FAIL(call, H5E_CANTSELECT, "QVAB: Failed to select hyperslab");
        if (H5Dread(src, mem_type, src_mem_space, region, H5P_DEFAULT, data.data()) < 0)
            return KOVIX_FAIL(call, H5E_READERROR, "QVAB: Unable to retrieve elements");

        if (call.close(src) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(region) < 0 || call.close(src_mem_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        src_extents.free();

        if ((file = H5Fopen(file_name, H5F_ACC_RDWR, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENFILE, "QVAB: Failed to open file");
        if ((dst = H5Dopen2(file, path, H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to open dataset");
        if (select_destination_block(call, dst, block_corners, n, file_space, extents, mem_space,
                                     count) < 0)
            return -1;
        if (H5Sget_select_npoints(file_space) < 0)
            return KOVIX_FAIL(call, H5E_CANTSELECT, "QVAB: Failed to select points");
        if (H5Dwrite(dst, mem_type, mem_space, file_space, H5P_DEFAULT, data.data()) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAB: Unable to create dataset");

        if (H5Rcreate(new_ref, file, path, H5R_DATASET_REGION, file_space) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAB: Failed to create region reference to dataset");

        if (call.close(dst) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        if (call.close(file_space) < 0 || call.close(mem_space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        if (call.close(mem_type) < 0 || call.close(src_type) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close datatype");
        if (call.close(file) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");
        return 0;
    });
}

namespace {

// Shared by QVABcreate_ref_to_all and its link-visit callback, and reset by
// every call before use: the reference kind of the running call, the number
// of matching links that the counting visit found, and the next free slot of
// the filling visit.
H5R_type_t QVAB_ref_to_all_kind = H5R_BADTYPE;
std::uint64_t QVAB_ref_to_all_found = 0;
std::uint64_t QVAB_ref_to_all_next = 0;

// The type of the object that a link leads to. Only the type is needed and
// this runs once per visited link: where HDF5 lets the caller choose, only
// the basic fields are read.
bool object_type(hid_t group, const char *name, H5O_type_t &type) noexcept
{
#if H5_VERSION_GE(1, 12, 0)
    H5O_info2_t info;
    if (H5Oget_info_by_name3(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
#elif H5_VERSION_GE(1, 10, 3)
    H5O_info_t info;
    if (H5Oget_info_by_name2(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
#else
    H5O_info_t info;
    if (H5Oget_info_by_name(group, name, &info, H5P_DEFAULT) < 0) return false;
#endif
    type = info.type;
    return true;
}

// A region reference selecting the whole dataset `name` of `group`.
bool whole_dataset_ref(hid_t group, const char *name, void *slot) noexcept
{
    hid_t dset = H5Dopen2(group, name, H5P_DEFAULT);
    if (dset < 0) return false;
    hid_t space = H5Dget_space(dset);
    bool made = space >= 0 && H5Sselect_all(space) >= 0 &&
                H5Rcreate(slot, group, name, H5R_DATASET_REGION, space) >= 0;
    bool closed = H5Dclose(dset) >= 0;
    if (space >= 0) closed = H5Sclose(space) >= 0 && closed;
    return made && closed;
}

// The link-visit operator of both visits. `op_data` is null during the
// counting visit and the reference buffer during the filling visit.
herr_t QVAB_ref_to_all_cb(hid_t group, const char *name, const H5L_info_t *, void *op_data)
{
    H5O_type_t type;
    if (!object_type(group, name, type)) return -1;

    std::size_t slot_size;
    if (QVAB_ref_to_all_kind == H5R_DATASET_REGION) {
        if (type != H5O_TYPE_DATASET) return 0;
        slot_size = sizeof(hdset_reg_ref_t);
    } else if (QVAB_ref_to_all_kind == H5R_OBJECT) {
        slot_size = sizeof(hobj_ref_t);
    } else {
        return 0;
    }
    if (!op_data) {
        ++QVAB_ref_to_all_found;
        return 0;
    }

    // The buffer holds the counting visit's number of slots, never more.
    if (QVAB_ref_to_all_next >= QVAB_ref_to_all_found) return -2;
    void *slot = static_cast<unsigned char *>(op_data) + slot_size * QVAB_ref_to_all_next;
    bool made = QVAB_ref_to_all_kind == H5R_DATASET_REGION
                    ? whole_dataset_ref(group, name, slot)
                    : H5Rcreate(slot, group, name, H5R_OBJECT, -1) >= 0;
    if (!made) return -2;
    ++QVAB_ref_to_all_next;
    return 0;
}

}  // namespace

herr_t QVABcreate_ref_to_all(hid_t loc_id, const char *group_path, const char *refs_path,
                             H5_index_t idx_type, H5_iter_order_t order, H5R_type_t ref_type)
{
    return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
        kovix::Id lcpl = call.id(H5Pclose);
        kovix::Buffer<char> parent = call.buffer<char>();
        kovix::Id dset = call.id(H5Dclose);
        kovix::Id space = call.id(H5Sclose);
        kovix::Buffer<unsigned char> refs = call.buffer<unsigned char>();

        QVAB_ref_to_all_found = 0;
        QVAB_ref_to_all_kind = ref_type;
        if (H5Lvisit_by_name(loc_id, group_path, idx_type, order, QVAB_ref_to_all_cb, nullptr,
                             H5P_DEFAULT) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              "QVAB: Failure in internal callback routine H5Oget_info_by_name ");
        if (QVAB_ref_to_all_found == 0) return 0;

        hsize_t found = QVAB_ref_to_all_found;
        if ((space = H5Screate_simple(1, &found, nullptr)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE, "QVAB: Unable to create dataspace");
        bool region_kind = ref_type == H5R_DATASET_REGION;
        std::size_t slots = static_cast<std::size_t>(found);
        std::size_t bytes = 0;
        if (static_cast<hsize_t>(slots) != found ||
            !kovix::mul_size(slots, region_kind ? sizeof(hdset_reg_ref_t) : sizeof(hobj_ref_t),
                             bytes) ||
            !refs.allocate(bytes))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");

        QVAB_ref_to_all_next = 0;
        if (H5Lvisit_by_name(loc_id, group_path, idx_type, order, QVAB_ref_to_all_cb, refs.data(),
                             H5P_DEFAULT) < 0 ||
            QVAB_ref_to_all_next != QVAB_ref_to_all_found)
            return KOVIX_FAIL(
                call, H5E_CANTCREATE,
                "QVAB: Failure in reading or writing data region references to datasets");

        if (!kovix::copy_parent_part(refs_path, parent))
            return KOVIX_FAIL(call, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        lcpl = kovix::intermediate_group_lcpl();
        switch (kovix::create_parent_group(loc_id, parent.data(), lcpl)) {
        case kovix::ParentGroup::ready:
            break;
        case kovix::ParentGroup::create_failed:
            return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to create destination group");
        case kovix::ParentGroup::close_failed:
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close group");
        }
        call.close(lcpl);
        parent.free();

        hid_t ref_file_type = region_kind ? H5T_STD_REF_DSETREG : H5T_STD_REF_OBJ;
        if ((dset = H5Dcreate2(loc_id, refs_path, ref_file_type, space, H5P_DEFAULT, H5P_DEFAULT,
                               H5P_DEFAULT)) < 0)
            return KOVIX_FAIL(call, H5E_CANTCREATE,
                              region_kind ? "QVAB: Unable to create region references to datasets"
                                          : "QVAB: Unable to create region references to objects");
        if (H5Dwrite(dset, ref_file_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
            return KOVIX_FAIL(call, H5E_WRITEERROR, "QVAB: Failed to write references");
        if (call.close(dset) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataset");

        if (call.close(space) < 0)
            return KOVIX_FAIL(call, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        refs.free();
        return 0;
    });
}
