// SPDX-License-Identifier: BSD-3-Clause
// kovix/detail.hpp: arithmetic, buffers and HDF5 queries that the parts of
// the interface share. Not part of the interface.
#ifndef KOVIX_DETAIL_HPP
#define KOVIX_DETAIL_HPP

#include <kovix/error.hpp>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovix {
namespace detail {

[[noreturn]] inline void invalid(const char *operation, const std::string &what)
{
    throw kovix::invalid_argument(operation, what);
}

[[noreturn]] inline void too_large(const char *operation)
{
    throw kovix::length_error(operation, "the result does not fit in memory");
}

inline bool mul_fits(std::size_t a, std::size_t b, std::size_t &out) noexcept
{
    if (b != 0 && a > SIZE_MAX / b) return false;
    out = a * b;
    return true;
}

inline std::size_t checked_mul(std::size_t a, std::size_t b, const char *operation)
{
    std::size_t out;
    if (!mul_fits(a, b, out)) too_large(operation);
    return out;
}

// A buffer of n elements of T. Its data() is never null, even for n == 0: a
// null buffer means "no buffer" to the C functions.
template <class T>
std::vector<T> buffer(std::size_t n)
{
    std::vector<T> v(n ? n : 1);
    v.resize(n);
    return v;
}

// --- coordinates from ordinary integral values and ranges

template <class T>
constexpr bool is_coordinate_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class R, class = void>
struct range_value {};
template <class R>
struct range_value<R, std::void_t<decltype(*std::begin(std::declval<const R &>())),
                                  decltype(std::end(std::declval<const R &>()))>> {
    using type = std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(std::declval<const R &>()))>>;
};

template <class R, class = void>
struct is_coordinate_range : std::false_type {};
template <class R>
struct is_coordinate_range<R, std::void_t<typename range_value<R>::type>>
    : std::bool_constant<is_coordinate_v<typename range_value<R>::type>> {};
template <class R>
constexpr bool is_coordinate_range_v = is_coordinate_range<R>::value;

template <class T>
hsize_t coordinate(T v, const char *operation)
{
    if constexpr (std::is_signed_v<T>) {
        if (v < 0) invalid(operation, "a negative coordinate (" + std::to_string(v) + ")");
    }
    if constexpr (sizeof(T) > sizeof(hsize_t)) {
        if (v > static_cast<T>(~hsize_t(0))) invalid(operation, "a coordinate beyond 64 bits");
    }
    return static_cast<hsize_t>(v);
}

template <class R>
std::vector<hsize_t> coordinates(const R &values, const char *operation)
{
    std::vector<hsize_t> out;
    for (const auto &v : values) out.push_back(coordinate(v, operation));
    return out;
}

// --- HDF5 queries of the interface's own

// Size in bytes of a memory type; 0 for an identifier that is none (the C
// functions then refuse it before they write anything).
inline std::size_t type_size(hid_t type) noexcept
{
    silence quiet;
    return H5Tget_size(type);
}

// A dataset that the interface holds open across a C call, so that the C
// function's own open of it is shared with this one instead of being a cold
// open again. Closed silently when the object goes away.
struct held {
    hid_t dset = H5I_INVALID_HID;
    int rank = -1;  // of the dataset; -1 when it could not be opened

    held() = default;
    held(const held &) = delete;
    held &operator=(const held &) = delete;
    held(held &&other) noexcept : dset(other.dset), rank(other.rank) { other.dset = H5I_INVALID_HID; }
    held &operator=(held &&other) noexcept
    {
        std::swap(dset, other.dset);
        std::swap(rank, other.rank);
        return *this;
    }
    ~held()
    {
        if (dset < 0) return;
        silence quiet;
        H5Dclose(dset);
    }
};

inline int rank_of(hid_t dset) noexcept
{
    hid_t space = H5Dget_space(dset);
    if (space < 0) return -1;
    int rank = H5Sget_simple_extent_ndims(space);
    H5Sclose(space);
    return rank;
}

// Opens the dataset at `path` under `loc` and learns its rank; nothing when
// either fails (the C function then fails before it reads any corner).
inline held open_dataset(hid_t loc, const char *path) noexcept
{
    held h;
    silence quiet;
    h.dset = H5Dopen2(loc, path, H5P_DEFAULT);
    if (h.dset >= 0) h.rank = rank_of(h.dset);
    return h;
}

inline std::string join(std::string_view a, std::string_view b)
{
    std::string s(a);
    s += ", ";
    s += b;
    return s;
}

inline std::string shape_text(const std::vector<hsize_t> &shape)
{
    std::string s;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (d) s += " x ";
        s += std::to_string(shape[d]);
    }
    return shape.empty() ? std::string("scalar") : s;
}

}  // namespace detail
}  // namespace kovix

#endif  // KOVIX_DETAIL_HPP
