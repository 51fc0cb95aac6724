// SPDX-License-Identifier: BSD-3-Clause
// The call frame that every exported function of libkovix runs in.
//
// An exported function is one call of kovix::run() with its family, its own
// name and its body:
//
//     herr_t QVABsomething(...)
//     {
//         return kovix::run(QVAB, __func__, [&](kovix::Call &call) -> herr_t {
//             kovix::Id dset = call.id(H5Dclose);
//             if ((dset = H5Dopen2(...)) < 0)
//                 return KOVIX_FAIL(call, H5E_CANTOPENOBJ, "QVAB: Failed to open dataset");
//             ...
//             return 0;
//         });
//     }
//
// The frame owns every identifier and buffer of the call. Error records have
// to be taken off the default stack *before* the call's identifiers are
// closed and put back *after* (every HDF5 API call clears the default stack
// on entry), so the resources cannot simply be released by destructors of
// the body's locals. The body therefore asks the frame for slots; the frame's
// exit releases whatever is still held, silently, in the order in which the
// body asked for the slots. A body declares its slots in the clean-up order
// that its function prescribes.
#ifndef KOVIX_FRAME_HPP
#define KOVIX_FRAME_HPP

#include "held.hpp"

#include <hdf5.h>

#include "hdf5_compat.hpp"

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

// The families' interface initialisation, run on every call of the family.
herr_t QVAB_init_interface();
herr_t QVAD_init_interface();

namespace kovix {

// What distinguishes the two families inside the frame: the source file that
// their records name and their interface initialisation.
struct Family {
    const char *file;
    herr_t (*init_interface)();
};

// One entry of the frame's clean-up list: an identifier with its close
// function, a buffer from the C allocator, or the variable-length data that
// a read left inside a buffer (a copy of the read's memory datatype, a
// dataspace of the buffer's elements, and the buffer, which another slot
// owns), or elements that need more than freeing (`live` of them at `held`,
// given to `destroy`; the memory is another slot's or the caller's).
// Trivial, so that a call's unused slots are never written: Call::slot()
// sets the fields that the slot's kind uses. Most slots hold an identifier
// alone; for them the fields after `more` are neither set nor read.
struct Resource {
    hid_t id;
    herr_t (*closer)(hid_t);
    bool more;  // whether the fields below are in use (all zero while nothing is held)
    void *mem;
    std::size_t ids;  // when non-zero, `mem` holds that many identifiers for `closer`
    hid_t vl_type;  // 0: none made; negative: the copy failed
    hid_t vl_space;
    void *vl_buf;
    void *held;
    std::size_t live;
    void (*destroy)(void *elements, std::size_t count);

    // Silent: the exit ignores close results.
    void release() noexcept
    {
        if (more) release_contents();
        if (id > 0 && closer) closer(id);
        id = -1;
    }

private:
    void release_contents() noexcept;
};
static_assert(std::is_trivial_v<Resource>, "a call's slots must cost nothing until used");

// The library's only allocator. Every buffer of every call comes from here,
// so a test build can make a chosen allocation fail. `zeroed` gives memory
// that is all zero bytes.
void *allocate(std::size_t bytes, bool zeroed = false) noexcept;

// How the caller had HDF5 print errors automatically, saved through the
// interface that set it (compat::save_auto_printing).
struct AutoPrinting {
    compat::auto_printing state{};

    void save() noexcept { state = compat::save_auto_printing(); }
    void restore() const noexcept { compat::restore_auto_printing(&state); }
};

// Checked size arithmetic: false when the product does not fit in size_t.
inline bool mul_size(std::size_t a, std::size_t b, std::size_t &out) noexcept
{
    return !__builtin_mul_overflow(a, b, &out);
}

// The bytes of `count` elements of `type`. False when the type's size cannot
// be had (H5Tget_size gives 0) as well as on overflow: a buffer sized from a
// failed size query would be too short for the read that fills it.
inline bool element_bytes(std::size_t count, hid_t type, std::size_t &out) noexcept
{
    std::size_t size = H5Tget_size(type);
    return size != 0 && mul_size(count, size, out);
}

// A slot that holds one identifier. It starts as not open (-1), is set by
// assignment, and is closed by Call::close() in the normal course or by the
// frame's exit otherwise. The object is a view of the frame's slot, so it can
// go out of scope before the exit runs.
class Id {
public:
    explicit Id(Resource &slot) noexcept : slot_(&slot) {}
    Id(const Id &) = delete;
    Id &operator=(const Id &) = delete;

    Id &operator=(hid_t value) noexcept
    {
        if (slot_->id > 0) std::abort();  // would leak an open identifier
        slot_->id = value;
        return *this;
    }
    operator hid_t() const noexcept { return slot_->id; }
    hid_t get() const noexcept { return slot_->id; }
    bool is_open() const noexcept { return slot_->id > 0; }
    // Hands the identifier to another owner (an IdList entry, say).
    hid_t release() noexcept
    {
        hid_t value = slot_->id;
        slot_->id = -1;
        return value;
    }

private:
    friend class Call;
    Resource *slot_;
};

// A slot that holds a list of identifiers of one kind, for a step that keeps
// one per input until a later step uses it. Each starts as not open (-1) and
// is closed by close(i) in the normal course or by the frame's exit.
class IdList {
public:
    explicit IdList(Resource &slot) noexcept : slot_(&slot) {}
    IdList(const IdList &) = delete;
    IdList &operator=(const IdList &) = delete;

    // Room for n identifiers (at least one). False when the size overflows
    // or malloc fails.
    bool allocate(std::size_t n) noexcept;
    hid_t &operator[](std::size_t i) const noexcept { return static_cast<hid_t *>(slot_->mem)[i]; }
    // Closes entry i; it counts as closed afterwards whatever the result.
    herr_t close(std::size_t i) noexcept;

private:
    Resource *slot_;
};

// A slot that holds one buffer of T. allocate() refuses a size whose byte
// count does not fit in size_t, so a caller's corners can never turn into a
// short allocation.
template <class T>
class Buffer {
public:
    explicit Buffer(Resource &slot) noexcept : slot_(&slot) {}
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    // Allocates room for n elements (at least one byte, so that n == 0
    // still yields a buffer). False when the size overflows or malloc fails.
    // A buffer that HDF5 may leave partly unwritten, and whose contents then
    // reach a file, is allocated `zeroed`.
    bool allocate(std::size_t n, bool zeroed = false) noexcept
    {
        if (slot_->mem) std::abort();  // would leak the buffer it holds
        std::size_t bytes;
        if (!mul_size(n, sizeof(T), bytes)) return false;
        slot_->mem = kovix::allocate(bytes ? bytes : 1, zeroed);
        count_ = slot_->mem ? n : 0;
        return slot_->mem != nullptr;
    }
    void free() noexcept
    {
        std::free(slot_->mem);
        slot_->mem = nullptr;
        count_ = 0;
    }

    T *data() const noexcept { return static_cast<T *>(slot_->mem); }
    T &operator[](std::size_t i) const noexcept { return data()[i]; }
    std::size_t size() const noexcept { return count_; }
    bool held() const noexcept { return slot_->mem != nullptr; }

private:
    Resource *slot_;
    std::size_t count_ = 0;
};

// A slot for the memory that a read of variable-length data allocates
// inside a buffer. Armed after a successful read, it is reclaimed by done()
// in the normal course or by the frame's exit, which reaches it before the
// buffer as long as the slot is asked for before the buffer's.
class Reclaim {
public:
    explicit Reclaim(Resource &slot) noexcept : slot_(&slot) {}
    Reclaim(const Reclaim &) = delete;
    Reclaim &operator=(const Reclaim &) = delete;

    // After a read of `count` elements of `type` into `buf`, one after
    // another; does nothing for a type that holds no variable-length data.
    // False when what the reclaim needs could not be made: the data cannot
    // be reclaimed then, and the call fails.
    [[nodiscard]] bool arm(hid_t type, std::size_t count, void *buf) noexcept;
    // Reclaims now (if armed); false when HDF5 could not.
    [[nodiscard]] bool done() noexcept;

private:
    Resource *slot_;
};

// A slot for elements that must be destroyed, not merely freed (references
// of HDF5's newer kind): the first `live` elements at `elements` go to the
// slot's destroy function at the exit, unless the body lets them go first
// (when they are handed to the caller). The memory stays where it is.
class Destroy {
public:
    explicit Destroy(Resource &slot) noexcept : slot_(&slot) {}
    Destroy(const Destroy &) = delete;
    Destroy &operator=(const Destroy &) = delete;

    void hold(void *elements, std::size_t live) noexcept
    {
        slot_->held = elements;
        slot_->live = live;
    }
    // An identifier that goes with the elements, closed with `closer` just
    // after they are destroyed (the access list through which a copied
    // reference reopens its file, say).
    Id with(herr_t (*closer)(hid_t)) noexcept
    {
        slot_->closer = closer;
        return Id(*slot_);
    }
    // Destroys what is held now.
    void done() noexcept { slot_->release(); }
    // The elements are the caller's from now on.
    void let_go() noexcept { hold(nullptr, 0); }

private:
    Resource *slot_;
};

// One call of an exported function: the saved error-printing setting, the
// clean-up list and the status. Constructed by run() only.
class Call {
public:
    Call(const Family &family, const char *function) noexcept;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // A new identifier slot, closed with `closer` if still open at the exit.
    Id id(herr_t (*closer)(hid_t)) noexcept { return Id(slot(closer, false)); }

    // A new slot for a list of identifiers, each closed with `closer` if
    // still open at the exit.
    IdList ids(herr_t (*closer)(hid_t)) noexcept { return IdList(slot(closer, true)); }

    // A new slot for variable-length data, reclaimed if still armed at the exit.
    Reclaim reclaim() noexcept { return Reclaim(slot(nullptr, true)); }

    // A new slot for elements that `destroy` releases if still held at the
    // exit. Without a function (elements that need only freeing, by another
    // slot) the slot has nothing to do at the exit.
    Destroy destroyer(void (*destroy)(void *, std::size_t)) noexcept
    {
        Resource &r = slot(nullptr, destroy != nullptr);
        if (destroy) r.destroy = destroy;
        return Destroy(r);
    }

    // A new buffer slot, freed if still held at the exit.
    template <class T>
    Buffer<T> buffer() noexcept
    {
        return Buffer<T>(slot(nullptr, true));
    }

    // Holds the dataset `dset` open until the call's end (see held.hpp).
    HeldDataset *hold(hid_t dset) noexcept { return held_.hold(dset); }
    bool hold_all_met() const noexcept { return held_.hold_all_met(); }

    // Closes an identifier in the normal course. The slot counts as closed
    // afterwards whatever the result, so the exit never closes it twice.
    herr_t close(Id &id) noexcept;

    // Pushes the failure record of this call and returns -1. `file` and `line`
    // are those of the push site; use KOVIX_FAIL.
    herr_t fail(const char *file, unsigned line, hid_t minor, const char *message) noexcept;

    bool entered() const noexcept { return entered_; }
    const char *function() const noexcept { return function_; }

    // The exit: records off the stack, clean-up, the held datasets let go,
    // records back, setting restored, stack printed on failure. Returns the status (0 or -1).
    herr_t finish(herr_t status) noexcept;

private:
    static constexpr std::size_t capacity = 24;

    // Inline, so that a body's handful of slots is set up in place; `more`
    // for a slot that holds more than an identifier.
    Resource &slot(herr_t (*closer)(hid_t), bool more) noexcept
    {
        // A body declares a fixed handful of slots; running out is a bug of
        // the library, never a consequence of input.
        if (used_ == capacity) std::abort();
        Resource &r = slots_[used_++];
        r.id = -1;
        r.closer = closer;
        r.more = more;
        if (more) {
            r.mem = nullptr;
            r.ids = 0;
            r.vl_type = r.vl_space = 0;
            r.vl_buf = r.held = nullptr;
            r.live = 0;
            r.destroy = nullptr;
        }
        return r;
    }

    const Family &family_;
    const char *function_;
    AutoPrinting saved_;
    bool entered_ = false;
    std::size_t used_ = 0;
    Resource slots_[capacity];
    HeldDatasets held_;
};

template <class Body>
herr_t run(const Family &family, const char *function, Body &&body) noexcept
{
    Call call(family, function);
    herr_t status = call.entered() ? std::forward<Body>(body)(call) : -1;
    return call.finish(status < 0 ? -1 : 0);
}

}  // namespace kovix

// Records carry the source file and line of the push site; the build maps
// __FILE__ to the path relative to the repository.
#define KOVIX_FAIL(call, minor, message) (call).fail(__FILE__, __LINE__, (minor), (message))

#endif
