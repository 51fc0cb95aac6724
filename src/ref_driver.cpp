// SPDX-License-Identifier: BSD-3-Clause
// The file driver for the targets of references into other files (see
// ref_driver.hpp).
#include "ref_driver.hpp"

#include "uncounted.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace kovix::ref_driver {

#if H5_VERSION_GE(1, 12, 0)
std::string lookup(const std::string &folder, const std::string &name)
{
    std::filesystem::path given(name);
    if (folder.empty() || given.is_absolute()) return name;
    std::filesystem::path beside = std::filesystem::path(folder) / given;
    std::error_code error;
    return std::filesystem::exists(beside, error) && !error ? beside.string() : name;
}
#endif

#if KOVIX_HAVE_REF_DRIVER

namespace {

// A write that HDF5 made, kept in memory: a list in the order written,
// allocated with malloc, so that running out of memory is a failed write
// that HDF5 reports rather than an exception through its C frames.
struct Written {
    Written *next;
    haddr_t addr;
    std::size_t size;
    unsigned char bytes[1];
};

// HDF5 fills in the public part; `inner` is the sec2 file underneath.
struct File {
    H5FD_t pub;
    H5FD_t *inner;
    Written *first;
    Written *last;
};

File *own(H5FD_t *f) noexcept { return reinterpret_cast<File *>(f); }
const File *own(const H5FD_t *f) noexcept { return reinterpret_cast<const File *>(f); }

// The driver's information in an access list is the referencing file's
// folder, a string of its own.
void *copy_folder(const void *folder)
{
    std::size_t n = std::strlen(static_cast<const char *>(folder)) + 1;
    void *copy = std::malloc(n);
    if (copy) std::memcpy(copy, folder, n);
    return copy;
}
herr_t free_folder(void *folder)
{
    std::free(folder);
    return 0;
}

H5FD_t *open(const char *name, unsigned flags, hid_t fapl, haddr_t)
{
    [[maybe_unused]] Uncounted in;
    // Targets are opened, never made.
    if (flags & (H5F_ACC_CREAT | H5F_ACC_TRUNC | H5F_ACC_EXCL)) return nullptr;
    const void *info = H5Pget_driver_info(fapl);
    std::string path = lookup(info ? static_cast<const char *>(info) : "", name);
    hid_t sec2 = H5Pcreate(H5P_FILE_ACCESS);
    H5FD_t *inner = sec2 >= 0 && H5Pset_fapl_sec2(sec2) >= 0
                        ? H5FDopen(path.c_str(), H5F_ACC_RDONLY, sec2, HADDR_UNDEF)
                        : nullptr;
    if (sec2 >= 0) H5Pclose(sec2);
    if (!inner) return nullptr;
    auto *f = static_cast<File *>(std::calloc(1, sizeof(File)));
    if (!f) {
        H5FDclose(inner);
        return nullptr;
    }
    f->inner = inner;
    return &f->pub;
}

herr_t close(H5FD_t *f)
{
    [[maybe_unused]] Uncounted in;
    herr_t closed = H5FDclose(own(f)->inner);
    for (Written *w = own(f)->first; w;) {
        Written *next = w->next;
        std::free(w);
        w = next;
    }
    std::free(own(f));
    return closed;
}

// Through the files underneath, so that HDF5 shares one open of a target
// between the references that reach it.
int compare(const H5FD_t *a, const H5FD_t *b)
{
    [[maybe_unused]] Uncounted in;
    return H5FDcmp(own(a)->inner, own(b)->inner);
}

herr_t query(const H5FD_t *f, unsigned long *flags)
{
    [[maybe_unused]] Uncounted in;
    if (!f) {
        *flags = 0;
        return 0;
    }
    return H5FDquery(own(f)->inner, flags);
}

haddr_t get_eoa(const H5FD_t *f, H5FD_mem_t type)
{
    [[maybe_unused]] Uncounted in;
    return H5FDget_eoa(own(f)->inner, type);
}
herr_t set_eoa(H5FD_t *f, H5FD_mem_t type, haddr_t addr)
{
    [[maybe_unused]] Uncounted in;
    return H5FDset_eoa(own(f)->inner, type, addr);
}
haddr_t get_eof(const H5FD_t *f, H5FD_mem_t type)
{
    [[maybe_unused]] Uncounted in;
    return H5FDget_eof(own(f)->inner, type);
}
herr_t get_handle(H5FD_t *f, hid_t fapl, void **handle)
{
    [[maybe_unused]] Uncounted in;
    return H5FDget_vfd_handle(own(f)->inner, fapl, handle);
}

// The file's bytes with what HDF5 wrote over them, in the order written.
herr_t read(H5FD_t *f, H5FD_mem_t type, hid_t dxpl, haddr_t addr, size_t size, void *buf)
{
    [[maybe_unused]] Uncounted in;
    if (H5FDread(own(f)->inner, type, dxpl, addr, size, buf) < 0) return -1;
    for (const Written *w = own(f)->first; w; w = w->next) {
        haddr_t from = std::max(addr, w->addr);
        haddr_t to = std::min(addr + size, w->addr + w->size);
        if (from < to)
            std::memcpy(static_cast<unsigned char *>(buf) + (from - addr), w->bytes + (from - w->addr), to - from);
    }
    return 0;
}

herr_t write(H5FD_t *f, H5FD_mem_t, hid_t, haddr_t addr, size_t size, const void *buf)
{
    auto *w = static_cast<Written *>(std::malloc(std::max(sizeof(Written), offsetof(Written, bytes) + size)));
    if (!w) return -1;
    w->next = nullptr;
    w->addr = addr;
    w->size = size;
    std::memcpy(w->bytes, buf, size);
    File *file = own(f);
    (file->last ? file->last->next : file->first) = w;
    file->last = w;
    return 0;
}

// A shared lock whatever HDF5 asks for: the file is only read. A process
// that holds the file for writing keeps it from being opened.
herr_t lock(H5FD_t *f, bool)
{
    [[maybe_unused]] Uncounted in;
    return H5FDlock(own(f)->inner, false);
}
herr_t unlock(H5FD_t *f)
{
    [[maybe_unused]] Uncounted in;
    return H5FDunlock(own(f)->inner);
}

std::atomic<hid_t> registered{H5I_INVALID_HID};
std::mutex registering;

// HDF5 unregisters every driver when it closes, and says so.
herr_t terminate()
{
    registered.store(H5I_INVALID_HID, std::memory_order_release);
    return 0;
}

H5FD_class_t driver_class() noexcept
{
    H5FD_class_t cls{};
    cls.version = H5FD_CLASS_VERSION;
    // A value of the range HDF5 leaves to drivers of their own: this one
    // writes no driver information into any file, so it is never looked up
    // by its value.
    cls.value = static_cast<H5FD_class_value_t>(H5_VFD_RESERVED + 0x6b);
    cls.name = "kovix reference targets";
    cls.maxaddr = static_cast<haddr_t>(INT64_MAX);  // sec2's, which opens the file
    cls.fc_degree = H5F_CLOSE_WEAK;
    cls.terminate = terminate;
    cls.fapl_copy = copy_folder;
    cls.fapl_free = free_folder;
    cls.open = open;
    cls.close = close;
    cls.cmp = compare;
    cls.query = query;
    cls.get_eoa = get_eoa;
    cls.set_eoa = set_eoa;
    cls.get_eof = get_eof;
    cls.get_handle = get_handle;
    cls.read = read;
    cls.write = write;
    // No truncate: HDF5 would cut or extend the file to its allocated end.
    cls.lock = lock;
    cls.unlock = unlock;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::copy(map, map + H5FD_MEM_NTYPES, cls.fl_map);
    return cls;
}

}  // namespace

hid_t id() noexcept
{
    hid_t known = registered.load(std::memory_order_acquire);
    if (known >= 0) return known;
    std::lock_guard<std::mutex> guard(registering);
    known = registered.load(std::memory_order_acquire);
    if (known >= 0) return known;
    static const H5FD_class_t cls = driver_class();
    known = H5FDregister(&cls);
    registered.store(known, std::memory_order_release);
    return known;
}

bool opened_through(hid_t file) noexcept
{
    // Registered here too, so that the question always makes the same calls.
    hid_t known = id();
    if (known < 0) return false;
    hid_t fapl = H5Fget_access_plist(file);
    if (fapl < 0) return false;
    bool ours = H5Pget_driver(fapl) == known;
    H5Pclose(fapl);
    return ours;
}

#endif

}  // namespace kovix::ref_driver
