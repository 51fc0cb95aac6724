// kovix/handle.hpp: an owned HDF5 identifier, and opening a file.
#ifndef KOVIX_HANDLE_HPP
#define KOVIX_HANDLE_HPP

#include <kovix/error.hpp>

#include <string>
#include <string_view>

namespace kovix {

/// An owned HDF5 identifier of any kind, closed once (with H5Idec_ref) when
/// the handle goes away or is reset. Movable, not copyable. An lvalue
/// handle converts to hid_t, so it can be passed to HDF5 and kovix directly;
/// a temporary does not, since the identifier would be closed before it is
/// used: `hid_t t = kovix::describe(f, r).type;` does not compile (keep the
/// handle, or take the identifier with release()). Handles have no
/// arithmetic and no comparison (`h + 1`, `h == g` do not compile): compare
/// get() values when that is meant. Never give it a predefined identifier
/// such as H5T_NATIVE_INT.
class handle {
public:
    handle() noexcept = default;
    /// Takes ownership of @p id (the handle closes it).
    /// @param id  an identifier that the caller owns and gives up.
    explicit handle(hid_t id) noexcept : id_(id) {}
    ~handle() { reset(); }
    handle(handle &&other) noexcept : id_(other.release()) {}
    handle &operator=(handle &&other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;

    /// A handle of its own on an identifier that stays the caller's (a
    /// borrowed one): the identifier's reference count goes up by one, and
    /// the handle gives that one back.
    /// @param id  a valid identifier; the caller keeps its own reference.
    /// @return the handle.
    [[nodiscard]] static handle share(hid_t id)
    {
        detail::silence quiet;
        if (id <= 0 || H5Iinc_ref(id) < 0)
            throw invalid_argument("kovix::handle::share", "not a valid identifier");
        return handle(id);
    }

    /// The identifier held, H5I_INVALID_HID when none.
    hid_t get() const noexcept { return id_; }
    operator hid_t() const &noexcept { return id_; }
    operator hid_t() const && = delete;
    /// Whether the handle holds an identifier (its value is positive).
    explicit operator bool() const noexcept { return id_ > 0; }

    /// Gives the identifier up without closing it.
    /// @return the identifier, now the caller's to close.
    [[nodiscard]] hid_t release() noexcept
    {
        hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }

    /// Closes the identifier held (silently: a destructor cannot report) and
    /// takes @p id instead.
    /// @param id  the identifier to own next, or none.
    void reset(hid_t id = H5I_INVALID_HID) noexcept
    {
        if (id_ > 0) {
            detail::silence quiet;
            H5Idec_ref(id_);
        }
        id_ = id;
    }

    /// Closes the identifier now and reports a failure (for a file, the
    /// close flushes it). The handle is empty afterwards either way; an
    /// empty handle closes nothing.
    void close()
    {
        hid_t id = release();
        if (id <= 0) return;
        detail::silence quiet;
        if (H5Idec_ref(id) < 0) detail::hdf5_failed({"kovix::handle::close"}, "H5Idec_ref");
    }

    friend void operator==(const handle &, const handle &) = delete;
    friend void operator!=(const handle &, const handle &) = delete;

#define KOVIX_HANDLE_NO_OPERATOR(op)                                   \
    template <class T>                                                 \
    friend void operator op(const handle &, const T &) = delete;       \
    template <class T>                                                 \
    friend void operator op(const T &, const handle &) = delete;
    KOVIX_HANDLE_NO_OPERATOR(+)
    KOVIX_HANDLE_NO_OPERATOR(-)
    KOVIX_HANDLE_NO_OPERATOR(*)
    KOVIX_HANDLE_NO_OPERATOR(/)
    KOVIX_HANDLE_NO_OPERATOR(%)
    KOVIX_HANDLE_NO_OPERATOR(&)
    KOVIX_HANDLE_NO_OPERATOR(|)
    KOVIX_HANDLE_NO_OPERATOR(^)
    KOVIX_HANDLE_NO_OPERATOR(<<)
    KOVIX_HANDLE_NO_OPERATOR(>>)
    KOVIX_HANDLE_NO_OPERATOR(==)
    KOVIX_HANDLE_NO_OPERATOR(!=)
    KOVIX_HANDLE_NO_OPERATOR(<)
    KOVIX_HANDLE_NO_OPERATOR(>)
    KOVIX_HANDLE_NO_OPERATOR(<=)
    KOVIX_HANDLE_NO_OPERATOR(>=)
#undef KOVIX_HANDLE_NO_OPERATOR

private:
    hid_t id_ = H5I_INVALID_HID;
};

/// Opens an existing HDF5 file.
/// @param name   the file's name.
/// @param flags  H5F_ACC_RDONLY or H5F_ACC_RDWR.
/// @param fapl   a file-access property list.
/// @return the open file.
/// @throws kovix::error (function() "H5Fopen", with HDF5's records) when
///         the file cannot be opened.
[[nodiscard]] inline handle open_file(std::string_view name, unsigned flags = H5F_ACC_RDONLY,
                                      hid_t fapl = H5P_DEFAULT)
{
    std::string n(name);
    detail::silence quiet;
    hid_t id = H5Fopen(n.c_str(), flags, fapl);
    if (id < 0) detail::hdf5_failed({"kovix::open_file", n}, "H5Fopen");
    return handle(id);
}

}  // namespace kovix

#endif  // KOVIX_HANDLE_HPP
