// kovix/read_regions.hpp: the data of many region references in one read
// (kovix_read_regions).
#ifndef KOVIX_READ_REGIONS_HPP
#define KOVIX_READ_REGIONS_HPP

#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/regions.hpp>  // KOVIX_HAS_SPAN
#include <kovix/values.hpp>

#include <cstddef>
#include <numeric>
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
    const detail::site at{"kovix::read_regions"};
    hid_t type = native_type<T>();
    // Each count lands one place further on, so that the running sum turns
    // them into the regions' starts.
    std::vector<std::size_t> offsets(n + 1, 0);
    detail::invoke(at, "kovix_read_regions", [&] {
        return kovix_read_regions(loc, n, detail::ref_array(refs), type, offsets.data() + 1, 0, nullptr);
    });
    std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
    std::vector<T> values = detail::buffer<T>(offsets.back());
    detail::invoke(at, "kovix_read_regions", [&] {
        return kovix_read_regions(loc, n, detail::ref_array(refs), type, nullptr, values.size(), values.data());
    });
    return {std::move(values), std::move(offsets)};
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

}  // namespace kovix

#endif  // KOVIX_READ_REGIONS_HPP
