// SPDX-License-Identifier: BSD-3-Clause
// kovix/bits/regions.hpp: the internals of the region-reference family
// (kovix/regions.hpp): counting and reading regions, describing them, and
// the checks the operations make before each C call. Not for direct use.
#ifndef KOVIX_BITS_REGIONS_HPP
#define KOVIX_BITS_REGIONS_HPP

#include <kovix/bindings.h>
#include <kovix/bits/binding_call.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kovix {
namespace detail {

// The element count of the region of `ref`, learnt from the region stored in
// the file without opening the dataset; -1 when it cannot be had that way.
inline hssize_t region_points(hid_t loc, const region_ref &ref) noexcept
{
    silence quiet;
    hid_t space = H5Rget_region(loc, H5R_DATASET_REGION, ref.get());
    if (space < 0) return -1;
    hssize_t n = H5Sget_select_npoints(space);
    H5Sclose(space);
    return n;
}

inline std::size_t count_region(const site &at, hid_t loc, const region_ref &ref, hid_t mem_type)
{
    std::size_t n = 0;
    invoke(at, "QVABread_region", [&] { return QVABread_region(loc, ref.get(), mem_type, &n, nullptr); });
    return n;
}

// The count for a read: from the region itself, or, when that query fails,
// from the C function's count call, so that the exception carries exactly
// the C function's records.
inline std::size_t read_count(const site &at, hid_t loc, const region_ref &ref, hid_t mem_type)
{
    hssize_t n = region_points(loc, ref);
    return n >= 0 ? static_cast<std::size_t>(n) : count_region(at, loc, ref, mem_type);
}

// The one fill call of a read of n elements into out. An empty region makes
// the count call instead, which checks that the reference can be opened.
inline void fill_region(const site &at, hid_t loc, const region_ref &ref, hid_t mem_type, std::size_t n,
                        void *out)
{
    std::size_t got = n;
    invoke(at, "QVABread_region", [&] {
        return QVABread_region(loc, ref.get(), mem_type, &got, n > 0 ? out : nullptr);
    });
}

inline void check_type_size(std::size_t size, std::size_t element, const char *operation)
{
    if (size != element)
        invalid(operation, "a memory type of " + std::to_string(size) + " bytes for elements of " +
                               std::to_string(element) + " bytes");
}

// Reads into out, `room` elements of `element` bytes; returns the count.
// For either kind of reference: read_count() and fill_region() are those of
// its kind.
template <class Ref>
std::size_t read_region_into(const site &at, hid_t loc, const Ref &ref, hid_t mem_type, void *out,
                             std::size_t room, std::size_t element)
{
    std::size_t n = read_count(at, loc, ref, mem_type);
    std::size_t size = type_size(mem_type);
    if (element != 1) check_type_size(size, element, at.operation);
    std::size_t need = element == 1 ? checked_mul(n, size, at.operation) : n;
    if (room < need)
        throw kovix::length_error(at.operation, "the buffer holds " + std::to_string(room) +
                                                    (element == 1 ? " bytes, the region needs " : " elements, the region has ") +
                                                    std::to_string(need));
    fill_region(at, loc, ref, mem_type, n, out);
    return n;
}

// A read into a new vector: of T elements (native or of a memory type of
// sizeof(T) bytes) or, for std::byte, of the memory type's bytes.
template <class T, class Ref>
std::vector<T> read_region_as(const site &at, hid_t loc, const Ref &ref, hid_t mem_type, bool native)
{
    std::size_t n = read_count(at, loc, ref, mem_type);
    std::size_t count = n;
    if constexpr (std::is_same_v<T, std::byte>) {
        count = checked_mul(n, type_size(mem_type), at.operation);
    } else if (!native) {
        check_type_size(type_size(mem_type), sizeof(T), at.operation);
    }
    std::vector<T> out = buffer<T>(count);
    fill_region(at, loc, ref, mem_type, n, out.data());
    return out;
}

// describe() of a whole-dataset selection, which the C function does not
// describe: the whole extent as the first block.
inline region_info whole_dataset(const site &at, const handle &dset)
{
    region_info info;
    info.path = text_of([&](char *buf, std::size_t size) { return H5Iget_name(dset, buf, size); });
    info.type.reset(H5Dget_type(dset));
    if (!info.type) hdf5_failed(at, "H5Dget_type");
    handle space(H5Dget_space(dset));
    int rank = space ? H5Sget_simple_extent_ndims(space) : -1;
    if (rank < 0) hdf5_failed(at, "H5Sget_simple_extent_ndims");
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0 && H5Sget_simple_extent_dims(space, dims.data(), nullptr) < 0)
        hdf5_failed(at, "H5Sget_simple_extent_dims");
    info.rank = static_cast<std::size_t>(rank);
    info.selection = H5S_SEL_ALL;
    info.count = 1;
    info.first.start.assign(dims.size(), 0);
    for (hsize_t d : dims) info.first.end.push_back(d > 0 ? d - 1 : 0);
    return info;
}

inline region_info describe_whole(const site &at, hid_t loc, const region_ref &ref)
{
    silence quiet;
    handle dset(H5Rdereference2(loc, H5P_DEFAULT, H5R_DATASET_REGION, ref.get()));
    if (!dset) hdf5_failed(at, "H5Rdereference2");
    return whole_dataset(at, dset);
}

// The C function behind describe() for each kind of reference. The site
// in front lets describe() find the overloads of the newer kind, declared
// after it, by argument-dependent lookup.
inline const char *region_info_function(const site &, const region_ref &) noexcept
{
    return "QVABget_region_info";
}
inline herr_t get_region_info(const site &, hid_t loc, const region_ref &ref, std::size_t *path_len, char *path,
                              int *rank, hid_t *type, H5S_sel_type *selection, std::size_t *count,
                              hsize_t *corners)
{
    return QVABget_region_info(loc, ref.get(), path_len, path, rank, type, selection, count, corners);
}

template <class Ref>
region_info describe(const site &at, hid_t loc, const Ref &ref)
{
    region_info info;
    std::size_t path_len = 256;
    std::vector<char> path(path_len);
    int rank = -1;
    hid_t type = H5I_INVALID_HID;
    H5S_sel_type selection = H5S_SEL_ERROR;
    std::size_t count = 0;
    hsize_t corners[2 * H5S_MAX_RANK];
    collector c;
    c.print = print_stack.load(std::memory_order_relaxed);
    herr_t status;
    {
        handler_scope scope(c);
        status = get_region_info(at, loc, ref, &path_len, path.data(), &rank, &type, &selection, &count, corners);
    }
    handle owned(type);  // stored even when a later step failed: ours to close
    if (status < 0) {
        if (selection == H5S_SEL_ALL) return describe_whole(at, loc, ref);
        throw error(at.operation, region_info_function(at, ref), std::move(c.records), at.where);
    }
    if (path_len > path.size()) {
        path.resize(path_len);
        invoke(at, region_info_function(at, ref), [&] {
            return get_region_info(at, loc, ref, &path_len, path.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }
    info.path = path.data();
    info.rank = static_cast<std::size_t>(rank > 0 ? rank : 0);
    info.selection = selection;
    info.count = count;
    info.type = std::move(owned);
    bool points = selection == H5S_SEL_POINTS;
    std::size_t r = info.rank;
    info.first.start.assign(corners, corners + r);
    info.first.end.assign(corners + (points ? 0 : r), corners + (points ? r : 2 * r));
    return info;
}

// The checked paths and Block-corner list of a creation of references. The
// datasets stay open across the C call, whose opens of them are then shared
// with these.
struct region_request {
    std::vector<held> open;
    std::vector<const char *> paths;
    std::vector<hsize_t> list;
};

inline region_request request_regions(const site &at, hid_t loc, const path_block *blocks, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) check_block(blocks[i].block, -1, blocks[i].path, at.operation);
    region_request r;
    r.open.reserve(n);
    r.paths.reserve(n);
    int rank = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const path_block &b = blocks[i];
        if (i == 0 || b.path != blocks[i - 1].path) {
            r.open.push_back(open_dataset(loc, b.path.c_str()));
            rank = r.open.back().rank;
        }
        check_block(b.block, rank, b.path, at.operation);
        append_corners(r.list, b.block);
        r.paths.push_back(b.path.c_str());
    }
    r.list.push_back(0);  // never a null list
    return r;
}

inline std::vector<region_ref> create_region_references(const site &at, hid_t loc, const path_block *blocks,
                                                        std::size_t n)
{
    region_request r = request_regions(at, loc, blocks, n);
    std::vector<region_ref> refs(n ? n : 1);
    invoke(at, "QVABcreate_region_references", [&] {
        return QVABcreate_region_references(loc, n, r.paths.data(), r.list.data(), refs[0].out());
    });
    refs.resize(n);
    return refs;
}

// The first block's shape of a stored region; empty when the region is not
// a hyperslab selection or cannot be had (the C function then reports it).
inline bool first_block_shape(const site &, hid_t file, const region_ref &ref, std::vector<hsize_t> &shape) noexcept
{
    silence quiet;
    hid_t space = H5Rget_region(file, H5R_DATASET_REGION, ref.get());
    if (space < 0) return false;
    bool ok = false;
    int rank = H5Sget_simple_extent_ndims(space);
    if (rank > 0 && H5Sget_select_type(space) == H5S_SEL_HYPERSLABS && H5Sget_select_hyper_nblocks(space) > 0) {
        hsize_t corners[2 * H5S_MAX_RANK];
        if (H5Sget_select_hyper_blocklist(space, 0, 1, corners) >= 0) {
            shape.resize(static_cast<std::size_t>(rank));
            for (int d = 0; d < rank; ++d) shape[d] = corners[rank + d] - corners[d] + 1;
            ok = true;
        }
    }
    H5Sclose(space);
    return ok;
}

// Regions that would fail after the destination is created: a shape that
// differs from the first region's in a dimension along which they are not
// stacked. Only for a destination that does not exist yet (an existing one
// is written through its own extent).
template <class Ref>
void check_shapes(const site &at, hid_t loc, const char *path, const hid_t *files, const Ref *refs, std::size_t n,
                  stacking order)
{
    if (n < 2) return;
    {
        silence quiet;
        if (H5Lexists(loc, path, H5P_DEFAULT) > 0) return;
    }
    std::vector<hsize_t> first, shape;
    std::size_t first_index = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!first_block_shape(at, files[i], refs[i], shape)) continue;
        if (first_index == n) {
            first = shape;
            first_index = i;
            continue;
        }
        if (shape.size() != first.size()) continue;  // the C function refuses other ranks itself
        std::size_t stacked = order == stacking::c ? 0 : shape.size() - 1;
        for (std::size_t d = 0; d < shape.size(); ++d)
            if (d != stacked && shape[d] != first[d])
                invalid(at.operation,
                        "region " + std::to_string(i) + " has the shape " + shape_text(shape) + ", region " +
                            std::to_string(first_index) + " the shape " + shape_text(first) +
                            ": regions stacked into a new dataset must agree in every dimension but the " +
                            (order == stacking::c ? "first" : "last"));
    }
}

inline void make_dataset(const site &at, hid_t loc, std::string_view path, hid_t type, const hid_t *files,
                         const region_ref *refs, std::size_t n, stacking order, bool files_are_loc)
{
    std::string p(path);
    check_shapes(at, loc, p.c_str(), files, refs, n, order);
    const char *function = order == stacking::fortran ? "QVABmake_dataset_FORTRAN" : "QVABmake_dataset";
    collector c;
    c.print = print_stack.load(std::memory_order_relaxed);
    herr_t status;
    {
        handler_scope scope(c);
        status = order == stacking::fortran
                     ? QVABmake_dataset_FORTRAN(loc, p.c_str(), type, n, files, ref_array(refs))
                     : QVABmake_dataset(loc, p.c_str(), type, n, files, ref_array(refs));
    }
    if (status >= 0) return;
    std::string hint;
    if (files_are_loc) {
        for (std::size_t i = 0; i < n && hint.empty(); ++i)
            if (region_points(loc, refs[i]) < 0)
                hint = "reference " + std::to_string(i) +
                       " does not resolve in the destination's file: references from other files need the "
                       "form of make_dataset that gives each reference's file";
    }
    throw error(at.operation, function, std::move(c.records), p, hint);
}

// The C call of copy_region() for each kind of reference (the site lets
// the template find the newer kind's, declared after it). The block's rank
// is checked against an existing destination's inside the C function's one
// open of it.
inline void copy_region_call(const site &at, hid_t loc, const region_ref &ref, const std::string &file,
                             const std::string &path, const block *dest)
{
    std::vector<hsize_t> list;
    if (dest) list = corner_list(*dest);
    invoke_binding(at, "QVABcopy_region", {}, {dest, path}, [&](int *rank) {
        return kovix__copy_ref_region(loc, ref.get(), file.c_str(), path.c_str(), dest ? list.data() : nullptr,
                                      dest ? 2 * dest->rank() : KOVIX__ANY_CORNERS, rank);
    });
}

template <class Ref>
void copy_region(const site &at, hid_t loc, const Ref &ref, std::string_view file_name, std::string_view path,
                 const block *dest)
{
    std::string f(file_name), p(path);
    if (dest) check_block(*dest, -1, p, at.operation);
    copy_region_call(at, loc, ref, f, p, dest);
}
}  // namespace detail
}  // namespace kovix

#endif  // KOVIX_BITS_REGIONS_HPP
