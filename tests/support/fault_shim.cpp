// SPDX-License-Identifier: BSD-3-Clause
// The interposing HDF5 shim of fault_shim.h.
#include "fault_shim.h"

#include <hdf5.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

struct State {
    bool counting = false;
    int uncounted = 0;  // depth of the library's uncounted work
    long fail_at = -1;
    bool fired = false;
    bool closes_after = false;  // every close after the chosen call fails too
    std::vector<const char *> names;
    std::vector<hid_t> opened;  // identifiers that the library's calls created
};

State &state()
{
    static State s;
    return s;
}

// The address ranges of the faulty library's code, found once.
struct Range {
    std::uintptr_t begin, end;
};
std::vector<Range> &library_code()
{
    static std::vector<Range> ranges = [] {
        std::vector<Range> found;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) -> int {
                if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libkovix_faulty")) return 0;
                auto *out = static_cast<std::vector<Range> *>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
                    std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                    out->push_back({begin, begin + ph.p_memsz});
                }
                return 1;
            },
            &found);
        if (found.empty()) {
            std::fprintf(stderr, "fault shim: libkovix_faulty is not loaded\n");
            std::abort();
        }
        return found;
    }();
    return ranges;
}

bool from_library(void *return_address)
{
    auto at = reinterpret_cast<std::uintptr_t>(return_address);
    for (const Range &r : library_code())
        if (at >= r.begin && at < r.end) return true;
    return false;
}

// H5Rdestroy releases a reference as a close releases an identifier.
bool is_close(const char *name)
{
    std::size_t n = std::strlen(name);
    return (n > 5 && std::strcmp(name + n - 5, "close") == 0) || std::strcmp(name, "H5Rdestroy") == 0;
}

// Counts one call; true when it is the one to fail.
bool take(const char *name)
{
    State &s = state();
    if (!s.counting || s.uncounted > 0) return false;
    long index = static_cast<long>(s.names.size());
    s.names.push_back(name);
    if (s.closes_after && s.fired && index > s.fail_at && is_close(name)) return true;
    if (index != s.fail_at) return false;
    s.fired = true;
    return true;
}

void *next(const char *name)
{
    void *real = dlsym(RTLD_NEXT, name);
    if (!real) {
        std::fprintf(stderr, "fault shim: no HDF5 function %s\n", name);
        std::abort();
    }
    return real;
}


// What a failing HDF5 function leaves: an emptied stack with one record of
// HDF5's own class.
void push_record(const char *name)
{
    H5Eclear2(H5E_DEFAULT);
    H5Epush2(H5E_DEFAULT, "fault_shim.cpp", name, __LINE__, H5E_ERR_CLS, H5E_FUNC, H5E_CANTINIT,
             "%s", "failure injected by the test");
}

template <class R>
R failure_value()
{
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_unsigned_v<R>) return 0;  // sizes: 0 is HDF5's failure
    else return static_cast<R>(-1);                     // statuses, identifiers, counts, enums
}

}  // namespace

extern "C" {

void kovix_fault_start(long fail_at)
{
    State &s = state();
    s.names.clear();
    s.opened.clear();
    s.fail_at = fail_at;
    s.fired = false;
    s.closes_after = false;
    s.counting = true;
}

void kovix_fault_start_with_closes(long fail_at)
{
    kovix_fault_start(fail_at);
    state().closes_after = true;
}

void kovix_fault_stop(void) { state().counting = false; }

size_t kovix_fault_open_ids(long long *ids, size_t max)
{
    size_t n = 0;
    for (hid_t id : state().opened)
        if (H5Iis_valid(id) > 0) {
            if (n < max) ids[n] = id;
            ++n;
        }
    return n;
}

size_t kovix_fault_count(void) { return state().names.size(); }

const char *kovix_fault_name(size_t index)
{
    return index < state().names.size() ? state().names[index] : "";
}

int kovix_fault_fired(void) { return state().fired; }

int kovix_fault_allocation(void) { return take("allocate"); }

void kovix_fault_uncounted(int entering) { state().uncounted += entering ? 1 : -1; }

}  // extern "C"

namespace {

template <class R>
R opened(bool returns_id, R result)
{
    if constexpr (std::is_same_v<R, hid_t>)
        if (returns_id && result >= 0 && state().counting && state().uncounted == 0)
            state().opened.push_back(result);
    return result;
}

}  // namespace

// A wrapper forwards, unless this is the call to fail. A failing close still
// releases the identifier, as HDF5's closes do whatever they report. Every
// identifier that a call of the library creates is remembered, so that the
// tests can tell which of them are still open afterwards.
#define KOVIX_SHIM_WRAP(ret, name, params, args)                                       \
    extern "C" ret name params                                                          \
    {                                                                                   \
        using fn = ret(*) params;                                                       \
        static fn real = reinterpret_cast<fn>(next(#name));                             \
        if (!from_library(__builtin_return_address(0))) return real args;              \
        if (take(#name)) {                                                              \
            if (is_close(#name)) (void)real args;                                       \
            push_record(#name);                                                         \
            return failure_value<ret>();                                                \
        }                                                                               \
        return opened(std::string_view(#ret) == "hid_t", real args);                    \
    }

#include "fault_shim_wrappers.inc"
