// SPDX-License-Identifier: BSD-3-Clause
// kovix/read_regions.hpp: the data of many region references in one read
// (kovix_read_regions, and kovix_read_regions2 for kovix::reference).
#ifndef KOVIX_READ_REGIONS_HPP
#define KOVIX_READ_REGIONS_HPP

#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/reference.hpp>
#include <kovix/regions.hpp>  // KOVIX_HAS_SPAN
#include <kovix/values.hpp>

#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

namespace kovix {

/// The elements of one region among those of a region_values: a contiguous
/// view, valid as long as the region_values it came from.
template <class T>
class region_view {
public:
    region_view(const T *data, std::size_t size) noexcept : data_(data), size_(size) {}
    /// @return the first element (any pointer when the region is empty).
    const T *data() const noexcept { return data_; }
    /// @return the region's element count.
    std::size_t size() const noexcept { return size_; }
    /// @return whether the region selects nothing.
    bool empty() const noexcept { return size_ == 0; }
    /// @return the start of the elements.
    const T *begin() const noexcept { return data_; }
    /// @return the end of the elements.
    const T *end() const noexcept { return data_ + size_; }
    /// @param i an index below size().
    /// @return the element at @p i.
    const T &operator[](std::size_t i) const noexcept { return data_[i]; }
#if KOVIX_HAS_SPAN
    /// The same elements as a std::span.
    operator std::span<const T>() const noexcept { return {data_, size_}; }
#endif

private:
    const T *data_;
    std::size_t size_;
};

/// The data of many regions, read at once: all elements in one vector, one
/// region after another in the order of the references, and where each
/// region starts.
template <class T>
class region_values {
public:
    region_values() : offsets_(1, 0) {}
    region_values(std::vector<T> values, std::vector<std::size_t> offsets)
        : values_(std::move(values)), offsets_(std::move(offsets))
    {
    }

    /// @return the number of regions.
    std::size_t size() const noexcept { return offsets_.size() - 1; }
    /// @param i a region's index, below size().
    /// @return the elements of region @p i.
    region_view<T> operator[](std::size_t i) const noexcept
    {
        return {values_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]};
    }
    /// @return every region's elements, one region after another.
    const std::vector<T> &values() const noexcept { return values_; }
    /// @return size() + 1 offsets into values(): region i is
    ///         [offsets()[i], offsets()[i + 1]).
    const std::vector<std::size_t> &offsets() const noexcept { return offsets_; }

private:
    std::vector<T> values_;
    std::vector<std::size_t> offsets_;
};

namespace detail {

// The two calls of a batch read: the counts (each landing one place further
// on, so that the running sum turns them into the regions' starts), then the
// data. `read(counts, room, buf)` is one call of the C function.
template <class T, class Read>
region_values<T> read_regions(const site &at, const char *function, std::size_t n, Read read)
{
    std::vector<std::size_t> offsets(n + 1, 0);
    invoke(at, function, [&] { return read(offsets.data() + 1, std::size_t{0}, static_cast<T *>(nullptr)); });
    std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
    std::vector<T> values = buffer<T>(offsets.back());
    invoke(at, function, [&] { return read(static_cast<std::size_t *>(nullptr), values.size(), values.data()); });
    return {std::move(values), std::move(offsets)};
}

}  // namespace detail

/// The elements of every region of @p refs, converted by HDF5 to T's native
/// type, each region in the order read_region() gives. Two calls of
/// kovix_read_regions: the counts (no dataset opened), then the data, with
/// each dataset opened once.
/// @tparam T   a native integer or floating type.
/// @param loc  the file of the references, or any object in it.
/// @param refs the references.
/// @param n    their number.
/// @return the regions' elements.
/// @throws kovix::error when kovix_read_regions fails (its record names the
///         reference's index).
template <class T>
[[nodiscard]] region_values<T> read_regions(hid_t loc, const region_ref *refs, std::size_t n)
{
    return detail::read_regions<T>({"kovix::read_regions"}, "kovix_read_regions", n,
                                   [&](std::size_t *counts, std::size_t room, T *buf) {
                                       return kovix_read_regions(loc, n, detail::ref_array(refs), native_type<T>(),
                                                                 counts, room, buf);
                                   });
}

/// The same for a vector of references.
/// @tparam T   a native integer or floating type.
/// @param loc  the file of the references, or any object in it.
/// @param refs the references.
/// @return the regions' elements.
/// @throws kovix::error when kovix_read_regions fails.
template <class T>
[[nodiscard]] region_values<T> read_regions(hid_t loc, const std::vector<region_ref> &refs)
{
    return read_regions<T>(loc, refs.data(), refs.size());
}

#if KOVIX_HAS_SPAN
/// The same for a span of references.
/// @tparam T   a native integer or floating type.
/// @param loc  the file of the references, or any object in it.
/// @param refs the references.
/// @return the regions' elements.
/// @throws kovix::error when kovix_read_regions fails.
template <class T>
[[nodiscard]] region_values<T> read_regions(hid_t loc, std::span<const region_ref> refs)
{
    return read_regions<T>(loc, refs.data(), refs.size());
}
#endif

#if KOVIX_HAS_NEW_REFERENCES
namespace detail {

// The file that every one of `refs` remembers, passed on as the C
// function's loc_id (H5I_INVALID_HID when none remembers one). The C
// function takes one file for all, so references remembered from different
// files, or some with a file and some without, are refused.
inline hid_t shared_file(const site &at, const reference *refs, std::size_t n)
{
    auto fileno_of = [&](hid_t file) {
        unsigned long no = 0;
        silence quiet;
        if (file > 0 && H5Fget_fileno(file, &no) < 0) hdf5_failed(at, "H5Fget_fileno");
        return no;
    };
    hid_t first = n ? refs[0].file() : H5I_INVALID_HID;
    unsigned long first_no = fileno_of(first);
    for (std::size_t i = 1; i < n; ++i) {
        hid_t file = refs[i].file();
        if ((file > 0) != (first > 0) || fileno_of(file) != first_no)
            invalid(at.operation, "reference " + std::to_string(i) + " remembers another file than reference 0 " +
                                      "(one read takes the references of one file)");
    }
    return first;
}

}  // namespace detail

/// The elements of every region of @p refs (references of HDF5 1.12 and
/// later), as read_regions() gives them for the older kind, through
/// kovix_read_regions2 with the file that the references remember.
/// @tparam T   a native integer or floating type.
/// @param refs the region references, all remembering one file (or none).
/// @return the regions' elements.
/// @throws kovix::invalid_argument for references that remember different
///         files; kovix::error when kovix_read_regions2 fails (its record
///         names the reference's index).
template <class T>
[[nodiscard]] region_values<T> read_regions(const std::vector<reference> &refs)
{
    const detail::site at{"kovix::read_regions"};
    std::size_t n = refs.size();
    hid_t file = detail::shared_file(at, refs.data(), n);
    std::vector<H5R_ref_t> raw = detail::borrowed(refs);
    return detail::read_regions<T>(at, "kovix_read_regions2", n, [&](std::size_t *counts, std::size_t room, T *buf) {
        return kovix_read_regions2(file, n, raw.data(), native_type<T>(), counts, room, buf);
    });
}
#endif

}  // namespace kovix

#endif  // KOVIX_READ_REGIONS_HPP
