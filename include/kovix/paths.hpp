// SPDX-License-Identifier: BSD-3-Clause
// kovix/paths.hpp: hyperslabs by file name and path (QVAD functions).
#ifndef KOVIX_PATHS_HPP
#define KOVIX_PATHS_HPP

#include <kovix/bindings.h>
#include <kovix/bits/binding_call.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/regions.hpp>
#include <kovix/values.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kovix {
namespace detail {

// Reads block `b` into out (`room` elements of `element` bytes, or bytes
// when element is 1 and the type is the caller's). The block's rank is
// checked against the dataset's inside the C function's one open.
inline void read_block_into(const site &at, std::string_view file_name, std::string_view path, const block &b,
                            hid_t mem_type, void *out, std::size_t room, std::size_t element, bool native)
{
    check_block(b, -1, path, at.operation);
    std::string f(file_name), p(path);
    std::size_t n = block_elements(b);
    std::size_t size = native ? element : type_size(mem_type);
    std::size_t need = element == 1 ? checked_mul(n, size, at.operation) : n;
    if (room < need)
        throw kovix::length_error(at.operation, "the buffer holds " + std::to_string(room) +
                                                    (element == 1 ? " bytes, the block needs " : " elements, the block has ") +
                                                    std::to_string(need));
    std::vector<hsize_t> list = corner_list(b);
    invoke_binding(at, "QVADread_region", {&b, path}, {}, [&](int *rank) {
        return kovix__read_region(f.c_str(), p.c_str(), list.data(), 2 * b.rank(), mem_type, out, rank);
    });
}

template <class T>
std::vector<T> read_block_as(const site &at, std::string_view file_name, std::string_view path, const block &b,
                             hid_t mem_type, bool native)
{
    check_block(b, -1, path, at.operation);
    std::size_t n = block_elements(b);
    std::size_t count = n, room = n, element = sizeof(T);
    // A one-byte T is elements too, not bytes: its memory type must be
    // one byte wide, as for any other T.
    if constexpr (std::is_same_v<T, std::byte>) {
        count = room = checked_mul(n, type_size(mem_type), at.operation);
        element = 1;
    } else if (!native) {
        check_type_size(type_size(mem_type), sizeof(T), at.operation);
    }
    std::vector<T> out = buffer<T>(count);
    read_block_into(at, file_name, path, b, mem_type, out.data(), room, element, native);
    return out;
}

inline void copy_block(const site &at, std::string_view src_file, std::string_view src_path, const block &src,
                       std::string_view dest_file, std::string_view dest_path, const block *dest)
{
    check_block(src, -1, src_path, at.operation);
    if (dest) check_block(*dest, -1, dest_path, at.operation);
    std::string sf(src_file), sp(src_path), df(dest_file), dp(dest_path);
    // The ranks are checked inside the C function's opens; without a
    // destination block the C function refuses an existing destination.
    std::vector<hsize_t> src_list = corner_list(src), dest_list;
    if (dest) dest_list = corner_list(*dest);
    invoke_binding(at, "QVADcopy_region", {&src, src_path}, {dest, dest_path}, [&](int *rank) {
        return kovix__copy_region(sf.c_str(), sp.c_str(), src_list.data(), 2 * src.rank(), df.c_str(), dp.c_str(),
                                  dest ? dest_list.data() : nullptr, dest ? 2 * dest->rank() : KOVIX__ANY_CORNERS,
                                  rank);
    });
}

}  // namespace detail

/// Block @p b of the dataset at @p path in the file @p file_name, in
/// row-major order of the block, converted to T's native type.
/// @tparam T         a native integer or floating type.
/// @param file_name  the file, opened read-only for the call.
/// @param path       the dataset.
/// @param b          the block, of the dataset's rank.
/// @return the elements.
/// @throws kovix::invalid_argument for corners of different ranks or a
///         block of another rank than the dataset's, before anything is
///         read; kovix::error when QVADread_region fails.
template <class T>
[[nodiscard]] std::vector<T> read_block(std::string_view file_name, std::string_view path, const block &b)
{
    return detail::read_block_as<T>({"kovix::read_block", detail::join(file_name, path)}, file_name, path, b,
                                    native_type<T>(), true);
}

/// The same with an explicit memory type of sizeof(T) bytes.
/// @tparam T         the element type.
/// @param file_name  the file.
/// @param path       the dataset.
/// @param b          the block.
/// @param mem_type   the memory type; H5Tget_size(mem_type) must be sizeof(T).
/// @return the elements.
/// @throws kovix::invalid_argument for a memory type of another size, before
///         the file is opened.
template <class T>
[[nodiscard]] std::vector<T> read_block(std::string_view file_name, std::string_view path, const block &b,
                                        hid_t mem_type)
{
    return detail::read_block_as<T>({"kovix::read_block", detail::join(file_name, path)}, file_name, path, b,
                                    mem_type, false);
}

/// The elements as bytes of an explicit memory type.
/// @param file_name  the file.
/// @param path       the dataset.
/// @param b          the block.
/// @param mem_type   the memory type.
/// @return H5Tget_size(mem_type) bytes per element.
[[nodiscard]] inline std::vector<std::byte> read_block(std::string_view file_name, std::string_view path,
                                                       const block &b, hid_t mem_type)
{
    return detail::read_block_as<std::byte>({"kovix::read_block", detail::join(file_name, path)}, file_name,
                                            path, b, mem_type, false);
}

/// Reads block @p b into a caller's buffer.
/// @param file_name  the file.
/// @param path       the dataset.
/// @param b          the block.
/// @param out        room for @p capacity elements.
/// @param capacity   the number of elements @p out holds.
/// @throws kovix::length_error, before reading, when @p out is too short.
template <class T>
void read_block(std::string_view file_name, std::string_view path, const block &b, T *out, std::size_t capacity)
{
    detail::read_block_into({"kovix::read_block", detail::join(file_name, path)}, file_name, path, b,
                            native_type<T>(), out, capacity, sizeof(T), true);
}

/// Reads block @p b into the elements of @p out (which keeps its size).
/// @param file_name  the file.
/// @param path       the dataset.
/// @param b          the block.
/// @param out        the buffer.
template <class T>
void read_block(std::string_view file_name, std::string_view path, const block &b, std::vector<T> &out)
{
    read_block(file_name, path, b, out.data(), out.size());
}

#if KOVIX_HAS_SPAN
/// Reads block @p b into @p out (C++20).
/// @param file_name  the file.
/// @param path       the dataset.
/// @param b          the block.
/// @param out        the buffer.
template <class T>
void read_block(std::string_view file_name, std::string_view path, const block &b, std::span<T> out)
{
    read_block(file_name, path, b, out.data(), out.size());
}
#endif

/// Copies block @p src of a dataset into a new dataset @p dest_path of
/// @p dest_file (created when absent), with the block's shape and the
/// source's type. An existing destination dataset needs the form with a
/// destination block: the C function refuses it.
/// @param src_file   the source file.
/// @param src_path   the source dataset.
/// @param src        the source block.
/// @param dest_file  the destination file, created when absent.
/// @param dest_path  the destination dataset.
inline void copy_block(std::string_view src_file, std::string_view src_path, const block &src,
                       std::string_view dest_file, std::string_view dest_path)
{
    detail::copy_block({"kovix::copy_block", detail::join(src_file, src_path)}, src_file, src_path, src,
                       dest_file, dest_path, nullptr);
}

/// The same into block @p dest of the destination dataset when it exists.
/// @param src_file   the source file.
/// @param src_path   the source dataset.
/// @param src        the source block.
/// @param dest_file  the destination file.
/// @param dest_path  the destination dataset.
/// @param dest       the destination block.
inline void copy_block(std::string_view src_file, std::string_view src_path, const block &src,
                       std::string_view dest_file, std::string_view dest_path, const block &dest)
{
    detail::copy_block({"kovix::copy_block", detail::join(src_file, src_path)}, src_file, src_path, src,
                       dest_file, dest_path, &dest);
}

}  // namespace kovix

#endif  // KOVIX_PATHS_HPP
