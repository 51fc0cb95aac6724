// SPDX-License-Identifier: BSD-3-Clause
// kovix/reference_ops.hpp: the operations of the interface on references
// of HDF5 1.12 and later (kovix::reference), over the C functions named
// after their counterparts with kovix_ and a 2. Each passes the file that
// the reference remembers (reference::file()) as the C function's loc_id.
#ifndef KOVIX_REFERENCE_OPS_HPP
#define KOVIX_REFERENCE_OPS_HPP

#include <kovix/bits/target_access.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/reference.hpp>
#include <kovix/regions.hpp>
#include <kovix/values.hpp>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kovix {

#if KOVIX_HAS_NEW_REFERENCES

namespace detail {

// The steps of the region reads and of describe() for this kind (found by
// the shared templates of regions.hpp).
inline std::size_t count_region(const site &at, hid_t, const reference &ref, hid_t mem_type)
{
    std::size_t n = 0;
    invoke(at, "kovix_read_region2",
           [&] { return kovix_read_region2(ref.file(), ref.get(), mem_type, &n, nullptr); });
    return n;
}

inline std::size_t read_count(const site &at, hid_t loc, const reference &ref, hid_t mem_type)
{
    return count_region(at, loc, ref, mem_type);
}

inline void fill_region(const site &at, hid_t, const reference &ref, hid_t mem_type, std::size_t n, void *out)
{
    std::size_t got = n;
    invoke(at, "kovix_read_region2", [&] {
        return kovix_read_region2(ref.file(), ref.get(), mem_type, &got, n > 0 ? out : nullptr);
    });
}

inline const char *region_info_function(const site &, const reference &) noexcept { return "kovix_get_region_info2"; }
inline herr_t get_region_info(const site &, hid_t, const reference &ref, std::size_t *path_len, char *path, int *rank,
                              hid_t *type, H5S_sel_type *selection, std::size_t *count, hsize_t *corners)
{
    return kovix_get_region_info2(ref.file(), ref.get(), path_len, path, rank, type, selection, count, corners);
}

inline region_info describe_whole(const site &at, hid_t, const reference &ref)
{
    // Opening attaches a file to the reference opened: a copy of its own.
    reference copy(ref);
    target_access access(at, ref.file(), copy.get());
    silence quiet;
    handle dset(H5Ropen_object(const_cast<H5R_ref_t *>(copy.get()), access.get(), H5P_DEFAULT));
    if (!dset) hdf5_failed(at, "H5Ropen_object");
    return whole_dataset(at, dset);
}

inline std::vector<reference> create_new_region_references(const site &at, hid_t loc, const path_block *blocks,
                                                           std::size_t n)
{
    region_request r = request_regions(at, loc, blocks, n);
    std::vector<H5R_ref_t> raw(n ? n : 1);
    std::memset(raw.data(), 0, raw.size() * sizeof(H5R_ref_t));
    invoke(at, "kovix_create_region_references2", [&] {
        return kovix_create_region_references2(loc, n, r.paths.data(), r.list.data(), raw.data());
    });
    std::vector<reference> refs;
    refs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) refs.push_back(reference::adopt(raw[i], loc));
    return refs;
}

// The shape of the first block of a region (a region that is exactly its
// bounding box counting as one block), as kovix_get_region_info2 gives it;
// false when it gives none (the C function then reports why).
inline bool first_block_shape(const site &, hid_t, const reference &ref, std::vector<hsize_t> &shape) noexcept
{
    collector dropped;  // a failure is reported by the call that follows
    int rank = -1;
    H5S_sel_type selection = H5S_SEL_ERROR;
    hsize_t corners[2 * H5S_MAX_RANK];
    herr_t status;
    {
        handler_scope scope(dropped);
        status = kovix_get_region_info2(ref.file(), ref.get(), nullptr, nullptr, &rank, nullptr, &selection,
                                        nullptr, corners);
    }
    if (status < 0 || selection != H5S_SEL_HYPERSLABS || rank <= 0 || rank > H5S_MAX_RANK) return false;
    try {
        shape.resize(static_cast<std::size_t>(rank));
    } catch (...) {
        return false;
    }
    for (int d = 0; d < rank; ++d) shape[d] = corners[rank + d] - corners[d] + 1;
    return true;
}

// The block's rank is checked against an existing destination's inside the
// C function's one open of it, as for the older kind.
inline void copy_region_call(const site &at, hid_t, const reference &ref, const std::string &file,
                             const std::string &path, const block *dest)
{
    std::vector<hsize_t> list;
    if (dest) list = corner_list(*dest);
    invoke_binding(at, "kovix_copy_region2", {}, {dest, path}, [&](int *rank) {
        return kovix__copy_region2(ref.file(), ref.get(), file.c_str(), path.c_str(), dest ? list.data() : nullptr,
                                   dest ? 2 * dest->rank() : KOVIX__ANY_CORNERS, rank);
    });
}

}  // namespace detail

/// Checks that @p ref and its region can be opened (kovix_read_region2
/// with no output).
/// @param ref  the reference.
/// @throws kovix::error when kovix_read_region2 fails.
inline void check_region(const reference &ref)
{
    detail::invoke({"kovix::check_region"}, "kovix_read_region2",
                   [&] { return kovix_read_region2(ref.file(), ref.get(), H5T_NATIVE_INT, nullptr, nullptr); });
}

/// The number of elements that the region of @p ref selects.
/// @param ref  the reference.
/// @return the element count.
/// @throws kovix::error when kovix_read_region2 fails.
[[nodiscard]] inline std::size_t region_elements(const reference &ref)
{
    return detail::count_region({"kovix::region_elements"}, ref.file(), ref, H5T_NATIVE_INT);
}

/// The elements that the region of @p ref selects, converted by HDF5 to T's
/// native type, in the order in which HDF5 iterates the selection.
/// @tparam T  a native integer or floating type.
/// @param ref  the reference.
/// @return the elements.
/// @throws kovix::error when kovix_read_region2 fails (for a reference of
///         another kind or an empty one, too).
template <class T>
[[nodiscard]] std::vector<T> read_region(const reference &ref)
{
    return detail::read_region_as<T>({"kovix::read_region"}, ref.file(), ref, native_type<T>(), true);
}

/// The same with an explicit memory type of sizeof(T) bytes.
/// @param ref       the reference.
/// @param mem_type  the memory type; H5Tget_size(mem_type) must be sizeof(T).
/// @return the elements.
/// @throws kovix::invalid_argument for a memory type of another size.
template <class T>
[[nodiscard]] std::vector<T> read_region(const reference &ref, hid_t mem_type)
{
    return detail::read_region_as<T>({"kovix::read_region"}, ref.file(), ref, mem_type, false);
}

/// The elements as bytes of an explicit memory type.
/// @param ref       the reference.
/// @param mem_type  the memory type.
/// @return H5Tget_size(mem_type) bytes per element.
[[nodiscard]] inline std::vector<std::byte> read_region(const reference &ref, hid_t mem_type)
{
    return detail::read_region_as<std::byte>({"kovix::read_region"}, ref.file(), ref, mem_type, false);
}

/// Reads the region of @p ref into a caller's buffer.
/// @param ref       the reference.
/// @param out       room for @p capacity elements.
/// @param capacity  the number of elements @p out holds.
/// @return the element count.
/// @throws kovix::length_error, before reading, when @p out is too short.
template <class T>
std::size_t read_region(const reference &ref, T *out, std::size_t capacity)
{
    return detail::read_region_into({"kovix::read_region"}, ref.file(), ref, native_type<T>(), out, capacity,
                                    sizeof(T));
}

/// Reads the region of @p ref as bytes of @p mem_type into a caller's buffer.
/// @param ref       the reference.
/// @param mem_type  the memory type.
/// @param out       room for @p bytes bytes.
/// @param bytes     the size of @p out in bytes.
/// @return the element count.
inline std::size_t read_region(const reference &ref, hid_t mem_type, void *out, std::size_t bytes)
{
    return detail::read_region_into({"kovix::read_region"}, ref.file(), ref, mem_type, out, bytes, 1);
}

/// Reads the region of @p ref into the elements of @p out (which keeps its
/// size).
/// @param ref  the reference.
/// @param out  the buffer.
/// @return the element count.
template <class T>
std::size_t read_region(const reference &ref, std::vector<T> &out)
{
    return read_region(ref, out.data(), out.size());
}

#if KOVIX_HAS_SPAN
/// Reads the region of @p ref into @p out (C++20).
/// @param ref  the reference.
/// @param out  the buffer.
/// @return the element count.
template <class T>
std::size_t read_region(const reference &ref, std::span<T> out)
{
    return read_region(ref, out.data(), out.size());
}

/// Reads the region of @p ref as bytes of @p mem_type into @p out (C++20).
/// @param ref       the reference.
/// @param mem_type  the memory type.
/// @param out       the buffer.
/// @return the element count.
inline std::size_t read_region(const reference &ref, hid_t mem_type, std::span<std::byte> out)
{
    return read_region(ref, mem_type, out.data(), out.size());
}
#endif

/// Where @p ref points, as describe(loc, region_ref) says it for the older
/// kind (a whole-dataset selection included).
/// @param ref  the reference.
/// @return the description.
/// @throws kovix::error when kovix_get_region_info2 fails.
[[nodiscard]] inline region_info describe(const reference &ref)
{
    return detail::describe({"kovix::describe"}, ref.file(), ref);
}

/// Gathers the regions of @p refs (each taken as its first block) into the
/// dataset at @p path under @p loc, stacked along the first dimension
/// (kovix_make_dataset2); creates it, with its parent group, when absent.
/// The references may point into several files: each is resolved through
/// the file it remembers.
/// @param loc   the file or group of the destination.
/// @param path  the destination dataset.
/// @param type  the created dataset's type and the memory type.
/// @param refs  the region references.
/// @throws kovix::invalid_argument, before anything is created, for regions
///         whose shapes cannot be stacked into a new dataset;
///         kovix::error when kovix_make_dataset2 fails.
template <class Ref, std::enable_if_t<std::is_same_v<Ref, reference>, int> = 0>
void make_dataset(hid_t loc, std::string_view path, hid_t type, const std::vector<Ref> &refs)
{
    std::string p(path);
    detail::site at{"kovix::make_dataset", p};
    std::vector<hid_t> files;
    files.reserve(refs.size() + 1);
    for (const reference &ref : refs) files.push_back(ref.file());
    files.push_back(H5I_INVALID_HID);  // never a null list
    detail::check_shapes(at, loc, p.c_str(), files.data(), refs.data(), refs.size(), stacking::c);
    std::vector<H5R_ref_t> raw = detail::borrowed(refs);
    detail::invoke(at, "kovix_make_dataset2", [&] {
        return kovix_make_dataset2(loc, p.c_str(), type, refs.size(), files.data(), raw.data());
    });
}

/// Copies the region of @p ref, a single hyperslab block, into a new
/// dataset at @p path of the existing file @p file_name
/// (kovix_copy_region2), as copy_region(loc, region_ref, ...) does.
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
/// @throws kovix::error when kovix_copy_region2 fails.
inline void copy_region(const reference &ref, std::string_view file_name, std::string_view path)
{
    std::string where = detail::join(file_name, path);
    detail::copy_region({"kovix::copy_region", where}, ref.file(), ref, file_name, path, nullptr);
}

/// The same into block @p dest of the dataset at @p path when it exists.
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
/// @param dest       the destination block.
/// @throws kovix::invalid_argument for a block whose rank is not the
///         existing destination's.
inline void copy_region(const reference &ref, std::string_view file_name, std::string_view path,
                        const block &dest)
{
    std::string where = detail::join(file_name, path);
    detail::copy_region({"kovix::copy_region", where}, ref.file(), ref, file_name, path, &dest);
}

/// Copies the first block of the region of @p ref into block @p dest of the
/// existing dataset at @p path of the existing file @p file_name
/// (kovix_copy_reference2).
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
/// @param dest       the destination block.
/// @return a reference to the block written, which remembers the
///         destination file.
/// @throws kovix::invalid_argument for a block whose rank is not the
///         destination's; kovix::error when kovix_copy_reference2 fails.
[[nodiscard]] inline reference copy_reference(const reference &ref, std::string_view file_name,
                                              std::string_view path, const block &dest)
{
    std::string where = detail::join(file_name, path);
    detail::site at{"kovix::copy_reference", where};
    std::string f(file_name), p(path);
    detail::check_block(dest, -1, p, at.operation);
    std::vector<hsize_t> list = detail::corner_list(dest);
    H5R_ref_t out;
    std::memset(&out, 0, sizeof out);
    detail::invoke_binding(at, "kovix_copy_reference2", {}, {&dest, p}, [&](int *rank) {
        return kovix__copy_reference2(ref.file(), ref.get(), f.c_str(), p.c_str(), list.data(), 2 * dest.rank(),
                                      &out, rank);
    });
    // The new reference holds the C function's open of the destination; it
    // remembers the file through that open rather than a second view of it
    // (not known when even that cannot be had).
    detail::silence quiet;
    handle target(H5Ropen_object(&out, H5P_DEFAULT, H5P_DEFAULT));
    return reference::adopt(out, target.get());
}

/// Writes the references of the dataset @p src_path converted into the new
/// dataset @p dst_path (kovix_convert_references): to H5T_STD_REF from
/// either older kind, or from H5T_STD_REF to H5T_STD_REF_DSETREG or
/// H5T_STD_REF_OBJ, which works only where every target lies in @p loc's
/// file (checked before anything is written).
/// @param loc       the file, open for writing, or an object of it.
/// @param src_path  the dataset of references.
/// @param dst_path  the dataset to create.
/// @param dst_type  H5T_STD_REF, H5T_STD_REF_DSETREG or H5T_STD_REF_OBJ.
/// @throws kovix::error when kovix_convert_references fails.
inline void convert_references(hid_t loc, std::string_view src_path, std::string_view dst_path, hid_t dst_type)
{
    std::string s(src_path), d(dst_path);
    std::string where = detail::join(s, d);
    detail::invoke({"kovix::convert_references", where}, "kovix_convert_references",
                   [&] { return kovix_convert_references(loc, s.c_str(), d.c_str(), dst_type); });
}

#endif  // KOVIX_HAS_NEW_REFERENCES

/// One reference per block, as create_region_references(loc, blocks), of
/// the type @p Ref: kovix::region_ref (the same call), or kovix::reference
/// (HDF5 1.12 and later: kovix_create_region_references2, each block
/// selected as one block, nothing written to the file; each reference
/// remembers @p loc's file).
/// @tparam Ref    kovix::region_ref or kovix::reference.
/// @param loc     the file or group in which the paths are resolved.
/// @param blocks  the datasets' paths and blocks.
/// @return the references.
/// @throws kovix::invalid_argument for a block whose rank is not its
///         dataset's; kovix::error when the C function fails.
template <class Ref>
[[nodiscard]] std::vector<Ref> create_region_references(hid_t loc, const std::vector<path_block> &blocks)
{
    static_assert(detail::reference_kind_v<Ref>,
                  "kovix::create_region_references makes kovix::region_ref or kovix::reference");
    if constexpr (std::is_same_v<Ref, region_ref>) {
        return create_region_references(loc, blocks);
    } else {
#if KOVIX_HAS_NEW_REFERENCES
        return detail::create_new_region_references({"kovix::create_region_references"}, loc, blocks.data(),
                                                    blocks.size());
#else
        detail::require_new_references<Ref>();
        return {};
#endif
    }
}

/// A reference of the type @p Ref to one block of the dataset at @p path.
/// @tparam Ref  kovix::region_ref or kovix::reference.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @param b     the block.
/// @return the reference.
template <class Ref>
[[nodiscard]] Ref create_region_reference(hid_t loc, std::string_view path, const block &b)
{
    static_assert(detail::reference_kind_v<Ref>,
                  "kovix::create_region_reference makes kovix::region_ref or kovix::reference");
    if constexpr (std::is_same_v<Ref, region_ref>) {
        return create_region_reference(loc, path, b);
    } else {
#if KOVIX_HAS_NEW_REFERENCES
        path_block one(path, b);
        return std::move(
            detail::create_new_region_references({"kovix::create_region_reference", path}, loc, &one, 1).front());
#else
        detail::require_new_references<Ref>();
        return {};
#endif
    }
}

}  // namespace kovix

#endif  // KOVIX_REFERENCE_OPS_HPP
