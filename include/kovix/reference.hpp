// SPDX-License-Identifier: BSD-3-Clause
// kovix/reference.hpp: HDF5's references of 1.12 and later (H5R_ref_t) as
// a value type.
#ifndef KOVIX_REFERENCE_HPP
#define KOVIX_REFERENCE_HPP

#include <kovix/bits/target_access.hpp>
#include <kovix/detail.hpp>
#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

/// 1 when the installed HDF5 has H5R_ref_t (1.12 and later), and with it
/// kovix::reference and the operations on it.
#if H5_VERSION_GE(1, 12, 0)
#define KOVIX_HAS_NEW_REFERENCES 1
#else
#define KOVIX_HAS_NEW_REFERENCES 0
#endif

#if KOVIX_HAS_NEW_REFERENCES

namespace kovix {

/// A reference of HDF5 1.12 and later (H5R_ref_t, stored as H5T_STD_REF)
/// to an object (H5R_OBJECT2), a region of a dataset (H5R_DATASET_REGION2)
/// or an attribute (H5R_ATTR), as a value: copyable (each copy made with
/// H5Rcopy), movable (the source is left empty), destroyed once with
/// H5Rdestroy, comparable, hashable, storable in any container.
///
/// HDF5 allocates inside such a reference and keeps its file open while it
/// lives, so the bytes of two references to one place differ, and a byte
/// copy may never be destroyed as well as its original. Equality therefore
/// compares what the reference designates: its kind, the file named in it,
/// its object, and its region (the set of elements selected, however they
/// were split into blocks) or attribute name. HDF5's own H5Requal ignores
/// the region: a 3x4 and a 3x5 block of one dataset are equal to it.
///
/// A reference read from a file or made in it remembers that file (file()):
/// the operations of this interface pass it on as the C functions' loc_id,
/// which for a reference into another file is where the target is looked
/// for first. It holds an identifier of that file of its own, so the file
/// stays open while the reference lives (as HDF5 keeps the target's file
/// open for it anyway). The default value (all bytes 0, as HDF5 reads a null
/// reference) is empty: it designates nothing, has kind() H5R_BADTYPE and
/// equals only other empty references.
class reference {
public:
    reference() noexcept = default;

    /// Takes over a reference that the caller made or read and will not
    /// destroy itself (this object destroys it).
    /// @param raw   the reference; all bytes 0 for an empty one.
    /// @param file  the file (or an object of it) that @p raw was read from
    ///              or made in, or H5I_INVALID_HID when not known.
    /// @return the reference.
    [[nodiscard]] static reference adopt(const H5R_ref_t &raw, hid_t file = H5I_INVALID_HID)
    {
        reference r;
        r.file_ = file_of(file);
        std::memcpy(&r.raw_, &raw, sizeof raw);
        return r;
    }

    /// A copy (H5Rcopy) of a reference that stays the caller's.
    /// @param raw   the reference.
    /// @param file  as for adopt().
    /// @return the reference.
    /// @throws kovix::error when H5Rcopy fails.
    [[nodiscard]] static reference copy_of(const H5R_ref_t &raw, hid_t file = H5I_INVALID_HID)
    {
        reference r;
        r.file_ = file_of(file);
        r.copy_from(&raw);
        return r;
    }

    /// A reference to the object at @p path (H5Rcreate_object).
    /// @param loc   the file or group in which the path is resolved.
    /// @param path  the object.
    /// @return the reference, which remembers @p loc's file.
    /// @throws kovix::error when HDF5 fails.
    [[nodiscard]] static reference to_object(hid_t loc, std::string_view path)
    {
        std::string p(path);
        detail::site at{"kovix::reference::to_object", p};
        return made(at, loc, "H5Rcreate_object",
                    [&](H5R_ref_t *out) { return H5Rcreate_object(loc, p.c_str(), H5P_DEFAULT, out); });
    }

    /// A reference to block @p b of the dataset at @p path
    /// (H5Rcreate_region), selected as one block.
    /// @param loc   the file or group in which the path is resolved.
    /// @param path  the dataset.
    /// @param b     the block, of the dataset's rank.
    /// @return the reference, which remembers @p loc's file.
    /// @throws kovix::invalid_argument for a block that is none or not of
    ///         the dataset's rank; kovix::error when HDF5 fails.
    [[nodiscard]] static reference to_region(hid_t loc, std::string_view path, const block &b)
    {
        std::string p(path);
        detail::site at{"kovix::reference::to_region", p};
        std::vector<hsize_t> count(b.rank(), 1), extent = b.shape();
        detail::silence quiet;
        handle dset(H5Dopen2(loc, p.c_str(), H5P_DEFAULT));
        if (!dset) detail::hdf5_failed(at, "H5Dopen2");
        handle space(H5Dget_space(dset));
        if (!space) detail::hdf5_failed(at, "H5Dget_space");
        detail::check_block(b, H5Sget_simple_extent_ndims(space), p, at.operation);
        if (b.rank() > 0 &&
            H5Sselect_hyperslab(space, H5S_SELECT_SET, b.start.data(), nullptr, count.data(), extent.data()) < 0)
            detail::hdf5_failed(at, "H5Sselect_hyperslab");
        return made(at, loc, "H5Rcreate_region", [&](H5R_ref_t *out) {
            return H5Rcreate_region(loc, p.c_str(), space, H5P_DEFAULT, out);
        });
    }

    /// A reference to the attribute @p name of the object at @p path
    /// (H5Rcreate_attr).
    /// @param loc   the file or group in which the path is resolved.
    /// @param path  the object.
    /// @param name  the attribute.
    /// @return the reference, which remembers @p loc's file.
    /// @throws kovix::error when HDF5 fails.
    [[nodiscard]] static reference to_attribute(hid_t loc, std::string_view path, std::string_view name)
    {
        std::string p(path), n(name);
        detail::site at{"kovix::reference::to_attribute", p};
        return made(at, loc, "H5Rcreate_attr", [&](H5R_ref_t *out) {
            return H5Rcreate_attr(loc, p.c_str(), n.c_str(), H5P_DEFAULT, out);
        });
    }

    reference(const reference &other) : file_(file_of(other.file_)) { copy_from(&other.raw_); }
    reference(reference &&other) noexcept : file_(std::exchange(other.file_, H5I_INVALID_HID))
    {
        std::memcpy(&raw_, &other.raw_, sizeof raw_);
        std::memset(&other.raw_, 0, sizeof other.raw_);
    }
    reference &operator=(const reference &other)
    {
        if (this != &other) {
            reference copy(other);
            swap(copy);
        }
        return *this;
    }
    reference &operator=(reference &&other) noexcept
    {
        if (this != &other) {
            reference gone(std::move(*this));
            swap(other);
        }
        return *this;
    }
    ~reference() { clear(); }

    /// Exchanges two references without any HDF5 call.
    /// @param other  the other reference.
    void swap(reference &other) noexcept
    {
        H5R_ref_t raw;
        std::memcpy(&raw, &raw_, sizeof raw);
        std::memcpy(&raw_, &other.raw_, sizeof raw);
        std::memcpy(&other.raw_, &raw, sizeof raw);
        std::swap(file_, other.file_);
    }
    friend void swap(reference &a, reference &b) noexcept { a.swap(b); }

    /// The reference as the C API takes it (still this object's).
    /// @return a pointer to the H5R_ref_t.
    const H5R_ref_t *get() const noexcept { return &raw_; }

    /// The file that the reference was read from or made in, as the
    /// operations pass it on to the C functions; H5I_INVALID_HID when not
    /// known. The identifier stays this object's.
    /// @return the file's identifier.
    hid_t file() const noexcept { return file_; }

    /// The kind of the reference.
    /// @return H5R_OBJECT2, H5R_DATASET_REGION2 or H5R_ATTR; H5R_BADTYPE
    ///         for an empty reference.
    H5R_type_t kind() const noexcept
    {
        detail::silence quiet;
        H5R_type_t t = H5Rget_type(&raw_);
        return t == H5R_OBJECT2 || t == H5R_DATASET_REGION2 || t == H5R_ATTR ? t : H5R_BADTYPE;
    }

    /// Whether the reference designates nothing.
    /// @return true for an empty (null) reference.
    bool empty() const noexcept { return kind() == H5R_BADTYPE; }
    /// Whether the reference designates something.
    explicit operator bool() const noexcept { return !empty(); }

    /// The name of the file of the target, as stored in the reference
    /// (H5Rget_file_name).
    /// @return the file name.
    /// @throws kovix::error when HDF5 fails (for an empty reference).
    [[nodiscard]] std::string file_name() const
    {
        return text({"kovix::reference::file_name"}, "H5Rget_file_name",
                    [&](char *buf, std::size_t size) { return H5Rget_file_name(&raw_, buf, size); });
    }

    /// The path of the target object in its file (H5Rget_obj_name; the
    /// dataset of a region, the object of an attribute). HDF5 opens the
    /// target's file for it when that file is not open, as the C functions
    /// reopen it.
    /// @return the absolute path.
    /// @throws kovix::error when HDF5 fails or the C functions refuse the
    ///         reference.
    [[nodiscard]] std::string object_path() const
    {
        detail::site at{"kovix::reference::object_path"};
        detail::target_access access(at, file_, &raw_);
        return text(at, "H5Rget_obj_name", [&](char *buf, std::size_t size) {
            return H5Rget_obj_name(const_cast<H5R_ref_t *>(&raw_), access.get(), buf, size);
        });
    }

    /// The name of the attribute of an H5R_ATTR reference (H5Rget_attr_name).
    /// @return the attribute's name.
    /// @throws kovix::error for another kind.
    [[nodiscard]] std::string attribute_name() const
    {
        return text({"kovix::reference::attribute_name"}, "H5Rget_attr_name",
                    [&](char *buf, std::size_t size) { return H5Rget_attr_name(&raw_, buf, size); });
    }

    friend bool operator==(const reference &a, const reference &b) noexcept
    {
        if (&a == &b) return true;
        H5R_type_t kind = a.kind();
        if (kind != b.kind()) return false;
        if (kind == H5R_BADTYPE) return true;
        detail::silence quiet;
        // Not H5Requal: besides ignoring the region, it finds a reference
        // into another file unequal to itself read back from a file (only
        // the one read back stores the file's name).
        if (a.quiet_text(H5Rget_file_name) != b.quiet_text(H5Rget_file_name) || !same_object(a, b)) return false;
        if (kind == H5R_ATTR) return a.quiet_text(H5Rget_attr_name) == b.quiet_text(H5Rget_attr_name);
        if (kind == H5R_DATASET_REGION2) return same_region(a, b);
        return true;
    }
    friend bool operator!=(const reference &a, const reference &b) noexcept { return !(a == b); }

    /// A hash consistent with ==: of the kind, the file name, the object's
    /// path (the one HDF5 finds for the object), the attribute's name, and the region's element count and
    /// bounding box.
    /// @return the hash.
    std::size_t hash() const noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        auto mix = [&h](const void *data, std::size_t n) {
            const unsigned char *b = static_cast<const unsigned char *>(data);
            for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        H5R_type_t k = kind();
        mix(&k, sizeof k);
        if (k == H5R_BADTYPE) return static_cast<std::size_t>(h);
        detail::silence quiet;
        for (const std::string &s : {quiet_text(H5Rget_file_name), quiet_object_path(),
                                     k == H5R_ATTR ? quiet_text(H5Rget_attr_name) : std::string()})
            mix(s.data(), s.size() + 1);
        if (k == H5R_DATASET_REGION2) {
            handle space(open_region(*this));
            hssize_t n = space ? H5Sget_select_npoints(space) : -1;
            mix(&n, sizeof n);
            hsize_t low[H5S_MAX_RANK] = {}, high[H5S_MAX_RANK] = {};
            int rank = space ? H5Sget_simple_extent_ndims(space) : 0;
            if (n > 0 && rank > 0 && H5Sget_select_bounds(space, low, high) >= 0) {
                mix(low, sizeof(hsize_t) * static_cast<std::size_t>(rank));
                mix(high, sizeof(hsize_t) * static_cast<std::size_t>(rank));
            }
        }
        return static_cast<std::size_t>(h);
    }

private:
    // A file identifier of this object's own for `loc` (an object of the
    // file, or the file): H5Iget_file_id hands out a new reference to it.
    static hid_t file_of(hid_t loc) noexcept
    {
        if (loc <= 0) return H5I_INVALID_HID;
        detail::silence quiet;
        return H5Iget_file_id(loc);
    }

    template <class F>
    static reference made(const detail::site &at, hid_t loc, const char *function, F &&create)
    {
        reference r;
        detail::silence quiet;
        if (create(&r.raw_) < 0) {
            std::memset(&r.raw_, 0, sizeof r.raw_);
            detail::hdf5_failed(at, function);
        }
        r.file_ = file_of(loc);
        return r;
    }

    void copy_from(const H5R_ref_t *src)
    {
        std::memset(&raw_, 0, sizeof raw_);
        // An empty reference has nothing to copy (H5Rcopy refuses it).
        detail::silence quiet;
        H5R_type_t t = H5Rget_type(src);
        if (t != H5R_OBJECT2 && t != H5R_DATASET_REGION2 && t != H5R_ATTR) return;
        if (H5Rcopy(src, &raw_) < 0) {
            std::memset(&raw_, 0, sizeof raw_);
            clear();
            detail::hdf5_failed({"kovix::reference"}, "H5Rcopy");
        }
    }

    void clear() noexcept
    {
        if (!empty() || file_ > 0) {
            detail::silence quiet;
            if (!empty()) H5Rdestroy(&raw_);
            if (file_ > 0) H5Idec_ref(file_);
        }
        std::memset(&raw_, 0, sizeof raw_);
        file_ = H5I_INVALID_HID;
    }

    // A name that HDF5 copies out. Some versions count the terminating
    // null in the length of a name read from a file: the text ends before
    // it.
    template <class F>
    static std::string name_of(F &&get)
    {
        std::string s = detail::text_of(get);
        s.resize(std::strlen(s.c_str()));
        return s;
    }

    template <class F>
    std::string text(const detail::site &at, const char *function, F &&get) const
    {
        detail::silence quiet;
        if (get(nullptr, 0) < 0) detail::hdf5_failed(at, function);
        return name_of(get);
    }

    // Texts for == and hash(), which cannot throw: empty when HDF5 fails.
    std::string quiet_text(ssize_t (*get)(const H5R_ref_t *, char *, std::size_t)) const noexcept
    {
        try {
            return name_of([&](char *buf, std::size_t size) { return get(&raw_, buf, size); });
        } catch (...) {
            return std::string();
        }
    }
    std::string quiet_object_path() const noexcept
    {
        detail::target_access access(file_, &raw_);
        if (!access.ok()) return std::string();
        try {
            return name_of([&](char *buf, std::size_t size) {
                return H5Rget_obj_name(const_cast<H5R_ref_t *>(&raw_), access.get(), buf, size);
            });
        } catch (...) {
            return std::string();
        }
    }

    // The region's dataspace. HDF5 takes the reference as modifiable
    // because it attaches the target's file to it, which H5Rdestroy undoes:
    // the reference still designates the same. Its target is reopened as
    // the C functions reopen it.
    static hid_t open_region(const reference &r) noexcept
    {
        detail::target_access access(r.file_, &r.raw_);
        return access.ok() ? H5Ropen_region(const_cast<H5R_ref_t *>(&r.raw_), access.get(), H5P_DEFAULT)
                           : H5I_INVALID_HID;
    }
    static hid_t open_object(const reference &r) noexcept
    {
        detail::target_access access(r.file_, &r.raw_);
        return access.ok() ? H5Ropen_object(const_cast<H5R_ref_t *>(&r.raw_), access.get(), H5P_DEFAULT)
                           : H5I_INVALID_HID;
    }

    // Whether two references of one file name designate one object (by
    // its token, which the reference holds but does not hand out).
    static bool same_object(const reference &a, const reference &b) noexcept
    {
        handle oa(open_object(a)), ob(open_object(b));
        H5O_info2_t ia, ib;
        int cmp = 1;
        return oa && ob && H5Oget_info3(oa, &ia, H5O_INFO_BASIC) >= 0 && H5Oget_info3(ob, &ib, H5O_INFO_BASIC) >= 0 &&
               H5Otoken_cmp(oa, &ia.token, &ib.token, &cmp) >= 0 && cmp == 0;
    }

    // Whether two region references of one dataset select the same
    // elements: the same count, the same bounding box and the same shape
    // within it (H5Sselect_shape_same, which looks through the split into
    // blocks).
    static bool same_region(const reference &a, const reference &b) noexcept
    {
        handle sa(open_region(a)), sb(open_region(b));
        if (!sa || !sb) return false;
        hssize_t na = H5Sget_select_npoints(sa), nb = H5Sget_select_npoints(sb);
        if (na < 0 || na != nb) return false;
        if (na == 0) return true;
        int rank = H5Sget_simple_extent_ndims(sa);
        if (rank < 0 || rank != H5Sget_simple_extent_ndims(sb)) return false;
        if (rank == 0) return true;  // the one element of a scalar dataset
        hsize_t la[H5S_MAX_RANK], ha[H5S_MAX_RANK], lb[H5S_MAX_RANK], hb[H5S_MAX_RANK];
        if (H5Sget_select_bounds(sa, la, ha) < 0 || H5Sget_select_bounds(sb, lb, hb) < 0) return false;
        std::size_t bytes = sizeof(hsize_t) * static_cast<std::size_t>(rank);
        if (std::memcmp(la, lb, bytes) != 0 || std::memcmp(ha, hb, bytes) != 0) return false;
        return H5Sselect_shape_same(sa, sb) > 0;
    }

    H5R_ref_t raw_{};
    hid_t file_ = H5I_INVALID_HID;
};

namespace detail {
// Byte copies of references for one C or HDF5 call that only reads them;
// never destroyed (each stays its reference's).
inline std::vector<H5R_ref_t> borrowed(const std::vector<reference> &refs)
{
    std::vector<H5R_ref_t> raw(refs.size() ? refs.size() : 1);
    for (std::size_t i = 0; i < refs.size(); ++i) std::memcpy(&raw[i], refs[i].get(), sizeof(H5R_ref_t));
    return raw;
}
}  // namespace detail

}  // namespace kovix

namespace std {
/// Hash of a reference, consistent with its ==.
template <>
struct hash<kovix::reference> {
    /// @param ref  the reference.
    /// @return its hash.
    std::size_t operator()(const kovix::reference &ref) const noexcept { return ref.hash(); }
};
}  // namespace std

#else  // HDF5 before 1.12

namespace kovix {
namespace detail {
template <class... A>
inline constexpr bool needs_new_references = false;

// Stops the build of whatever instantiates it, with the reason.
template <class... A>
constexpr void require_new_references()
{
    static_assert(needs_new_references<A...>,
                  "kovix::reference needs HDF5 1.12 or later (H5R_ref_t); this build uses an older HDF5");
}
}  // namespace detail

// Stands in for the reference type where the installed HDF5 has none, so
// that a program using it stops with the reason instead of an unknown name.
class reference {
public:
    template <class... A>
    explicit reference(A &&...)
    {
        detail::require_new_references<A...>();
    }
};
}  // namespace kovix

#endif  // KOVIX_HAS_NEW_REFERENCES

namespace kovix {
namespace detail {
// The reference types that an operation taking the type as a template
// argument (read_references<Ref>, create_region_references<Ref>) makes.
template <class Ref>
inline constexpr bool reference_kind_v = std::is_same_v<Ref, region_ref> || std::is_same_v<Ref, reference>;
}  // namespace detail
}  // namespace kovix

#endif  // KOVIX_REFERENCE_HPP
