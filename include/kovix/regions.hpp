// SPDX-License-Identifier: BSD-3-Clause
// kovix/regions.hpp: the region-reference family (QVAB functions); what they
// share in kovix/bits/regions.hpp.
#ifndef KOVIX_REGIONS_HPP
#define KOVIX_REGIONS_HPP

#include <kovix/bits/regions.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
#include <span>
#define KOVIX_HAS_SPAN 1
#else
#define KOVIX_HAS_SPAN 0
#endif

namespace kovix {

/// Checks that @p ref and its region can be opened through @p loc
/// (QVABread_region with no output).
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @throws kovix::error when QVABread_region fails.
inline void check_region(hid_t loc, const region_ref &ref)
{
    detail::invoke({"kovix::check_region"}, "QVABread_region",
                   [&] { return QVABread_region(loc, ref.get(), H5T_NATIVE_INT, nullptr, nullptr); });
}

/// The number of elements that the region of @p ref selects (the count call
/// of QVABread_region).
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @return the element count.
/// @throws kovix::error when QVABread_region fails.
[[nodiscard]] inline std::size_t region_elements(hid_t loc, const region_ref &ref)
{
    return detail::count_region({"kovix::region_elements"}, loc, ref, H5T_NATIVE_INT);
}

/// The elements that the region of @p ref selects, converted by HDF5 to T's
/// native type, in the order in which HDF5 iterates the selection
/// (row-major for a block). One dereference: the count comes from the
/// stored region, then QVABread_region fills the result.
/// @tparam T   a native integer or floating type.
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @return the elements.
/// @throws kovix::error when QVABread_region fails.
template <class T>
[[nodiscard]] std::vector<T> read_region(hid_t loc, const region_ref &ref)
{
    return detail::read_region_as<T>({"kovix::read_region"}, loc, ref, native_type<T>(), true);
}

/// The same with an explicit memory type of sizeof(T) bytes (a compound
/// type matching a struct T, for instance); without T, the elements as
/// bytes, H5Tget_size(mem_type) bytes each.
/// @tparam T        the element type (std::byte: the bytes of the elements).
/// @param loc       the file of the reference, or any object in it.
/// @param ref       the reference.
/// @param mem_type  the memory type; H5Tget_size(mem_type) must be sizeof(T)
///                  unless T is std::byte.
/// @return the elements.
/// @throws kovix::invalid_argument for a memory type of another size.
template <class T = std::byte>
[[nodiscard]] std::vector<T> read_region(hid_t loc, const region_ref &ref, hid_t mem_type)
{
    return detail::read_region_as<T>({"kovix::read_region"}, loc, ref, mem_type, false);
}

/// Reads the region of @p ref into a caller's buffer.
/// @param loc       the file of the reference, or any object in it.
/// @param ref       the reference.
/// @param out       room for @p capacity elements.
/// @param capacity  the number of elements @p out holds.
/// @return the element count.
/// @throws kovix::length_error, before reading, when @p out is too short.
template <class T>
std::size_t read_region(hid_t loc, const region_ref &ref, T *out, std::size_t capacity)
{
    return detail::read_region_into({"kovix::read_region"}, loc, ref, native_type<T>(), out, capacity, sizeof(T));
}

/// Reads the region of @p ref as bytes of @p mem_type into a caller's buffer.
/// @param loc       the file of the reference, or any object in it.
/// @param ref       the reference.
/// @param mem_type  the memory type.
/// @param out       room for @p bytes bytes.
/// @param bytes     the size of @p out in bytes.
/// @return the element count.
/// @throws kovix::length_error, before reading, when @p out is too short.
inline std::size_t read_region(hid_t loc, const region_ref &ref, hid_t mem_type, void *out, std::size_t bytes)
{
    return detail::read_region_into({"kovix::read_region"}, loc, ref, mem_type, out, bytes, 1);
}

/// Reads the region of @p ref into the elements of @p out (which keeps its
/// size: it is the buffer, as a span would be).
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @param out  the buffer.
/// @return the element count.
/// @throws kovix::length_error, before reading, when @p out is too short.
template <class T>
std::size_t read_region(hid_t loc, const region_ref &ref, std::vector<T> &out)
{
    return read_region(loc, ref, out.data(), out.size());
}

#if KOVIX_HAS_SPAN
/// Reads the region of @p ref into @p out (C++20).
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @param out  the buffer.
/// @return the element count.
/// @throws kovix::length_error, before reading, when @p out is too short.
template <class T>
std::size_t read_region(hid_t loc, const region_ref &ref, std::span<T> out)
{
    return read_region(loc, ref, out.data(), out.size());
}

/// Reads the region of @p ref as bytes of @p mem_type into @p out (C++20).
/// @param loc       the file of the reference, or any object in it.
/// @param ref       the reference.
/// @param mem_type  the memory type.
/// @param out       the buffer.
/// @return the element count.
inline std::size_t read_region(hid_t loc, const region_ref &ref, hid_t mem_type, std::span<std::byte> out)
{
    return read_region(loc, ref, mem_type, out.data(), out.size());
}
#endif

/// Where @p ref points: path, rank, selection kind, number of blocks or
/// points, the first block or point, and the dataset's datatype (owned by
/// the result). A whole-dataset selection (as create_ref_to_all() makes
/// them) is described as H5S_SEL_ALL with the whole extent as its block.
/// @param loc  the file of the reference, or any object in it.
/// @param ref  the reference.
/// @return the description.
/// @throws kovix::error when QVABget_region_info fails for any other
///         selection (an empty one, for instance).
[[nodiscard]] inline region_info describe(hid_t loc, const region_ref &ref)
{
    return detail::describe({"kovix::describe"}, loc, ref);
}

/// One reference per block, reference i for @p blocks[i], each selecting its
/// block of its dataset.
/// @param loc     the file or group in which the paths are resolved.
/// @param blocks  the datasets' paths and blocks.
/// @return the references.
/// @throws kovix::invalid_argument for a block whose rank is not its
///         dataset's; kovix::error when QVABcreate_region_references fails.
[[nodiscard]] inline std::vector<region_ref> create_region_references(hid_t loc,
                                                                      const std::vector<path_block> &blocks)
{
    return detail::create_region_references({"kovix::create_region_references"}, loc, blocks.data(),
                                            blocks.size());
}

#if KOVIX_HAS_SPAN
/// The same from a span (C++20).
/// @param loc     the file or group in which the paths are resolved.
/// @param blocks  the datasets' paths and blocks.
/// @return the references.
[[nodiscard]] inline std::vector<region_ref> create_region_references(hid_t loc,
                                                                      std::span<const path_block> blocks)
{
    return detail::create_region_references({"kovix::create_region_references"}, loc, blocks.data(),
                                            blocks.size());
}
#endif

/// A reference to one block of the dataset at @p path.
/// @param loc   the file or group in which the path is resolved.
/// @param path  the dataset.
/// @param b     the block.
/// @return the reference.
[[nodiscard]] inline region_ref create_region_reference(hid_t loc, std::string_view path, const block &b)
{
    path_block one(path, b);
    return detail::create_region_references({"kovix::create_region_reference", path}, loc, &one, 1).front();
}

/// Gathers the regions of @p refs (each taken as its first block) into the
/// dataset at @p path under @p loc, stacked along the first (stacking::c) or
/// last (stacking::fortran) dimension; creates it, with its parent group,
/// when absent. Every reference is resolved through @p loc.
/// @param loc    the file or group of the destination, which holds the
///               references too.
/// @param path   the destination dataset.
/// @param type   the created dataset's type and the memory type.
/// @param refs   the references.
/// @param order  the stacking direction.
/// @throws kovix::invalid_argument, before anything is created, for regions
///         whose shapes cannot be stacked into a new dataset;
///         kovix::error when the C function fails.
inline void make_dataset(hid_t loc, std::string_view path, hid_t type, const std::vector<region_ref> &refs,
                         stacking order = stacking::c)
{
    std::vector<hid_t> files(refs.size(), loc);
    detail::make_dataset({"kovix::make_dataset", path}, loc, path, type, files.data(), refs.data(), refs.size(),
                         order, true);
}

/// The same with the file of each reference.
/// @param loc    the file or group of the destination.
/// @param path   the destination dataset.
/// @param type   the created dataset's type and the memory type.
/// @param files  for each reference, its file (or any object in it).
/// @param refs   the references.
/// @param order  the stacking direction.
/// @throws kovix::invalid_argument for lists of different lengths.
inline void make_dataset(hid_t loc, std::string_view path, hid_t type, const std::vector<hid_t> &files,
                         const std::vector<region_ref> &refs, stacking order = stacking::c)
{
    if (files.size() != refs.size())
        detail::invalid("kovix::make_dataset", std::to_string(files.size()) + " files for " +
                                                   std::to_string(refs.size()) + " references");
    detail::make_dataset({"kovix::make_dataset", path}, loc, path, type, files.data(), refs.data(), refs.size(),
                         order, false);
}

/// The same with the files as any range of handles (or identifiers).
/// @param loc    the file or group of the destination.
/// @param path   the destination dataset.
/// @param type   the created dataset's type and the memory type.
/// @param files  for each reference, its file, e.g. a std::vector<handle>.
/// @param refs   the references.
/// @param order  the stacking direction.
template <class Files, std::enable_if_t<std::is_convertible_v<
                                            decltype(*std::begin(std::declval<const Files &>())), hid_t>,
                                        int> = 0>
void make_dataset(hid_t loc, std::string_view path, hid_t type, const Files &files,
                  const std::vector<region_ref> &refs, stacking order = stacking::c)
{
    std::vector<hid_t> ids;
    for (const auto &f : files) ids.push_back(f);
    make_dataset(loc, path, type, ids, refs, order);
}

#if KOVIX_HAS_SPAN
/// The same from spans (C++20).
/// @param loc    the file or group of the destination.
/// @param path   the destination dataset.
/// @param type   the created dataset's type and the memory type.
/// @param refs   the references.
/// @param order  the stacking direction.
inline void make_dataset(hid_t loc, std::string_view path, hid_t type, std::span<const region_ref> refs,
                         stacking order = stacking::c)
{
    make_dataset(loc, path, type, std::vector<region_ref>(refs.begin(), refs.end()), order);
}

/// The same with the file of each reference, from spans (C++20).
/// @param loc    the file or group of the destination.
/// @param path   the destination dataset.
/// @param type   the created dataset's type and the memory type.
/// @param files  for each reference, its file.
/// @param refs   the references.
/// @param order  the stacking direction.
inline void make_dataset(hid_t loc, std::string_view path, hid_t type, std::span<const hid_t> files,
                         std::span<const region_ref> refs, stacking order = stacking::c)
{
    make_dataset(loc, path, type, std::vector<hid_t>(files.begin(), files.end()),
                 std::vector<region_ref>(refs.begin(), refs.end()), order);
}
#endif

/// Copies the region of @p ref, which must be a single hyperslab block
/// (kovix::error otherwise), into a new dataset at
/// @p path of the existing file @p file_name (with the source block's shape
/// and the source dataset's type; its parent group created when absent).
/// An existing dataset there needs the form with a destination block: the
/// C function refuses it.
/// @param loc        the file of the reference, or any object in it.
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
inline void copy_region(hid_t loc, const region_ref &ref, std::string_view file_name, std::string_view path)
{
    detail::copy_region({"kovix::copy_region", detail::join(file_name, path)}, loc, ref, file_name, path, nullptr);
}

/// The same into block @p dest of the dataset at @p path when it exists
/// (the block is not used when the dataset is created).
/// @param loc        the file of the reference, or any object in it.
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
/// @param dest       the destination block.
/// @throws kovix::invalid_argument for a block whose rank is not the
///         existing destination's.
inline void copy_region(hid_t loc, const region_ref &ref, std::string_view file_name, std::string_view path,
                        const block &dest)
{
    std::string where = detail::join(file_name, path);
    detail::copy_region({"kovix::copy_region", where}, loc, ref, file_name, path, &dest);
}

/// Copies the first block of the region of @p ref into block @p dest of the
/// existing dataset at @p path of the existing file @p file_name.
/// @param loc        the file of the reference, or any object in it.
/// @param ref        the reference.
/// @param file_name  the destination file.
/// @param path       the destination dataset.
/// @param dest       the destination block.
/// @return a reference, in that file, to the block written.
[[nodiscard]] inline region_ref copy_reference(hid_t loc, const region_ref &ref, std::string_view file_name,
                                               std::string_view path, const block &dest)
{
    std::string where = detail::join(file_name, path);
    detail::site at{"kovix::copy_reference", where};
    std::string f(file_name), p(path);
    detail::check_block(dest, -1, p, at.operation);
    // The block's rank is checked against the destination's inside the C
    // function's one open of it.
    std::vector<hsize_t> list = detail::corner_list(dest);
    region_ref out;
    detail::invoke_binding(at, "QVABcopy_reference", {}, {&dest, p}, [&](int *rank) {
        return kovix__copy_reference(loc, ref.get(), f.c_str(), p.c_str(), list.data(), 2 * dest.rank(), out.out(),
                                     rank);
    });
    return out;
}

/// Stores in the new dataset @p refs_path a reference to every dataset
/// (H5R_DATASET_REGION: region references selecting each dataset whole) or
/// every object (H5R_OBJECT) under @p group_path, in visit order. Creates
/// nothing when nothing matches. With HDF5 1.12 or later, H5R_DATASET_REGION2
/// and H5R_OBJECT2 store the same as references of that kind, in a dataset
/// of H5T_STD_REF (kovix_create_ref_to_all2).
/// @param loc         the file or group in which both paths are resolved.
/// @param group_path  the group whose subtree is visited.
/// @param refs_path   the new dataset of references.
/// @param ref_type    H5R_DATASET_REGION or H5R_OBJECT (or, from HDF5 1.12
///                    on, H5R_DATASET_REGION2 or H5R_OBJECT2).
/// @param index       the index of the visit.
/// @param order       the order of the visit.
inline void create_ref_to_all(hid_t loc, std::string_view group_path, std::string_view refs_path,
                              H5R_type_t ref_type = H5R_DATASET_REGION, H5_index_t index = H5_INDEX_NAME,
                              H5_iter_order_t order = H5_ITER_INC)
{
    std::string g(group_path), r(refs_path);
    std::string where = detail::join(g, r);
    detail::site at{"kovix::create_ref_to_all", where};
#if H5_VERSION_GE(1, 12, 0)
    if (ref_type == H5R_DATASET_REGION2 || ref_type == H5R_OBJECT2) {
        detail::invoke(at, "kovix_create_ref_to_all2", [&] {
            return kovix_create_ref_to_all2(loc, g.c_str(), r.c_str(), index, order, ref_type);
        });
        return;
    }
#endif
    detail::invoke(at, "QVABcreate_ref_to_all", [&] {
        return QVABcreate_ref_to_all(loc, g.c_str(), r.c_str(), index, order, ref_type);
    });
}

}  // namespace kovix

#endif  // KOVIX_REGIONS_HPP
