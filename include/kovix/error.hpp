// kovix/error.hpp: what the C++ interface throws, and how the records of a
// failed C call reach the exception.
#ifndef KOVIX_ERROR_HPP
#define KOVIX_ERROR_HPP

#if !defined(__cpp_exceptions)
#error "kovix.hpp reports every failure with an exception and cannot be built with exceptions turned off (-fno-exceptions); use the C API of kovix.h instead"
#endif

#include <kovix.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovix {

/// One record of an HDF5 error stack, as H5Ewalk2 gives it.
struct record {
    std::string error_class;  ///< class name: "H5HL" for kovix's records, "HDF5" for HDF5's
    std::string library;      ///< "HDF5:HL" for kovix's records, "HDF5" for HDF5's
    std::string version;      ///< "1.8.14" for kovix's records, HDF5's version for HDF5's
    std::string file;         ///< source file that pushed the record
    unsigned line = 0;        ///< line of the push
    std::string function;     ///< function that pushed it, e.g. "QVABread_region"
    std::string message;      ///< the record's description
    std::string major;        ///< text of the major message
    std::string minor;        ///< text of the minor message, e.g. "Object not found"
    /// Which failed call of the C library the record came from, counted from
    /// 0 within one operation: a C function that calls another internally
    /// hands the inner call's stack first.
    std::size_t stack = 0;
};

/// The base of everything that the interface throws itself. It is not
/// derived from std::exception: each concrete exception is derived from
/// exactly one standard exception (std::runtime_error, std::invalid_argument,
/// std::length_error), so that `catch (const std::exception &)` and the
/// standard counterparts still catch them; a second std::exception base
/// would make that catch ambiguous, and it would miss them.
class exception {
public:
    virtual ~exception() = default;
    /// The explanation, as std::exception::what() gives it.
    virtual const char *what() const noexcept = 0;
    /// The C++ operation that threw, e.g. "kovix::read_block".
    const char *operation() const noexcept { return operation_; }

protected:
    explicit exception(const char *operation) noexcept : operation_(operation) {}
    exception(const exception &) = default;
    exception &operator=(const exception &) = default;

private:
    const char *operation_;
};

namespace detail {

// The library and version that kovix's error class was registered with
// (HDF5 lets no one read them back from the class).
inline constexpr char class_library[] = "HDF5:HL";
inline constexpr char class_version[] = "1.8.14";

inline bool is_library(const record &r) noexcept { return r.library == class_library; }

inline std::string described(const char *operation, std::string_view where)
{
    std::string text = operation;
    if (!where.empty()) {
        text += '(';
        text += where;
        text += ')';
    }
    return text;
}

}  // namespace detail

/// A C function of kovix (or an HDF5 call of the interface's own) failed.
/// Cheap to copy: the records are shared.
class error : public exception, public std::runtime_error {
public:
    /// @param operation  the C++ operation, a string with static storage.
    /// @param function   the C function that failed.
    /// @param records    the records of the failure, in the order described
    ///                   at records().
    /// @param where      the file and dataset path of the call, when it has
    ///                   them, for what().
    /// @param hint       a sentence appended to what(), or empty.
    error(const char *operation, std::string function, std::vector<record> records,
          std::string_view where = {}, std::string_view hint = {})
        : kovix::exception(operation),
          std::runtime_error(summary(operation, function, records, where, hint)),
          data_(std::make_shared<const data>(data{std::move(function), std::move(records)}))
    {
    }

    /// What happened: the operation, the file and path where the call has
    /// them, the C function, kovix's message and HDF5's innermost cause.
    const char *what() const noexcept override { return std::runtime_error::what(); }

    /// The C function that failed, e.g. "QVABmake_dataset".
    const std::string &function() const noexcept { return data_->function; }

    /// Every record of the failure: per failed C call (an inner call's
    /// first) the records of its stack from the last pushed (kovix's own) to
    /// the first (HDF5's innermost), the order in which H5Eprint2 prints
    /// them.
    const std::vector<record> &records() const noexcept { return data_->records; }

    /// The record that the failing function pushed itself; nullptr when
    /// there is none.
    const record *failure() const noexcept { return find_failure(data_->function, data_->records); }

    /// HDF5's innermost record: where HDF5 first detected the failure, in
    /// the first failed call; nullptr when HDF5 pushed none.
    const record *cause() const noexcept { return find_cause(data_->records); }

    /// Message of failure(), empty without it.
    std::string message() const { return failure() ? failure()->message : std::string(); }
    /// Minor-error text of failure(), empty without it.
    std::string minor() const { return failure() ? failure()->minor : std::string(); }

private:
    struct data {
        std::string function;
        std::vector<record> records;
    };

    static const record *find_failure(const std::string &function,
                                      const std::vector<record> &records) noexcept
    {
        const record *any = nullptr;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (!detail::is_library(*it)) continue;
            if (it->function == function) return &*it;
            if (!any) any = &*it;
        }
        return any;
    }

    static const record *find_cause(const std::vector<record> &records) noexcept
    {
        const record *best = nullptr;
        for (const record &r : records)
            if (!detail::is_library(r) && (!best || r.stack == best->stack)) best = &r;
        return best;
    }

    // "kovix::read_block(f.h5, /g1/data): QVADread_region: QVAD: Failed to
    //  open file (Can't open file); HDF5: H5FD_sec2_open(): unable to open file: ..."
    static std::string summary(const char *operation, const std::string &function,
                               const std::vector<record> &records, std::string_view where,
                               std::string_view hint)
    {
        std::string text = detail::described(operation, where) + ": " + function;
        const record *main = find_failure(function, records);
        if (main) {
            text += ": " + main->message + " (" + main->minor + ")";
            for (const record &r : records)
                if (detail::is_library(r) && &r != main)
                    text += "; after " + r.function + ": " + r.message + " (" + r.minor + ")";
        } else {
            text += " failed";
        }
        if (const record *c = find_cause(records)) text += "; HDF5: " + c->function + "(): " + c->message;
        if (!hint.empty()) {
            text += "; ";
            text += hint;
        }
        return text;
    }

    std::shared_ptr<const data> data_;
};

/// An argument that the interface refuses before any C function sees it: a
/// block whose rank differs from its dataset's, corners of different ranks,
/// a negative coordinate, lists of different lengths, regions of different
/// shapes for make_dataset(), a memory type of another size than T.
class invalid_argument : public exception, public std::invalid_argument {
public:
    /// @param operation  the C++ operation, a string with static storage.
    /// @param what       the reason, in words a user can act on.
    invalid_argument(const char *operation, const std::string &what)
        : kovix::exception(operation), std::invalid_argument(std::string(operation) + ": " + what)
    {
    }
    /// The operation and the reason.
    const char *what() const noexcept override { return std::invalid_argument::what(); }
};

/// A result that cannot be held in memory (its size does not fit in
/// std::size_t), or a caller's buffer too short for the result.
class length_error : public exception, public std::length_error {
public:
    /// @param operation  the C++ operation, a string with static storage.
    /// @param what       the reason.
    length_error(const char *operation, const std::string &what)
        : kovix::exception(operation), std::length_error(std::string(operation) + ": " + what)
    {
    }
    /// The operation and the reason.
    const char *what() const noexcept override { return std::length_error::what(); }
};

namespace detail {

inline std::atomic<bool> print_stack{false};

// No lock: the C functions may be called from any number of threads with a
// thread-safe HDF5, and so may the interface's own HDF5 calls. What the
// interface shares with the library is its error class, H5HL_ERR_CLS_g,
// which the library publishes with a release store when it registers or
// renews it; the records are compared with it through an acquire load, so a
// thread whose first failure is one of the interface's own HDF5 calls reads
// it safely while another thread's first C call registers it.
inline hid_t library_class() noexcept { return __atomic_load_n(&H5HL_ERR_CLS_g, __ATOMIC_ACQUIRE); }

template <class F>
std::string text_of(F &&get)
{
    char small[128];
    ssize_t n = get(small, sizeof small);
    if (n <= 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    get(&big[0], big.size());
    big.resize(static_cast<std::size_t>(n));
    return big;
}

inline std::string message_text(hid_t msg)
{
    return text_of([&](char *buf, std::size_t size) { return H5Eget_msg(msg, nullptr, buf, size); });
}

inline std::string hdf5_version()
{
    unsigned major = 0, minor = 0, release = 0;
    H5get_libversion(&major, &minor, &release);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
}

// What the handler collects during one operation.
struct collector {
    std::vector<record> records;
    std::size_t stacks = 0;
    bool print = false;
};

inline herr_t collect_record(unsigned, const H5E_error2_t *e, void *data) noexcept
{
    collector &c = *static_cast<collector *>(data);
    try {
        record r;
        r.error_class = text_of([&](char *buf, std::size_t size) { return H5Eget_class_name(e->cls_id, buf, size); });
        if (e->cls_id == library_class()) {
            r.library = class_library;
            r.version = class_version;
        } else if (e->cls_id == H5E_ERR_CLS) {
            r.library = "HDF5";
            r.version = hdf5_version();
        } else {
            r.library = r.error_class;
        }
        r.file = e->file_name ? e->file_name : "";
        r.line = e->line;
        r.function = e->func_name ? e->func_name : "";
        r.message = e->desc ? e->desc : "";
        r.major = message_text(e->maj_num);
        r.minor = message_text(e->min_num);
        r.stack = c.stacks;
        c.records.push_back(std::move(r));
    } catch (...) {
        return -1;  // out of memory: the records end here
    }
    return 0;
}

// The error handler of the C library while a C call of this interface runs.
inline void collect_stack(hid_t stack, void *data) noexcept
{
    collector &c = *static_cast<collector *>(data);
    if (c.print) H5Eprint2(stack, stderr);
    H5Ewalk2(stack, H5E_WALK_DOWNWARD, collect_record, &c);
    ++c.stacks;
}

// Sets the collecting handler on this thread for its lifetime and puts the
// previous handler back on every path.
class handler_scope {
public:
    explicit handler_scope(collector &c) noexcept
    {
        kovix_get_error_handler(&saved_, &saved_data_);
        kovix_set_error_handler(collect_stack, &c);
    }
    ~handler_scope() { kovix_set_error_handler(saved_, saved_data_); }
    handler_scope(const handler_scope &) = delete;
    handler_scope &operator=(const handler_scope &) = delete;

private:
    kovix_error_handler_t saved_ = nullptr;
    void *saved_data_ = nullptr;
};

// Where a call happens, for the message of its exception.
struct site {
    const char *operation;
    std::string_view where = {};
};

// Runs one call of a C function of kovix with the collecting handler set;
// throws kovix::error with the records when it fails.
template <class F>
void invoke(const site &at, const char *function, F &&call, std::string_view hint = {})
{
    collector c;
    c.print = print_stack.load(std::memory_order_relaxed);
    herr_t status;
    {
        handler_scope scope(c);
        status = std::forward<F>(call)();
    }
    if (status < 0) throw error(at.operation, function, std::move(c.records), at.where, hint);
}

// The records on the default stack of this thread, which is left empty.
inline std::vector<record> take_default_stack()
{
    collector c;
    hid_t stack = H5Eget_current_stack();
    if (stack >= 0) {
        H5Ewalk2(stack, H5E_WALK_DOWNWARD, collect_record, &c);
        H5Eclose_stack(stack);
    }
    return std::move(c.records);
}

// Automatic printing off for a scope, for the interface's own HDF5 calls.
// This thread's setting is saved and put back through the call that set it:
// H5Eget_auto2 fails (and prints through the v1 printer) when the caller set
// its printer with H5Eset_auto1, so a v1 setting is saved with H5Eget_auto1.
// The library's copy of this rule (src/auto_printing.h) is hidden inside it
// and not installed, out of a header-only layer's reach: hence this one.
class silence {
public:
    silence() noexcept
    {
        if (H5Eauto_is_v2(H5E_DEFAULT, &v2_) < 0) v2_ = 1;
#ifndef H5_NO_DEPRECATED_SYMBOLS
        if (!v2_)
            H5Eget_auto1(&func1_, &data_);
        else
#endif
            H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~silence()
    {
#ifndef H5_NO_DEPRECATED_SYMBOLS
        if (!v2_) {
            H5Eset_auto1(func1_, data_);
            return;
        }
#endif
        H5Eset_auto2(H5E_DEFAULT, func_, data_);
    }
    silence(const silence &) = delete;
    silence &operator=(const silence &) = delete;

private:
    unsigned v2_ = 1;
#ifndef H5_NO_DEPRECATED_SYMBOLS
    H5E_auto1_t func1_ = nullptr;
#endif
    H5E_auto2_t func_ = nullptr;
    void *data_ = nullptr;
};

// Throws kovix::error for an HDF5 call of the interface's own that failed,
// with the records HDF5 left on the default stack.
[[noreturn]] inline void hdf5_failed(const site &at, const char *function)
{
    throw error(at.operation, function, take_default_stack(), at.where);
}

}  // namespace detail

/// Whether a failing C call also prints its error stack to standard error
/// (with H5Eprint2, exactly as the C function prints it when called
/// directly). Off by default: the exception carries the records. Process
/// wide.
/// @param on  the new setting.
/// @return the previous setting.
inline bool set_error_printing(bool on) noexcept { return detail::print_stack.exchange(on); }

/// The setting of set_error_printing().
/// @return whether failing calls print their stack.
inline bool error_printing() noexcept { return detail::print_stack.load(); }

}  // namespace kovix

#endif  // KOVIX_ERROR_HPP
