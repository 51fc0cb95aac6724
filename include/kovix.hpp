// kovix.hpp: a C++ interface over the C API of kovix.h.
//
// Header-only, C++17; with C++20 the functions that take or fill a sequence
// also take a std::span. Every operation calls the exported C function of
// kovix.h and keeps its semantics; what changes is how arguments and results
// travel:
//
// - results are returned as values (std::vector, std::string, structs)
//   instead of being written through pointers;
// - identifiers that an operation hands to the caller are owned by
//   kovix::handle, which closes them once;
// - a region reference is the value type kovix::region_ref;
// - a failing C function throws kovix::error, which carries the function's
//   name and the records of the failure (message, minor error, file, line).
//
// Exceptions:
//   kovix::error            the C function returned -1.
//   std::invalid_argument   arguments the C function cannot take safely, found
//                           before it is called: a block whose rank differs
//                           from its dataset's (the C function would read
//                           corners past the end of the list), a missing
//                           destination block for an existing destination,
//                           lists of different lengths.
//   std::length_error       a result that cannot be held in memory, or a
//                           caller's span too short for the result.
//   std::bad_alloc          memory for a result could not be allocated.
//
// Standard error. The C functions print the error stack of a failure to the
// C stream `stderr`. Around each C call this header points `stderr` at a
// memory stream, reads the records from what was printed, and puts `stderr`
// back; the records end up in the kovix::error. By default the stack is not
// printed any more (the exception carries it); set_error_printing(true)
// prints it to the real standard error as the C path does. Anything else
// written to `stderr` during a call is passed on unchanged. With a C library
// other than glibc (where `stderr` need not be assignable) or when the
// memory stream cannot be opened, the C function prints as usual and the
// kovix::error carries the function's name without records.
//
// Like the C functions, this interface is not thread-safe: call it from one
// thread at a time (the redirection of `stderr` is process-wide).
#ifndef KOVIX_HPP
#define KOVIX_HPP

#include <kovix.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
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

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// One record of a printed HDF5 error stack.
struct record {
    std::string library;  // "HDF5:HL" for kovix's own records, "HDF5" for HDF5's
    std::string version;  // "1.8.14" for kovix's own records
    std::string file;     // source file that pushed the record
    unsigned line = 0;
    std::string function;  // the function that pushed it, e.g. "QVABread_region"
    std::string message;
    std::string major;  // text of the major message
    std::string minor;  // text of the minor message, e.g. "Object not found"
    // Which printed stack the record came from, counted from 0. A function
    // that calls another C function of kovix internally prints the inner
    // call's stack first.
    std::size_t stack = 0;
};

// A C function of kovix failed. Cheap to copy: the records are shared.
class error : public std::runtime_error {
public:
    error(std::string function, std::vector<record> records)
        : std::runtime_error(summary(function, records)),
          data_(std::make_shared<const data>(data{std::move(function), std::move(records)}))
    {
    }

    // The C function that failed, e.g. "QVABmake_dataset".
    const std::string &function() const noexcept { return data_->function; }

    // Every record printed during the call, in print order: HDF5's own
    // records as well as kovix's, an inner call's stack before the outer one.
    const std::vector<record> &records() const noexcept { return data_->records; }

    // The record that the failing function pushed itself; nullptr when no
    // record could be captured.
    const record *failure() const noexcept { return find_failure(data_->function, data_->records); }

    // Message and minor-error text of failure(), empty without it.
    std::string message() const { return failure() ? failure()->message : std::string(); }
    std::string minor() const { return failure() ? failure()->minor : std::string(); }

private:
    struct data {
        std::string function;
        std::vector<record> records;
    };

    static bool is_library(const record &r) noexcept { return r.library == "HDF5:HL"; }

    static const record *find_failure(const std::string &function,
                                      const std::vector<record> &records) noexcept
    {
        const record *any = nullptr;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (!is_library(*it)) continue;
            if (it->function == function) return &*it;
            if (!any) any = &*it;
        }
        return any;
    }

    // "QVABmake_dataset: QVAB: Failed in internal QVABread_region (No error);
    //  after QVABread_region: QVAB: Unable to retrieve elements (Read failed)"
    static std::string summary(const std::string &function, const std::vector<record> &records)
    {
        const record *main = find_failure(function, records);
        if (!main) return function + " failed";
        std::string text = function + ": " + main->message + " (" + main->minor + ")";
        for (const record &r : records)
            if (is_library(r) && &r != main)
                text += "; after " + r.function + ": " + r.message + " (" + r.minor + ")";
        return text;
    }

    std::shared_ptr<const data> data_;
};

namespace detail {
inline std::atomic<bool> print_stack{false};
}  // namespace detail

// Whether a failing call also prints its error stack to the real standard
// error, as the C function does when called directly. Off by default.
// Returns the previous setting.
inline bool set_error_printing(bool on) noexcept { return detail::print_stack.exchange(on); }
inline bool error_printing() noexcept { return detail::print_stack.load(); }

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

// An owned HDF5 identifier, closed once (with H5Idec_ref, which closes any
// kind of identifier) when the handle goes away or is reset. Movable, not
// copyable. Converts to hid_t, so it can be passed to HDF5 and to kovix
// directly. Never give it a predefined identifier such as H5T_NATIVE_INT.
class handle {
public:
    handle() noexcept = default;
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

    hid_t get() const noexcept { return id_; }
    operator hid_t() const noexcept { return id_; }
    // Whether the handle holds an identifier (the value is positive).
    explicit operator bool() const noexcept { return id_ > 0; }

    // Gives the identifier up without closing it.
    hid_t release() noexcept
    {
        hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }
    // Closes the identifier held (silently: a destructor cannot report) and
    // takes `id` instead.
    void reset(hid_t id = H5I_INVALID_HID) noexcept
    {
        if (id_ > 0) {
            H5E_BEGIN_TRY { H5Idec_ref(id_); }
            H5E_END_TRY;
        }
        id_ = id;
    }

private:
    hid_t id_ = H5I_INVALID_HID;
};

// A dataset-region reference (12 bytes) as a value: copyable, comparable,
// ordered byte by byte, hashable, storable in any container. A vector of
// region_ref is laid out like an array of hdset_reg_ref_t. The default value
// (all bytes 0) refers to nothing.
class region_ref {
public:
    region_ref() noexcept = default;
    explicit region_ref(const hdset_reg_ref_t &raw) noexcept { std::memcpy(&raw_, &raw, sizeof raw_); }

    // The reference as the C API takes it, and as it fills it.
    const hdset_reg_ref_t *get() const noexcept { return &raw_; }
    hdset_reg_ref_t *out() noexcept { return &raw_; }

    // Up to HDF5 1.10 the C type is an array of bytes, from 1.12 on a struct
    // holding them: both are read through their address.
    const unsigned char *bytes() const noexcept { return reinterpret_cast<const unsigned char *>(&raw_); }
    static constexpr std::size_t size() noexcept { return sizeof(hdset_reg_ref_t); }

    friend bool operator==(const region_ref &a, const region_ref &b) noexcept
    {
        return std::memcmp(a.bytes(), b.bytes(), sizeof a.raw_) == 0;
    }
    friend bool operator!=(const region_ref &a, const region_ref &b) noexcept { return !(a == b); }
    friend bool operator<(const region_ref &a, const region_ref &b) noexcept
    {
        return std::memcmp(a.bytes(), b.bytes(), sizeof a.raw_) < 0;
    }
    friend bool operator>(const region_ref &a, const region_ref &b) noexcept { return b < a; }
    friend bool operator<=(const region_ref &a, const region_ref &b) noexcept { return !(b < a); }
    friend bool operator>=(const region_ref &a, const region_ref &b) noexcept { return !(a < b); }

private:
    hdset_reg_ref_t raw_{};
};
static_assert(sizeof(region_ref) == sizeof(hdset_reg_ref_t) && alignof(region_ref) == 1,
              "region_ref must have the layout of hdset_reg_ref_t");
static_assert(std::is_standard_layout_v<region_ref> && std::is_trivially_copyable_v<region_ref>,
              "region_ref must have the layout of hdset_reg_ref_t");

// A hyperslab block by its two inclusive corners, slowest dimension first,
// 0-based: {{1, 2}, {2, 4}} is rows 1 to 2, columns 2 to 4.
struct block {
    std::vector<hsize_t> start;
    std::vector<hsize_t> end;

    std::size_t rank() const noexcept { return start.size(); }
    friend bool operator==(const block &a, const block &b) { return a.start == b.start && a.end == b.end; }
    friend bool operator!=(const block &a, const block &b) { return !(a == b); }
};

// A block of the dataset at `path`: {"/grid", {1, 2}, {2, 4}}.
struct path_block {
    std::string path;
    std::vector<hsize_t> start;
    std::vector<hsize_t> end;
};

// Where a region reference points (describe()).
struct region_info {
    std::string path;                         // the dataset's path in its file
    int rank = 0;                             // the dataset's rank
    H5S_sel_type selection = H5S_SEL_ERROR;   // H5S_SEL_HYPERSLABS or H5S_SEL_POINTS
    std::size_t count = 0;                    // number of blocks, or of points
    block first;                              // the first block; a point is a block
                                              // whose two corners are equal
    handle type;                              // the dataset's datatype
};

// The direction in which make_dataset() stacks the regions.
enum class stacking {
    c,        // along the first dimension (QVABmake_dataset)
    fortran,  // along the last dimension (QVABmake_dataset_FORTRAN)
};

// One bit field of a byte: `length` bits from bit `offset` (0 = least
// significant), both taken modulo 32 as the C function does.
struct bitfield {
    unsigned offset = 0;
    unsigned length = 0;
};

// The values of bitfields(): field j of element i is (i, j).
class bitfield_values {
public:
    bitfield_values() = default;
    bitfield_values(std::vector<int> values, std::size_t elements, std::size_t fields)
        : values_(std::move(values)), elements_(elements), fields_(fields)
    {
    }

    std::size_t elements() const noexcept { return elements_; }
    std::size_t fields() const noexcept { return fields_; }
    int operator()(std::size_t element, std::size_t field) const noexcept
    {
        return values_[element * fields_ + field];
    }
    int at(std::size_t element, std::size_t field) const
    {
        if (element >= elements_ || field >= fields_)
            throw std::out_of_range("kovix::bitfield_values::at: no such element or field");
        return (*this)(element, field);
    }
    // All values, element by element: the C function's layout.
    const std::vector<int> &values() const noexcept { return values_; }

private:
    std::vector<int> values_;
    std::size_t elements_ = 0;
    std::size_t fields_ = 0;
};

// The native HDF5 memory type of a C++ arithmetic type.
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

// ---------------------------------------------------------------------------
// Machinery
// ---------------------------------------------------------------------------
namespace detail {

// Points the C stream `stderr` at a memory stream from construction until
// finish(), so that what a C function prints there can be read back.
class stderr_capture {
public:
    stderr_capture() noexcept
    {
#if defined(__GLIBC__)
        std::fflush(stderr);
        stream_ = open_memstream(&text_, &size_);
        if (stream_) {
            saved_ = stderr;
            stderr = stream_;
        }
#endif
    }
    ~stderr_capture()
    {
        stop();
        std::free(text_);
    }
    stderr_capture(const stderr_capture &) = delete;
    stderr_capture &operator=(const stderr_capture &) = delete;

    // Puts `stderr` back and returns what was printed.
    std::string finish()
    {
        stop();
        std::unique_ptr<char, void (*)(void *)> text(text_, std::free);
        text_ = nullptr;
        return text ? std::string(text.get(), size_) : std::string();
    }

private:
    void stop() noexcept
    {
        if (!stream_) return;
        stderr = saved_;
        std::fclose(stream_);  // makes text_ and size_ final
        stream_ = nullptr;
    }

    std::FILE *stream_ = nullptr;
    std::FILE *saved_ = nullptr;
    char *text_ = nullptr;
    std::size_t size_ = 0;
};

inline bool starts_with(const std::string &s, const char *prefix) noexcept
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// What H5Eprint2 printed, split into the records and the other text. The
// print has, per run of records of one class,
//   <class>-DIAG: Error detected in <library> (<version>) thread <n>:
// and per record
//     #000: <file> line <n> in <function>(): <message>
//       major: <text>
//       minor: <text>
// A record numbered 000 begins a new stack. A message may span lines (HDF5
// puts the text of ctime(), newline included, into some of its own): the
// lines between a record's first line and its major line are its message.
struct printed {
    std::vector<record> records;
    std::string other;  // lines that belong to no stack
};

inline printed parse_print(const std::string &text)
{
    printed out;
    std::string library, version;
    std::size_t stacks = 0;
    bool in_message = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        bool ended = eol != std::string::npos;
        std::string line = text.substr(pos, (ended ? eol : text.size()) - pos);
        pos = ended ? eol + 1 : text.size();

        const char *header = "-DIAG: Error detected in ";
        std::size_t at = line.find(header);
        if (at != std::string::npos && at > 0 && line[0] != ' ') {
            std::string rest = line.substr(at + std::strlen(header));
            rest = rest.substr(0, rest.rfind(" thread "));
            std::size_t open = rest.rfind(" (");
            library = rest.substr(0, open);
            version = open == std::string::npos ? std::string()
                                                : rest.substr(open + 2, rest.size() - open - 3);
            in_message = false;
            continue;
        }
        if (starts_with(line, "  #")) {
            std::size_t colon = line.find(": ");
            std::size_t at_line = line.find(" line ", colon);
            std::size_t at_in = at_line == std::string::npos ? at_line : line.find(" in ", at_line);
            std::size_t at_paren = at_in == std::string::npos ? at_in : line.find("(): ", at_in);
            if (colon != std::string::npos && at_paren != std::string::npos) {
                record r;
                r.library = library;
                r.version = version;
                r.file = line.substr(colon + 2, at_line - colon - 2);
                r.line = static_cast<unsigned>(std::strtoul(line.c_str() + at_line + 6, nullptr, 10));
                r.function = line.substr(at_in + 4, at_paren - at_in - 4);
                r.message = line.substr(at_paren + 4);
                if (line.compare(3, colon - 3, "000") == 0 || out.records.empty()) ++stacks;
                r.stack = stacks - 1;
                out.records.push_back(std::move(r));
                in_message = true;
                continue;
            }
        }
        if (!out.records.empty() && starts_with(line, "    major: ")) {
            out.records.back().major = line.substr(11);
            in_message = false;
            continue;
        }
        if (!out.records.empty() && starts_with(line, "    minor: ")) {
            out.records.back().minor = line.substr(11);
            in_message = false;
            continue;
        }
        if (in_message) {
            out.records.back().message += "\n" + line;
            continue;
        }
        out.other.append(line);
        if (ended) out.other.push_back('\n');
    }
    return out;
}

// Runs one call of a C function with `stderr` captured; throws kovix::error
// with the captured records when it fails.
template <class F>
void invoke(const char *function, F &&call)
{
    stderr_capture capture;
    herr_t status = std::forward<F>(call)();
    std::string text = capture.finish();
    if (text.empty() && status >= 0) return;
    printed p = parse_print(text);
    const std::string &shown = error_printing() ? text : p.other;
    if (!shown.empty()) {
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        std::fflush(stderr);
    }
    if (status < 0) throw error(function, std::move(p.records));
}

// Runs HDF5 queries of the wrapper's own with automatic printing off and
// puts the caller's error stack back afterwards, so that they leave no trace.
template <class F>
auto quietly(F &&f) noexcept
{
    hid_t saved = H5Eget_current_stack();
    decltype(f()) result{};
    H5E_BEGIN_TRY { result = f(); }
    H5E_END_TRY;
    if (saved >= 0) H5Eset_current_stack(saved);
    return result;
}

// The rank of the dataset at `path`, or -1 when it cannot be learned (the C
// function then fails before it reads any corner).
inline int dataset_rank(hid_t loc, const char *path) noexcept
{
    return quietly([&] {
        int rank = -1;
        hid_t dset = H5Dopen2(loc, path, H5P_DEFAULT);
        if (dset < 0) return rank;
        hid_t space = H5Dget_space(dset);
        if (space >= 0) {
            rank = H5Sget_simple_extent_ndims(space);
            H5Sclose(space);
        }
        H5Dclose(dset);
        return rank;
    });
}

inline int dataset_rank(const std::string &file_name, const char *path) noexcept
{
    return quietly([&] {
        int rank = -1;
        hid_t file = H5Fopen(file_name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (file < 0) return rank;
        rank = dataset_rank(file, path);
        H5Fclose(file);
        return rank;
    });
}

[[noreturn]] inline void invalid(const char *function, const std::string &what)
{
    throw std::invalid_argument(std::string("kovix::") + function + ": " + what);
}

// The Block-corner list of a block: start corner, then opposite corner.
inline void append_corners(std::vector<hsize_t> &list, const std::vector<hsize_t> &start,
                           const std::vector<hsize_t> &end, const char *function)
{
    if (start.size() != end.size()) invalid(function, "the two corners of a block differ in rank");
    list.insert(list.end(), start.begin(), start.end());
    list.insert(list.end(), end.begin(), end.end());
}

// A block must have its dataset's rank: the C function reads 2 * rank
// corners. An unknown rank (-1) passes, since the C function fails before
// it reads any.
inline void check_rank(int rank, std::size_t given, const std::string &path, const char *function)
{
    if (rank >= 0 && static_cast<std::size_t>(rank) != given)
        invalid(function, "a block of rank " + std::to_string(given) + " for " + path +
                              ", a dataset of rank " + std::to_string(rank));
}

// The corner list of a block for a dataset of `rank`. It ends with one
// spare value so that its data() is never null, which the C functions would
// take for "no corners".
inline std::vector<hsize_t> corner_list(const block &b, int rank, const std::string &path,
                                        const char *function)
{
    std::vector<hsize_t> list;
    append_corners(list, b.start, b.end, function);
    check_rank(rank, b.rank(), path, function);
    list.push_back(0);
    return list;
}

[[noreturn]] inline void too_large(const char *function)
{
    throw std::length_error(std::string("kovix::") + function + ": the result does not fit in memory");
}

inline std::size_t checked_mul(std::size_t a, std::size_t b, const char *function)
{
    std::size_t out;
    if (__builtin_mul_overflow(a, b, &out)) too_large(function);
    return out;
}

// Elements of a block, per dimension end - start + 1. Corners that the C
// function refuses before it reads (no block: an opposite corner before the
// start, or an extent that wraps to 0; an element count beyond 64 bits)
// count 0 here, so that the C function reports them.
inline std::size_t block_elements(const block &b) noexcept
{
    std::size_t n = 1;
    for (std::size_t d = 0; d < b.rank(); ++d) {
        hsize_t extent = b.end[d] - b.start[d] + 1;
        if (b.end[d] < b.start[d] || extent == 0 || __builtin_mul_overflow(n, extent, &n)) return 0;
    }
    return n;
}

// Size in bytes of a memory type; 0 for an identifier that is none, which
// the C function then refuses before it writes anything.
inline std::size_t type_size(hid_t type) noexcept
{
    return quietly([&] { return H5Tget_size(type); });
}

// A buffer of n elements of T. It never has a null data(), even for n == 0:
// a null buffer means "no buffer" to the C functions.
template <class T>
std::vector<T> buffer(std::size_t n)
{
    std::vector<T> v(n ? n : 1);
    v.resize(n);
    return v;
}

inline void check_room(std::size_t have, std::size_t need, const char *function)
{
    if (have < need)
        throw std::length_error(std::string("kovix::") + function + ": the buffer holds " +
                                std::to_string(have) + " elements, the result " +
                                std::to_string(need));
}

inline const hdset_reg_ref_t *ref_array(const region_ref *refs) noexcept
{
    return reinterpret_cast<const hdset_reg_ref_t *>(refs);
}

// --- the operations on plain pointers and counts, shared by the overloads

inline std::size_t count_region(hid_t loc, const region_ref &ref, hid_t mem_type)
{
    std::size_t n = 0;
    invoke("QVABread_region", [&] { return QVABread_region(loc, ref.get(), mem_type, &n, nullptr); });
    return n;
}

// Reads into out (room for `room` bytes); returns the element count.
inline std::size_t read_region_into(hid_t loc, const region_ref &ref, hid_t mem_type, void *out,
                                    std::size_t room, const char *function)
{
    std::size_t n = count_region(loc, ref, mem_type);
    std::size_t size = type_size(mem_type);
    check_room(room, checked_mul(n, size, function), function);
    if (n > 0)
        invoke("QVABread_region", [&] { return QVABread_region(loc, ref.get(), mem_type, &n, out); });
    return n;
}

template <class T>
std::vector<T> read_region_as(hid_t loc, const region_ref &ref, hid_t mem_type, const char *function)
{
    std::size_t n = count_region(loc, ref, mem_type);
    std::size_t size = type_size(mem_type);
    std::size_t count = std::is_same_v<T, std::byte> ? checked_mul(n, size, function) : n;
    std::vector<T> out = buffer<T>(count);
    if (n > 0)
        invoke("QVABread_region", [&] { return QVABread_region(loc, ref.get(), mem_type, &n, out.data()); });
    out.resize(std::is_same_v<T, std::byte> ? checked_mul(n, size, function) : n);
    return out;
}

inline std::vector<region_ref> create_region_references(hid_t loc, const path_block *blocks,
                                                        std::size_t n)
{
    const char *function = "create_region_references";
    std::vector<const char *> paths;
    std::vector<hsize_t> list;
    paths.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const path_block &b = blocks[i];
        append_corners(list, b.start, b.end, function);
        check_rank(dataset_rank(loc, b.path.c_str()), b.start.size(), b.path, function);
        paths.push_back(b.path.c_str());
    }
    list.push_back(0);  // never a null list
    std::vector<region_ref> refs(n ? n : 1);
    invoke("QVABcreate_region_references", [&] {
        return QVABcreate_region_references(loc, n, paths.data(), list.data(), refs[0].out());
    });
    refs.resize(n);
    return refs;
}

inline void make_dataset(hid_t loc, const std::string &path, hid_t type, const hid_t *files,
                         const region_ref *refs, std::size_t n, stacking order)
{
    if (order == stacking::fortran)
        invoke("QVABmake_dataset_FORTRAN", [&] {
            return QVABmake_dataset_FORTRAN(loc, path.c_str(), type, n, files, ref_array(refs));
        });
    else
        invoke("QVABmake_dataset", [&] {
            return QVABmake_dataset(loc, path.c_str(), type, n, files, ref_array(refs));
        });
}

inline void make_dataset_in(hid_t loc, const std::string &path, hid_t type, const region_ref *refs,
                            std::size_t n, stacking order)
{
    std::vector<hid_t> files(n, loc);
    make_dataset(loc, path, type, files.data(), refs, n, order);
}

inline void make_dataset_from(hid_t loc, const std::string &path, hid_t type, const hid_t *files,
                              std::size_t num_files, const region_ref *refs, std::size_t n,
                              stacking order)
{
    if (num_files != n) invalid("make_dataset", "one file identifier per reference is needed");
    make_dataset(loc, path, type, files, refs, n, order);
}

// Reads a block by file name and path into out (room for `room` bytes).
inline void read_block_into(const std::string &file_name, const std::string &path, const block &b,
                            hid_t mem_type, void *out, std::size_t room, const char *function)
{
    std::vector<hsize_t> list = corner_list(b, dataset_rank(file_name, path.c_str()), path, function);
    check_room(room, checked_mul(block_elements(b), type_size(mem_type), function), function);
    invoke("QVADread_region", [&] {
        return QVADread_region(file_name.c_str(), path.c_str(), list.data(), mem_type, out);
    });
}

template <class T>
std::vector<T> read_block_as(const std::string &file_name, const std::string &path, const block &b,
                             hid_t mem_type, const char *function)
{
    std::size_t n = block_elements(b);
    std::size_t bytes = checked_mul(n, type_size(mem_type), function);
    std::vector<T> out = buffer<T>(std::is_same_v<T, std::byte> ? bytes : n);
    read_block_into(file_name, path, b, mem_type, out.data(), bytes, function);
    return out;
}

// The corners of a destination block: null when there is no destination
// dataset (the C function creates it and reads none); refused when there is
// one and no block or a block of another rank was given.
inline const hsize_t *destination_corners(int rank, const block *dest, std::vector<hsize_t> &list,
                                          const std::string &path, const char *function)
{
    if (rank >= 0 && !dest)
        invalid(function, path + " exists: a destination block is needed to write into it");
    if (!dest) return nullptr;
    list = corner_list(*dest, rank, path, function);
    return list.data();
}

inline void copy_region(hid_t loc, const region_ref &ref, const std::string &file_name,
                        const std::string &path, const block *dest)
{
    std::vector<hsize_t> list;
    const hsize_t *c = destination_corners(dataset_rank(file_name, path.c_str()), dest, list, path,
                                           "copy_region");
    invoke("QVABcopy_region", [&] {
        return QVABcopy_region(loc, ref.get(), file_name.c_str(), path.c_str(), c);
    });
}

inline void copy_block(const std::string &src_file, const std::string &src_path, const block &src,
                       const std::string &dest_file, const std::string &dest_path, const block *dest)
{
    const char *function = "copy_block";
    std::vector<hsize_t> src_list =
        corner_list(src, dataset_rank(src_file, src_path.c_str()), src_path, function);
    std::vector<hsize_t> dest_list;
    const hsize_t *d = destination_corners(dataset_rank(dest_file, dest_path.c_str()), dest,
                                           dest_list, dest_path, function);
    invoke("QVADcopy_region", [&] {
        return QVADcopy_region(src_file.c_str(), src_path.c_str(), src_list.data(),
                               dest_file.c_str(), dest_path.c_str(), d);
    });
}

inline bitfield_values bitfields(hid_t dset, hid_t space, const bitfield *fields, std::size_t n)
{
    const char *function = "bitfields";
    if (n > static_cast<std::size_t>(INT_MAX)) too_large(function);
    std::vector<unsigned> offsets(n + 1), lengths(n + 1);
    for (std::size_t j = 0; j < n; ++j) {
        offsets[j] = fields[j].offset;
        lengths[j] = fields[j].length;
    }
    // The elements the C function reads: none for an empty selection, else
    // every selected one.
    hssize_t selected = quietly([&] {
        H5S_sel_type kind = H5Sget_select_type(space);
        return kind == H5S_SEL_POINTS || kind == H5S_SEL_HYPERSLABS || kind == H5S_SEL_ALL
                   ? H5Sget_select_npoints(space)
                   : hssize_t(0);
    });
    std::size_t m = selected > 0 ? static_cast<std::size_t>(selected) : 0;
    std::vector<int> values = buffer<int>(checked_mul(m, n, function));
    invoke("QVADread_bitfield_value", [&] {
        return QVADread_bitfield_value(dset, static_cast<int>(n), offsets.data(), lengths.data(),
                                       space, values.data());
    });
    return bitfield_values(std::move(values), m, n);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Reading and describing references
// ---------------------------------------------------------------------------

// Checks that `ref` and its region can be opened through `loc` (the file of
// the reference or any object in it). QVABread_region with no output.
inline void check_region(hid_t loc, const region_ref &ref)
{
    detail::invoke("QVABread_region",
                   [&] { return QVABread_region(loc, ref.get(), H5T_NATIVE_INT, nullptr, nullptr); });
}

// The number of elements the region of `ref` selects (a count-only call of
// QVABread_region).
inline std::size_t region_elements(hid_t loc, const region_ref &ref)
{
    return detail::count_region(loc, ref, H5T_NATIVE_INT);
}

// The elements the region of `ref` selects, converted by HDF5 to T's native
// type, in the order in which HDF5 iterates the selection (row-major for a
// block). T is any native integer or floating type.
template <class T>
std::vector<T> read_region(hid_t loc, const region_ref &ref)
{
    return detail::read_region_as<T>(loc, ref, native_type<T>(), "read_region");
}

// The same with an explicit memory type: the elements as bytes,
// H5Tget_size(mem_type) bytes each.
inline std::vector<std::byte> read_region(hid_t loc, const region_ref &ref, hid_t mem_type)
{
    return detail::read_region_as<std::byte>(loc, ref, mem_type, "read_region");
}

// Where `ref` points: path, rank, selection kind, number of blocks or points,
// first block or point, and the dataset's datatype (owned by the result).
// Two calls of QVABget_region_info: sizes first, then path and corners. Only
// hyperslab and point selections are described: a reference to a whole
// dataset (as create_ref_to_all makes them) throws.
inline region_info describe(hid_t loc, const region_ref &ref)
{
    region_info info;
    std::size_t path_len = 0;
    detail::invoke("QVABget_region_info", [&] {
        return QVABget_region_info(loc, ref.get(), &path_len, nullptr, &info.rank, nullptr,
                                   &info.selection, &info.count, nullptr);
    });
    std::vector<char> path(path_len + 1);
    std::vector<hsize_t> list(2 * static_cast<std::size_t>(info.rank > 0 ? info.rank : 0) + 1);
    hid_t type = H5I_INVALID_HID;
    try {
        detail::invoke("QVABget_region_info", [&] {
            return QVABget_region_info(loc, ref.get(), &path_len, path.data(), nullptr, &type,
                                       nullptr, nullptr, list.data());
        });
    } catch (...) {
        handle owned(type);  // stored before a later step failed: still ours to close
        throw;
    }
    info.type.reset(type);
    info.path = path.data();
    std::size_t r = static_cast<std::size_t>(info.rank > 0 ? info.rank : 0);
    bool points = info.selection == H5S_SEL_POINTS;
    const hsize_t *corners = list.data();
    info.first.start.assign(corners, corners + r);
    info.first.end.assign(corners + (points ? 0 : r), corners + (points ? r : 2 * r));
    return info;
}

// ---------------------------------------------------------------------------
// Creating references and gathering regions
// ---------------------------------------------------------------------------

// One reference per block, reference i for blocks[i], each selecting its
// block of its dataset (paths relative to `loc` or absolute).
inline std::vector<region_ref> create_region_references(hid_t loc, const std::vector<path_block> &blocks)
{
    return detail::create_region_references(loc, blocks.data(), blocks.size());
}

// A reference to one block of the dataset at `path`.
inline region_ref create_region_reference(hid_t loc, const std::string &path, const block &b)
{
    path_block one{path, b.start, b.end};
    return detail::create_region_references(loc, &one, 1).front();
}

// Gathers the regions of `refs` (each taken as its first block) into the
// dataset at `path` under `loc`, stacked along the first (stacking::c) or
// last (stacking::fortran) dimension; creates it, with its parent group, when
// absent. `type` is the created dataset's type and the memory type. The
// references are dereferenced through `loc`; the second form gives the file
// of each reference.
inline void make_dataset(hid_t loc, const std::string &path, hid_t type,
                         const std::vector<region_ref> &refs, stacking order = stacking::c)
{
    detail::make_dataset_in(loc, path, type, refs.data(), refs.size(), order);
}

inline void make_dataset(hid_t loc, const std::string &path, hid_t type, const std::vector<hid_t> &files,
                         const std::vector<region_ref> &refs, stacking order = stacking::c)
{
    detail::make_dataset_from(loc, path, type, files.data(), files.size(), refs.data(), refs.size(),
                              order);
}

// ---------------------------------------------------------------------------
// Copying regions; references to everything under a group
// ---------------------------------------------------------------------------

// Copies the first block of the region of `ref` into a new dataset at `path`
// of the existing file `file_name` (with the source block's shape and the
// source dataset's type, its parent group created when absent). Refused with
// std::invalid_argument when a dataset exists there: give its block then.
inline void copy_region(hid_t loc, const region_ref &ref, const std::string &file_name,
                        const std::string &path)
{
    detail::copy_region(loc, ref, file_name, path, nullptr);
}

// The same into block `dest` of the dataset at `path` when it exists (the
// block is not used when the dataset is created).
inline void copy_region(hid_t loc, const region_ref &ref, const std::string &file_name,
                        const std::string &path, const block &dest)
{
    detail::copy_region(loc, ref, file_name, path, &dest);
}

// Copies the first block of the region of `ref` into block `dest` of the
// existing dataset at `path` of the existing file `file_name`; returns a
// reference, in that file, to the block written.
inline region_ref copy_reference(hid_t loc, const region_ref &ref, const std::string &file_name,
                                 const std::string &path, const block &dest)
{
    std::vector<hsize_t> list = detail::corner_list(dest, detail::dataset_rank(file_name, path.c_str()),
                                                    path, "copy_reference");
    region_ref out;
    detail::invoke("QVABcopy_reference", [&] {
        return QVABcopy_reference(loc, ref.get(), file_name.c_str(), path.c_str(), list.data(),
                                  out.out());
    });
    return out;
}

// Stores in the new dataset `refs_path` a reference to every dataset
// (H5R_DATASET_REGION: region references selecting each dataset whole) or
// every object (H5R_OBJECT) under `group_path`, in visit order. Creates
// nothing when nothing matches.
inline void create_ref_to_all(hid_t loc, const std::string &group_path, const std::string &refs_path,
                              H5R_type_t ref_type = H5R_DATASET_REGION,
                              H5_index_t index = H5_INDEX_NAME, H5_iter_order_t order = H5_ITER_INC)
{
    detail::invoke("QVABcreate_ref_to_all", [&] {
        return QVABcreate_ref_to_all(loc, group_path.c_str(), refs_path.c_str(), index, order, ref_type);
    });
}

// ---------------------------------------------------------------------------
// Hyperslabs by file name and path
// ---------------------------------------------------------------------------

// Block `b` of the dataset at `path` in the file `file_name`, in row-major
// order of the block, converted to T's native type.
template <class T>
std::vector<T> read_block(const std::string &file_name, const std::string &path, const block &b)
{
    return detail::read_block_as<T>(file_name, path, b, native_type<T>(), "read_block");
}

// The same with an explicit memory type, as bytes.
inline std::vector<std::byte> read_block(const std::string &file_name, const std::string &path,
                                         const block &b, hid_t mem_type)
{
    return detail::read_block_as<std::byte>(file_name, path, b, mem_type, "read_block");
}

// Copies block `src` of a dataset into a new dataset `dest_path` of
// `dest_file` (created when absent), with the block's shape and the source's
// type. Refused with std::invalid_argument when the destination dataset
// exists: give its block then.
inline void copy_block(const std::string &src_file, const std::string &src_path, const block &src,
                       const std::string &dest_file, const std::string &dest_path)
{
    detail::copy_block(src_file, src_path, src, dest_file, dest_path, nullptr);
}

// The same into block `dest` of the destination dataset when it exists.
inline void copy_block(const std::string &src_file, const std::string &src_path, const block &src,
                       const std::string &dest_file, const std::string &dest_path, const block &dest)
{
    detail::copy_block(src_file, src_path, src, dest_file, dest_path, &dest);
}

// Splits each one-byte element that `space` (a dataspace of `dset`) selects
// into `fields`.
inline bitfield_values bitfields(hid_t dset, hid_t space, const std::vector<bitfield> &fields)
{
    return detail::bitfields(dset, space, fields.data(), fields.size());
}

// ---------------------------------------------------------------------------
// C++20: the same on spans
// ---------------------------------------------------------------------------
#if KOVIX_HAS_SPAN

// Reads the region of `ref` into `out`; returns the element count. Throws
// std::length_error, before reading, when `out` is too short.
template <class T>
std::size_t read_region(hid_t loc, const region_ref &ref, std::span<T> out)
{
    return detail::read_region_into(loc, ref, native_type<T>(), out.data(), out.size_bytes(),
                                    "read_region");
}

inline std::size_t read_region(hid_t loc, const region_ref &ref, hid_t mem_type, std::span<std::byte> out)
{
    return detail::read_region_into(loc, ref, mem_type, out.data(), out.size(), "read_region");
}

inline std::vector<region_ref> create_region_references(hid_t loc, std::span<const path_block> blocks)
{
    return detail::create_region_references(loc, blocks.data(), blocks.size());
}

inline void make_dataset(hid_t loc, const std::string &path, hid_t type, std::span<const region_ref> refs,
                         stacking order = stacking::c)
{
    detail::make_dataset_in(loc, path, type, refs.data(), refs.size(), order);
}

inline void make_dataset(hid_t loc, const std::string &path, hid_t type, std::span<const hid_t> files,
                         std::span<const region_ref> refs, stacking order = stacking::c)
{
    detail::make_dataset_from(loc, path, type, files.data(), files.size(), refs.data(), refs.size(),
                              order);
}

// Reads block `b` into `out`; throws std::length_error, before reading, when
// `out` is too short.
template <class T>
void read_block(const std::string &file_name, const std::string &path, const block &b, std::span<T> out)
{
    detail::read_block_into(file_name, path, b, native_type<T>(), out.data(), out.size_bytes(),
                            "read_block");
}

inline bitfield_values bitfields(hid_t dset, hid_t space, std::span<const bitfield> fields)
{
    return detail::bitfields(dset, space, fields.data(), fields.size());
}

#endif

}  // namespace kovix

namespace std {
template <>
struct hash<kovix::region_ref> {
    std::size_t operator()(const kovix::region_ref &ref) const noexcept
    {
        std::size_t h = 14695981039346656037ull;  // FNV-1a
        for (std::size_t i = 0; i < kovix::region_ref::size(); ++i)
            h = (h ^ ref.bytes()[i]) * 1099511628211ull;
        return h;
    }
};
}  // namespace std

#endif  // KOVIX_HPP
