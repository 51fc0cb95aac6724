// kovix/bitfields.hpp: splitting one-byte elements into bit fields.
#ifndef KOVIX_BITFIELDS_HPP
#define KOVIX_BITFIELDS_HPP

#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kovix {

/// One bit field of a byte: @c length bits from bit @c offset
/// (0 = least significant), both taken modulo 32 as the C function does.
struct bitfield {
    unsigned offset = 0;  ///< the field's lowest bit
    unsigned length = 0;  ///< the field's width in bits
};

/// The values of bitfields(): field j of element i is (i, j).
class bitfield_values {
public:
    bitfield_values() = default;
    /// @param values    the values, element by element.
    /// @param elements  the number of elements.
    /// @param fields    the number of fields per element.
    bitfield_values(std::vector<int> values, std::size_t elements, std::size_t fields)
        : values_(std::move(values)), elements_(elements), fields_(fields)
    {
    }

    /// @return the number of elements.
    std::size_t elements() const noexcept { return elements_; }
    /// @return the number of fields per element.
    std::size_t fields() const noexcept { return fields_; }
    /// Field @p field of element @p element, unchecked.
    /// @param element  the element, below elements().
    /// @param field    the field, below fields().
    /// @return the value, 0 to 255.
    int operator()(std::size_t element, std::size_t field) const noexcept
    {
        return values_[element * fields_ + field];
    }
    /// The same, checked.
    /// @param element  the element.
    /// @param field    the field.
    /// @return the value.
    /// @throws std::out_of_range (the standard one: an index the caller
    ///         computed, as std::vector::at) when there is no such element
    ///         or field.
    int at(std::size_t element, std::size_t field) const
    {
        if (element >= elements_ || field >= fields_)
            throw std::out_of_range("kovix::bitfield_values::at: no such element or field");
        return (*this)(element, field);
    }
    /// All values, element by element: the C function's layout.
    /// @return the values.
    const std::vector<int> &values() const noexcept { return values_; }

private:
    std::vector<int> values_;
    std::size_t elements_ = 0;
    std::size_t fields_ = 0;
};

namespace detail {

inline bitfield_values bitfields(const site &at, hid_t dset, hid_t space, const bitfield *fields, std::size_t n)
{
    if (n > static_cast<std::size_t>(INT_MAX)) too_large(at.operation);
    std::vector<unsigned> offsets(n + 1), lengths(n + 1);
    for (std::size_t j = 0; j < n; ++j) {
        offsets[j] = fields[j].offset;
        lengths[j] = fields[j].length;
    }
    // The elements the C function reads: none for an empty selection, else
    // every selected one.
    hssize_t selected = 0;
    {
        silence quiet;
        H5S_sel_type kind = H5Sget_select_type(space);
        if (kind == H5S_SEL_POINTS || kind == H5S_SEL_HYPERSLABS || kind == H5S_SEL_ALL)
            selected = H5Sget_select_npoints(space);
    }
    std::size_t m = selected > 0 ? static_cast<std::size_t>(selected) : 0;
    std::vector<int> values = buffer<int>(checked_mul(m, n, at.operation));
    invoke(at, "QVADread_bitfield_value", [&] {
        return QVADread_bitfield_value(dset, static_cast<int>(n), offsets.data(), lengths.data(), space,
                                       values.data());
    });
    return bitfield_values(std::move(values), m, n);
}

}  // namespace detail

/// Splits each one-byte element that @p space (a dataspace of @p dset)
/// selects into @p fields.
/// @param dset    an open dataset of one-byte elements.
/// @param space   a dataspace of @p dset with the selection to read.
/// @param fields  the fields of each element.
/// @return the values.
/// @throws kovix::error when QVADread_bitfield_value fails.
[[nodiscard]] inline bitfield_values bitfields(hid_t dset, hid_t space, const std::vector<bitfield> &fields)
{
    return detail::bitfields({"kovix::bitfields"}, dset, space, fields.data(), fields.size());
}

/// The fields of every element of @p dset.
/// @param dset    an open dataset of one-byte elements.
/// @param fields  the fields of each element.
/// @return the values, in row-major order of the dataset.
[[nodiscard]] inline bitfield_values bitfields(hid_t dset, const std::vector<bitfield> &fields)
{
    detail::site at{"kovix::bitfields"};
    detail::silence quiet;
    handle space(H5Dget_space(dset));
    if (!space) detail::hdf5_failed(at, "H5Dget_space");
    return detail::bitfields(at, dset, space, fields.data(), fields.size());
}

/// The fields of the elements of block @p b of @p dset.
/// @param dset    an open dataset of one-byte elements.
/// @param b       the block, of the dataset's rank.
/// @param fields  the fields of each element.
/// @return the values, in row-major order of the block.
/// @throws kovix::invalid_argument for a block of another rank.
[[nodiscard]] inline bitfield_values bitfields(hid_t dset, const block &b, const std::vector<bitfield> &fields)
{
    detail::site at{"kovix::bitfields"};
    detail::check_block(b, -1, "the dataset", at.operation);
    handle space;
    {
        detail::silence quiet;
        space.reset(H5Dget_space(dset));
        if (!space) detail::hdf5_failed(at, "H5Dget_space");
    }
    detail::check_block(b, H5Sget_simple_extent_ndims(space), "the dataset", at.operation);
    std::vector<hsize_t> count = b.shape();
    if (!count.empty()) {
        detail::silence quiet;
        if (H5Sselect_hyperslab(space, H5S_SELECT_SET, b.start.data(), nullptr, count.data(), nullptr) < 0)
            detail::hdf5_failed(at, "H5Sselect_hyperslab");
    }
    return detail::bitfields(at, dset, space, fields.data(), fields.size());
}

/// The fields of the elements of the region of @p ref.
/// @param loc     the file of the reference, or any object in it.
/// @param ref     a reference to a region of a dataset of one-byte elements.
/// @param fields  the fields of each element.
/// @return the values, in the order of the region's selection.
/// @throws kovix::error when the reference cannot be opened.
[[nodiscard]] inline bitfield_values bitfields(hid_t loc, const region_ref &ref, const std::vector<bitfield> &fields)
{
    detail::site at{"kovix::bitfields"};
    handle dset, space;
    {
        detail::silence quiet;
        dset.reset(H5Rdereference1(loc, H5R_DATASET_REGION, ref.get()));
        if (!dset) detail::hdf5_failed(at, "H5Rdereference1");
        space.reset(H5Rget_region(dset, H5R_DATASET_REGION, ref.get()));
        if (!space) detail::hdf5_failed(at, "H5Rget_region");
    }
    return detail::bitfields(at, dset, space, fields.data(), fields.size());
}

#if KOVIX_HAS_SPAN
/// Splits the elements that @p space selects into @p fields (C++20).
/// @param dset    an open dataset of one-byte elements.
/// @param space   a dataspace of @p dset with the selection to read.
/// @param fields  the fields of each element.
/// @return the values.
[[nodiscard]] inline bitfield_values bitfields(hid_t dset, hid_t space, std::span<const bitfield> fields)
{
    return detail::bitfields({"kovix::bitfields"}, dset, space, fields.data(), fields.size());
}
#endif

}  // namespace kovix

#endif  // KOVIX_BITFIELDS_HPP
