// SPDX-License-Identifier: BSD-3-Clause
// The call frame, the library's error class and its one-time initialisation.
#include "frame.hpp"

#include "hdf5_compat.hpp"
#include "kovix.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef KOVIX_FAULT_INJECTION
// In the fault-injection build the test shim decides whether an allocation
// fails; the normal library has no such hook.
extern "C" int kovix_fault_allocation(void);
#endif

extern "C" {
KOVIX_API hid_t H5HL_ERR_CLS_g = -1;
KOVIX_API hid_t H5E_HL_g = -1;
}

namespace {

// What a call has to look into before its body, one bit each: the one-time
// initialisation not yet run; HDF5 closed since the registration was last
// known to be the library's (set by HDF5's close notice); no close notice
// armed, so that every call checks the registration. Every call loads the
// word once (acquire, pairing with the initialisation's release) and does
// nothing more while it is zero.
constexpr unsigned not_initialized = 1;
constexpr unsigned hdf5_closed = 2;
constexpr unsigned no_close_notice = 4;
std::atomic<unsigned> pending{not_initialized};

// The initialisation runs at most once per process, whatever it reports,
// however many threads make their first call at once: std::call_once makes
// the threads that lose the race wait for the one that runs it.
std::once_flag initialization;

// The exported identifiers are plain globals of the C interface. Besides the
// initialisation, only a renewal after a restart of HDF5 writes them, under
// `renewal`; each call's check of them loads them with acquire and the
// writes store with release, so a thread that finds them current also sees
// the registration behind them.
std::mutex renewal;
hid_t registered(const hid_t &id) noexcept { return __atomic_load_n(&id, __ATOMIC_ACQUIRE); }
void publish(hid_t &id, hid_t value) noexcept { __atomic_store_n(&id, value, __ATOMIC_RELEASE); }

// Whether the exported class and major message still name what the library
// registered. H5close() (also run by MPI_Finalize in parallel HDF5) releases
// every identifier, and HDF5 starts afresh on its next call, numbering from
// the start again: the caller's first class or message after a restart gets
// the old number. So the registration is recognised by its content, never by
// an identifier merely existing. The queries of the error interface are used,
// which push their complaint on the default stack instead of printing it
// while automatic printing is off.
constexpr char class_name_text[] = "H5HL";
constexpr char class_library_text[] = "HDF5:HL";
constexpr char class_version_text[] = "1.8.14";
constexpr char major_text[] = "Failure in High-Level API";

bool class_registered()
{
    char name[sizeof class_name_text + 1];
    return H5Eget_class_name(registered(H5HL_ERR_CLS_g), name, sizeof name) ==
               static_cast<ssize_t>(sizeof class_name_text - 1) &&
           std::strcmp(name, class_name_text) == 0;
}
bool major_registered()
{
    H5E_type_t type;
    char text[sizeof major_text + 1];
    return H5Eget_msg(registered(H5E_HL_g), &type, text, sizeof text) ==
               static_cast<ssize_t>(sizeof major_text - 1) &&
           type == H5E_MAJOR && std::strcmp(text, major_text) == 0;
}

void register_class_and_major()
{
    hid_t cls = H5Eregister_class(class_name_text, class_library_text, class_version_text);
    publish(H5HL_ERR_CLS_g, cls);
    publish(H5E_HL_g, H5Ecreate_msg(cls, H5E_MAJOR, major_text));
}

void note_hdf5_closed() { pending.fetch_or(hdf5_closed, std::memory_order_relaxed); }

void arm_close_notice()
{
    if (kovix::compat::notice_library_close(note_hdf5_closed)) {
        pending.fetch_and(~no_close_notice, std::memory_order_relaxed);
        return;
    }
    pending.fetch_or(no_close_notice, std::memory_order_relaxed);
    H5Eclear2(H5E_DEFAULT);
}

// Closes what is still registered and nothing else, with automatic printing
// off and the queries' complaints cleared: after H5close() a process exits
// without a word from the library.
void kovix_term_library()
{
    kovix::AutoPrinting saved;
    saved.save();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (major_registered()) H5Eclose_msg(H5E_HL_g);
    if (class_registered()) H5Eunregister_class(H5HL_ERR_CLS_g);
    H5Eclear2(H5E_DEFAULT);
    saved.restore();
}

herr_t kovix_init_library()
{
    H5open();
    register_class_and_major();
    arm_close_notice();
    // Registered after H5open(), so it runs before HDF5's own exit handler.
    std::atexit(kovix_term_library);
    return 0;
}

// Runs the initialisation if no call ran it yet; true for the call that ran
// it, whose result is then in `status`.
bool initialize_once(herr_t &status) noexcept
{
    bool ran = false;
    std::call_once(initialization, [&] {
        ran = true;
        status = kovix_init_library();
        pending.fetch_and(~not_initialized, std::memory_order_release);
    });
    return ran;
}

// After HDF5 was closed and started again, the identifiers of the first
// registration are stale: pushes under them fail. Both are made again; a
// major message left over from a class that is gone is closed first. The
// caller holds `renewal`.
void renew_locked()
{
    if (!class_registered() || !major_registered()) {
        if (major_registered()) H5Eclose_msg(H5E_HL_g);
        if (class_registered()) H5Eunregister_class(H5HL_ERR_CLS_g);
        register_class_and_major();
    }
    // The queries that found the stale identifiers left their complaints.
    H5Eclear2(H5E_DEFAULT);
}

// The slow path of a call's entry: the initialisation if none ran yet (its
// result), else the registration renewed where HDF5 said it closed, or
// checked where it can say nothing of the kind. Every thread that saw a
// close notice waits until one of them has renewed the registration, and the
// notice is taken back only then: no call goes on with stale identifiers.
herr_t settle_registration() noexcept
{
    herr_t status = 0;
    if (initialize_once(status)) return status;
    unsigned seen = pending.load(std::memory_order_acquire);
    if (seen & no_close_notice) {
        if (!class_registered() || !major_registered()) {
            std::lock_guard<std::mutex> lock(renewal);
            renew_locked();
        }
        arm_close_notice();
    } else if (seen & hdf5_closed) {
        std::lock_guard<std::mutex> lock(renewal);
        if (pending.load(std::memory_order_relaxed) & hdf5_closed) {
            renew_locked();
            arm_close_notice();
            pending.fetch_and(~hdf5_closed, std::memory_order_release);
        }
    }
    return 0;
}

// The calling thread's error handler (kovix_set_error_handler). Per thread,
// so that one thread's handler never sees another thread's failures.
thread_local kovix_error_handler_t error_handler = nullptr;
thread_local void *error_handler_data = nullptr;

// With a handler set on this thread, the stack goes to the handler instead of
// standard error; either way it is closed here, so the default stack is left
// empty.
herr_t kovix_print_error_stack()
{
    hid_t stack = H5Eget_current_stack();
    if (error_handler)
        error_handler(stack, error_handler_data);
    else
        H5Eprint2(stack, stderr);
    H5Eclose_stack(stack);
    return 0;
}

// Both families' interface initialisation: it leaves the automatic-printing
// setting exactly as it found it.
herr_t init_interface()
{
    H5E_auto2_t func = nullptr;
    void *client_data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &client_data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Eset_auto2(H5E_DEFAULT, func, client_data);
    return 0;
}

}  // namespace

extern "C" {

KOVIX_API kovix_error_handler_t kovix_set_error_handler(kovix_error_handler_t handler,
                                                        void *client_data)
{
    kovix_error_handler_t previous = error_handler;
    error_handler = handler;
    error_handler_data = handler ? client_data : nullptr;
    return previous;
}

KOVIX_API void kovix_get_error_handler(kovix_error_handler_t *handler, void **client_data)
{
    if (handler) *handler = error_handler;
    if (client_data) *client_data = error_handler_data;
}

}

herr_t QVAB_init_interface() { return init_interface(); }
herr_t QVAD_init_interface() { return init_interface(); }

namespace kovix {

void *allocate(std::size_t bytes, bool zeroed) noexcept
{
#ifdef KOVIX_FAULT_INJECTION
    if (kovix_fault_allocation()) return nullptr;
#endif
    return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

bool Reclaim::arm(hid_t type, std::size_t count, void *buf) noexcept
{
    if (slot_->vl_buf) std::abort();  // would lose what the slot holds
    // A failed query counts as "may hold some": reclaiming data that holds
    // none only walks the buffer.
    if (H5Tdetect_class(type, H5T_VLEN) == 0 && H5Tdetect_class(type, H5T_STRING) == 0) return true;
    // Of its own, so that the function may close its identifiers in the
    // order its steps give while the data are still in use.
    hsize_t elements = count;
    slot_->vl_type = H5Tcopy(type);
    slot_->vl_space = H5Screate_simple(1, &elements, nullptr);
    slot_->vl_buf = buf;
    return slot_->vl_type > 0 && slot_->vl_space > 0;
}

bool Reclaim::done() noexcept
{
    bool armed = slot_->vl_buf != nullptr;
    bool reclaimed = !armed || (slot_->vl_type > 0 && slot_->vl_space > 0 &&
                                compat::reclaim(slot_->vl_type, slot_->vl_space, slot_->vl_buf) >= 0);
    slot_->vl_buf = nullptr;
    slot_->release();
    return reclaimed;
}

void Resource::release_contents() noexcept
{
    if (held) {
        if (destroy) destroy(held, live);
        held = nullptr;
        live = 0;
    }
    if (vl_buf || vl_type || vl_space) {
        if (vl_buf && vl_type > 0 && vl_space > 0) compat::reclaim(vl_type, vl_space, vl_buf);
        vl_buf = nullptr;
        if (vl_type > 0) H5Tclose(vl_type);
        if (vl_space > 0) H5Sclose(vl_space);
        vl_type = vl_space = 0;
    }
    if (mem) {
        for (std::size_t i = 0; i < ids; ++i) {
            hid_t listed = static_cast<hid_t *>(mem)[i];
            if (listed > 0) closer(listed);
        }
        ids = 0;
        std::free(mem);
        mem = nullptr;
    }
}

Call::Call(const Family &family, const char *function) noexcept
    : family_(family), function_(function)
{
    saved_.save();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Eclear2(H5E_DEFAULT);

    herr_t status = 0;
    if (pending.load(std::memory_order_acquire) != 0) status = settle_registration();
    herr_t interface_status = family_.init_interface();
    if (status < 0 || interface_status < 0) {
        H5Epush2(H5E_DEFAULT, family_.file, function_, __LINE__, H5HL_ERR_CLS_g, H5E_HL_g,
                 H5E_CANTINIT, "%s", "interface initialization failed");
        return;
    }
    entered_ = true;
}

bool IdList::allocate(std::size_t n) noexcept
{
    if (slot_->mem) std::abort();  // would leak the identifiers it holds
    std::size_t bytes;
    if (!mul_size(n ? n : 1, sizeof(hid_t), bytes) || !(slot_->mem = kovix::allocate(bytes)))
        return false;
    hid_t *list = static_cast<hid_t *>(slot_->mem);
    for (std::size_t i = 0; i < n; ++i) list[i] = -1;
    slot_->ids = n;
    return true;
}

herr_t IdList::close(std::size_t i) noexcept
{
    hid_t value = (*this)[i];
    (*this)[i] = -1;
    return value > 0 ? slot_->closer(value) : 0;
}

herr_t Call::close(Id &id) noexcept
{
    hid_t value = id.slot_->id;
    id.slot_->id = -1;
    return value > 0 ? id.slot_->closer(value) : 0;
}

herr_t Call::fail(const char *file, unsigned line, hid_t minor, const char *message) noexcept
{
    H5Epush2(H5E_DEFAULT, file, function_, line, H5HL_ERR_CLS_g, H5E_HL_g, minor, "%s", message);
    return -1;
}

herr_t Call::finish(herr_t status) noexcept
{
    hid_t records = H5Eget_current_stack();
    for (std::size_t i = 0; i < used_; ++i) slots_[i].release();
    held_.release();
    H5Eset_current_stack(records);
    saved_.restore();
    if (status < 0) kovix_print_error_stack();
    return status;
}

}  // namespace kovix
