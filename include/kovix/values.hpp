// SPDX-License-Identifier: BSD-3-Clause
// kovix/values.hpp: the value types of the interface.
#ifndef KOVIX_VALUES_HPP
#define KOVIX_VALUES_HPP

#include <kovix/detail.hpp>
#include <kovix/handle.hpp>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovix {

/// A dataset-region reference (12 bytes) as a value: copyable, comparable,
/// ordered byte by byte, hashable, storable in any container. A vector of
/// region_ref is laid out like an array of hdset_reg_ref_t, whichever form
/// (array or struct) the installed HDF5 gives that type. The default value
/// (all bytes 0) refers to nothing.
class region_ref {
public:
    region_ref() noexcept = default;
    /// A copy of a reference as the C API holds it.
    /// @param raw  the 12 bytes of the reference.
    explicit region_ref(const hdset_reg_ref_t &raw) noexcept { std::memcpy(&raw_, &raw, sizeof raw_); }

    /// The reference as the C API takes it.
    /// @return a pointer to the 12 bytes.
    const hdset_reg_ref_t *get() const noexcept { return &raw_; }
    /// The reference as the C API fills it.
    /// @return a pointer to the 12 bytes.
    hdset_reg_ref_t *out() noexcept { return &raw_; }

    /// The bytes of the reference.
    /// @return a pointer to size() bytes.
    const unsigned char *bytes() const noexcept { return reinterpret_cast<const unsigned char *>(&raw_); }
    /// The size of a reference.
    /// @return 12.
    static constexpr std::size_t size() noexcept { return sizeof(hdset_reg_ref_t); }

    friend bool operator==(const region_ref &a, const region_ref &b) noexcept
    {
        return std::memcmp(a.bytes(), b.bytes(), size()) == 0;
    }
    friend bool operator!=(const region_ref &a, const region_ref &b) noexcept { return !(a == b); }
    friend bool operator<(const region_ref &a, const region_ref &b) noexcept
    {
        return std::memcmp(a.bytes(), b.bytes(), size()) < 0;
    }
    friend bool operator>(const region_ref &a, const region_ref &b) noexcept { return b < a; }
    friend bool operator<=(const region_ref &a, const region_ref &b) noexcept { return !(b < a); }
    friend bool operator>=(const region_ref &a, const region_ref &b) noexcept { return !(a < b); }

private:
    hdset_reg_ref_t raw_{};
};
static_assert(sizeof(region_ref) == sizeof(hdset_reg_ref_t) && alignof(region_ref) == alignof(hdset_reg_ref_t),
              "region_ref must have the layout of hdset_reg_ref_t");
static_assert(std::is_standard_layout_v<region_ref> && std::is_trivially_copyable_v<region_ref>,
              "region_ref must have the layout of hdset_reg_ref_t");

/// A hyperslab block by its two inclusive corners, slowest dimension first,
/// 0-based: `{{1, 2}, {2, 4}}` is rows 1 to 2, columns 2 to 4. Built from any
/// integral values (`{{i, j}, {k, l}}` with int variables) or ranges
/// (std::array, std::vector of any integral type); a negative coordinate is
/// refused with kovix::invalid_argument.
struct block {
    std::vector<hsize_t> start;  ///< the start corner
    std::vector<hsize_t> end;    ///< the opposite corner, inclusive

    block() = default;

    /// @param start_corner  the start corner, a range of integral values.
    /// @param end_corner    the opposite corner, a range of integral values.
    template <class S, class E,
              std::enable_if_t<detail::is_coordinate_range_v<S> && detail::is_coordinate_range_v<E>, int> = 0>
    block(const S &start_corner, const E &end_corner)
        : start(detail::coordinates(start_corner, "kovix::block")),
          end(detail::coordinates(end_corner, "kovix::block"))
    {
    }

    /// @param start_corner  the start corner, integral values in braces.
    /// @param end_corner    the opposite corner, integral values in braces.
    template <class S, class E,
              std::enable_if_t<detail::is_coordinate_v<S> && detail::is_coordinate_v<E>, int> = 0>
    block(std::initializer_list<S> start_corner, std::initializer_list<E> end_corner)
        : start(detail::coordinates(start_corner, "kovix::block")),
          end(detail::coordinates(end_corner, "kovix::block"))
    {
    }

    /// Corners of mixed literal types: `{{0, 0}, {top, 0}}`.
    /// @param start_corner  the start corner.
    /// @param end_corner    the opposite corner.
    block(std::initializer_list<hsize_t> start_corner, std::initializer_list<hsize_t> end_corner)
        : start(start_corner), end(end_corner)
    {
    }

    /// The block that starts at @p start_corner and has @p count elements in
    /// each dimension: HDF5's and h5py's own way of giving a block.
    /// @param start_corner  the start corner, a range of integral values.
    /// @param count         the extent in each dimension, every one positive.
    /// @return the block.
    template <class S, class C,
              std::enable_if_t<detail::is_coordinate_range_v<S> && detail::is_coordinate_range_v<C>, int> = 0>
    [[nodiscard]] static block from_start_count(const S &start_corner, const C &count)
    {
        const char *op = "kovix::block::from_start_count";
        block b;
        b.start = detail::coordinates(start_corner, op);
        std::vector<hsize_t> n = detail::coordinates(count, op);
        if (n.size() != b.start.size())
            detail::invalid(op, "a start of rank " + std::to_string(b.start.size()) + " and a count of rank " +
                                    std::to_string(n.size()));
        for (std::size_t d = 0; d < n.size(); ++d) {
            if (n[d] == 0) detail::invalid(op, "a count of 0 in dimension " + std::to_string(d));
            if (b.start[d] > ~hsize_t(0) - (n[d] - 1))
                detail::invalid(op, "the block ends beyond 64 bits in dimension " + std::to_string(d));
            b.end.push_back(b.start[d] + (n[d] - 1));
        }
        return b;
    }

    /// The same with both lists in braces.
    /// @param start_corner  the start corner.
    /// @param count         the extent in each dimension.
    /// @return the block.
    [[nodiscard]] static block from_start_count(std::initializer_list<hsize_t> start_corner,
                                                std::initializer_list<hsize_t> count)
    {
        return from_start_count(std::vector<hsize_t>(start_corner), std::vector<hsize_t>(count));
    }

    /// The rank of the start corner.
    /// @return start.size().
    std::size_t rank() const noexcept { return start.size(); }

    /// The extent in each dimension, end - start + 1.
    /// @return one extent per dimension.
    /// @throws kovix::invalid_argument for corners of different ranks or an
    ///         opposite corner before the start.
    [[nodiscard]] std::vector<hsize_t> shape() const
    {
        const char *op = "kovix::block::shape";
        if (start.size() != end.size()) detail::invalid(op, "the two corners of the block differ in rank");
        std::vector<hsize_t> s;
        for (std::size_t d = 0; d < start.size(); ++d) {
            if (end[d] < start[d] || end[d] - start[d] == ~hsize_t(0))
                detail::invalid(op, "no block in dimension " + std::to_string(d));
            s.push_back(end[d] - start[d] + 1);
        }
        return s;
    }

    /// The number of elements, the product of shape().
    /// @return the element count.
    /// @throws kovix::invalid_argument as shape(); kovix::length_error when
    ///         the count does not fit in std::size_t.
    [[nodiscard]] std::size_t elements() const
    {
        std::size_t n = 1;
        for (hsize_t e : shape()) {
            if (e > SIZE_MAX) detail::too_large("kovix::block::elements");
            n = detail::checked_mul(n, static_cast<std::size_t>(e), "kovix::block::elements");
        }
        return n;
    }

    friend bool operator==(const block &a, const block &b) { return a.start == b.start && a.end == b.end; }
    friend bool operator!=(const block &a, const block &b) { return !(a == b); }
};

/// A block of the dataset at `path`: `{"/grid", {1, 2}, {2, 4}}` or
/// `{path, b}` for a kovix::block b.
struct path_block {
    std::string path;    ///< the dataset, relative to the location or absolute
    kovix::block block;  ///< the block

    path_block() = default;
    /// @param dataset  the dataset's path.
    /// @param b        the block.
    path_block(std::string_view dataset, kovix::block b) : path(dataset), block(std::move(b)) {}
    /// @param dataset       the dataset's path.
    /// @param start_corner  the start corner, a range of integral values.
    /// @param end_corner    the opposite corner, a range of integral values.
    template <class S, class E,
              std::enable_if_t<detail::is_coordinate_range_v<S> && detail::is_coordinate_range_v<E>, int> = 0>
    path_block(std::string_view dataset, const S &start_corner, const E &end_corner)
        : path(dataset), block(start_corner, end_corner)
    {
    }
    /// @param dataset       the dataset's path.
    /// @param start_corner  the start corner, integral values in braces.
    /// @param end_corner    the opposite corner, integral values in braces.
    template <class S, class E,
              std::enable_if_t<detail::is_coordinate_v<S> && detail::is_coordinate_v<E>, int> = 0>
    path_block(std::string_view dataset, std::initializer_list<S> start_corner,
               std::initializer_list<E> end_corner)
        : path(dataset), block(start_corner, end_corner)
    {
    }
    /// @param dataset       the dataset's path.
    /// @param start_corner  the start corner.
    /// @param end_corner    the opposite corner.
    path_block(std::string_view dataset, std::initializer_list<hsize_t> start_corner,
               std::initializer_list<hsize_t> end_corner)
        : path(dataset), block(start_corner, end_corner)
    {
    }
};

/// Where a region reference points (describe()).
struct region_info {
    std::string path;                        ///< the dataset's path in its file
    std::size_t rank = 0;                    ///< the dataset's rank
    H5S_sel_type selection = H5S_SEL_ERROR;  ///< H5S_SEL_HYPERSLABS, H5S_SEL_POINTS or H5S_SEL_ALL
    std::size_t count = 0;                   ///< number of blocks or points; 1 for H5S_SEL_ALL
    /// The first block; a point is a block whose two corners are equal, a
    /// whole-dataset selection the block of the whole extent.
    kovix::block first;
    handle type;  ///< the dataset's datatype, owned by the result
};

/// The direction in which make_dataset() stacks the regions.
enum class stacking {
    c,        ///< along the first dimension (QVABmake_dataset)
    fortran,  ///< along the last dimension (QVABmake_dataset_FORTRAN)
};

/// The native HDF5 memory type of a C++ arithmetic type.
/// @return a predefined type identifier (never to be closed).
template <class T>
hid_t native_type()
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, char>) return H5T_NATIVE_CHAR;
    else if constexpr (std::is_same_v<U, signed char>) return H5T_NATIVE_SCHAR;
    else if constexpr (std::is_same_v<U, unsigned char>) return H5T_NATIVE_UCHAR;
    else if constexpr (std::is_same_v<U, short>) return H5T_NATIVE_SHORT;
    else if constexpr (std::is_same_v<U, unsigned short>) return H5T_NATIVE_USHORT;
    else if constexpr (std::is_same_v<U, int>) return H5T_NATIVE_INT;
    else if constexpr (std::is_same_v<U, unsigned>) return H5T_NATIVE_UINT;
    else if constexpr (std::is_same_v<U, long>) return H5T_NATIVE_LONG;
    else if constexpr (std::is_same_v<U, unsigned long>) return H5T_NATIVE_ULONG;
    else if constexpr (std::is_same_v<U, long long>) return H5T_NATIVE_LLONG;
    else if constexpr (std::is_same_v<U, unsigned long long>) return H5T_NATIVE_ULLONG;
    else if constexpr (std::is_same_v<U, float>) return H5T_NATIVE_FLOAT;
    else if constexpr (std::is_same_v<U, double>) return H5T_NATIVE_DOUBLE;
    else if constexpr (std::is_same_v<U, long double>) return H5T_NATIVE_LDOUBLE;
    else static_assert(sizeof(T) == 0, "kovix: no native HDF5 type for this element type");
}

namespace detail {

inline const hdset_reg_ref_t *ref_array(const region_ref *refs) noexcept
{
    return reinterpret_cast<const hdset_reg_ref_t *>(refs);
}

// A block's corners checked before any arithmetic: both of one rank, and
// that rank the dataset's (`rank` -1: unknown, the C function fails before
// it reads any corner).
inline void check_block(const block &b, int rank, std::string_view path, const char *operation)
{
    if (b.start.size() != b.end.size())
        invalid(operation, "the two corners of the block for " + std::string(path) + " differ in rank (" +
                               std::to_string(b.start.size()) + " and " + std::to_string(b.end.size()) + ")");
    if (rank >= 0 && static_cast<std::size_t>(rank) != b.rank())
        invalid(operation, "a block of rank " + std::to_string(b.rank()) + " for " + std::string(path) +
                               ", a dataset of rank " + std::to_string(rank));
}

// The Block-corner list of a block, ending with one spare value so that its
// data() is never null, which the C functions would take for "no corners".
inline void append_corners(std::vector<hsize_t> &list, const block &b)
{
    list.insert(list.end(), b.start.begin(), b.start.end());
    list.insert(list.end(), b.end.begin(), b.end.end());
}

inline std::vector<hsize_t> corner_list(const block &b)
{
    std::vector<hsize_t> list;
    list.reserve(2 * b.rank() + 1);
    append_corners(list, b);
    list.push_back(0);
    return list;
}

// Elements of a checked block, per dimension end - start + 1. Corners that
// the C function refuses before it reads (no block: an opposite corner
// before the start, or an extent that wraps to 0; an element count beyond
// std::size_t) count 0 here, so that the C function reports them.
inline std::size_t block_elements(const block &b) noexcept
{
    std::size_t n = 1;
    for (std::size_t d = 0; d < b.rank(); ++d) {
        hsize_t extent = b.end[d] - b.start[d] + 1;
        if (b.end[d] < b.start[d] || extent == 0 || extent > SIZE_MAX ||
            !mul_fits(n, static_cast<std::size_t>(extent), n))
            return 0;
    }
    return n;
}

}  // namespace detail
}  // namespace kovix

namespace std {
/// Hash of a region reference (FNV-1a of its bytes).
template <>
struct hash<kovix::region_ref> {
    /// @param ref  the reference.
    /// @return its hash.
    std::size_t operator()(const kovix::region_ref &ref) const noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        for (std::size_t i = 0; i < kovix::region_ref::size(); ++i) h = (h ^ ref.bytes()[i]) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};
}  // namespace std

#endif  // KOVIX_VALUES_HPP
