// SPDX-License-Identifier: BSD-3-Clause
#include "refs2.hpp"

#if H5_VERSION_GE(1, 12, 0)

#include "frame.hpp"
#include "name_answers.hpp"
#include "ref_driver.hpp"
#include "same_file.hpp"
#include "stored_refs.hpp"
#include "uncounted.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kovix::refs2 {

void destroy(void *refs, std::size_t count) noexcept
{
    auto *r = static_cast<H5R_ref_t *>(refs);
    for (std::size_t i = 0; i < count; ++i) {
        // The result is not looked at, so one reference that HDF5 fails to destroy does not stop
        // the loop from reaching the ones after it.
        H5Rdestroy(&r[i]);
        std::memset(&r[i], 0, sizeof r[i]);
    }
}

namespace {

// A name that HDF5 gives through `get`, asked first with room for most
// names (one query instead of two) and again with room for this one.
template <class Get>
std::string name_of(Get get)
{
    char room[NameAnswers::name_room];
    ssize_t n = get(room, sizeof room);
    // A failed query and an empty name both come back as an empty string, which the callers take
    // to mean that the name is unknown.
    if (n <= 0) return {};
    std::size_t length = static_cast<std::size_t>(n);
    // HDF5's length leaves out the terminator, so a name of exactly `sizeof room` characters was
    // cut and takes the second query.
    if (length < sizeof room) return std::string(room, length);
    std::string name(length + 1, '\0');
    if (get(name.data(), name.size()) < 0) return {};
    name.resize(length);
    return name;
}

std::string stored_name(const H5R_ref_t *ref)
{
    return name_of([ref](char *buf, std::size_t size) { return H5Rget_file_name(ref, buf, size); });
}

std::string file_name(hid_t loc)
{
    return name_of([loc](char *buf, std::size_t size) { return H5Fget_name(loc, buf, size); });
}

#if !KOVIX_HAVE_REF_DRIVER
bool present(const std::filesystem::path &p)
{
    // A query that fails counts as absent.
    std::error_code error;
    return std::filesystem::exists(p, error) && !error;
}
#endif

// Whether this process holds `name` open for writing (or, with `for_writing`
// false, read-only) through some identifier. Files opened through kovix's
// driver count as neither: HDF5 holds them for writing, but they are read
// only.
bool held_open(const std::string &name, bool for_writing)
{
    [[maybe_unused]] Uncounted scan;
    return held_open_as(name.c_str(), [for_writing](hid_t file) {
        unsigned intent = 0;
        // A file whose intent cannot be had matches neither way. Read-only has no bit of its own:
        // it is the absence of H5F_ACC_RDWR.
        if (H5Fget_intent(file, &intent) < 0 || ((intent & H5F_ACC_RDWR) != 0) != for_writing) return false;
#if KOVIX_HAVE_REF_DRIVER
        if (ref_driver::opened_through(file)) return false;
#endif
        return true;
    });
}

}  // namespace

bool names_file_of(hid_t loc, const H5R_ref_t *ref) noexcept
{
    std::string stored = stored_name(ref);
    std::string own = file_name(loc);
    // Equal names settle it without asking the file system; `same_file` then catches two spellings
    // of one file.
    return !stored.empty() && !own.empty() && (stored == own || same_file(stored.c_str(), own.c_str()));
}

Reopen reopen(hid_t loc, const H5R_ref_t *ref, std::string &folder, NameAnswers *answers) noexcept
{
    char room[NameAnswers::name_room];
    ssize_t n = H5Rget_file_name(ref, room, sizeof room);
    if (n <= 0) return Reopen::as_hdf5_does;
    std::size_t length = static_cast<std::size_t>(n);
    const unsigned char *known = answers && length < sizeof room ? answers->find(loc, room, length) : nullptr;
    // A remembered `through_driver` cannot be returned yet, because `folder` still has to be
    // filled for this call; the other answers leave it unused.
    if (known && static_cast<Reopen>(*known) != Reopen::through_driver) return static_cast<Reopen>(*known);
    std::string stored = length < sizeof room ? std::string(room, length) : stored_name(ref);
    std::string own = loc == H5I_INVALID_HID ? std::string() : file_name(loc);
    if (stored.empty()) return Reopen::as_hdf5_does;
    if (!own.empty() && (stored == own || same_file(stored.c_str(), own.c_str()))) {
        if (answers) answers->remember(loc, stored.data(), stored.size(), static_cast<unsigned char>(Reopen::as_hdf5_does));
        return Reopen::as_hdf5_does;
    }
    // From "data/a.h5" the folder is "data"; from a bare "a.h5" it is empty, and the lookup then
    // takes the stored name as given.
    folder = own.empty() ? std::string() : std::filesystem::path(own).parent_path().string();
    if (known) return Reopen::through_driver;
    std::string target = ref_driver::lookup(folder, stored);
    // The names differ when the lookup found a file beside the referencing one. With "data/b.h5"
    // found for a stored "b.h5", HDF5 would look for "b.h5" in the working folder, so the answer
    // is `elsewhere` unless both names lead to one file.
    bool beside_is_another = target != stored && !same_file(target.c_str(), stored.c_str());
    Reopen answer = beside_is_another ? Reopen::elsewhere : Reopen::as_hdf5_does;
#if KOVIX_HAVE_REF_DRIVER
    // This replaces either answer above, so `elsewhere` remains only for a target already held
    // open for writing.
    if (!held_open(target, true)) answer = Reopen::through_driver;
#endif
    // A location whose file's name cannot be had is asked again.
    if (answers && (loc == H5I_INVALID_HID || !own.empty()))
        answers->remember(loc, stored.data(), stored.size(), static_cast<unsigned char>(answer));
    return answer;
}

#if !KOVIX_HAVE_REF_DRIVER
bool target_read_only(const H5R_ref_t *ref) noexcept
{
    std::string stored = stored_name(ref);
    // Presence is tested first because `access` fails for a missing file too, which would then
    // pass for a read-only one.
    return !stored.empty() && present(stored) &&
           (access(stored.c_str(), W_OK) != 0 || held_open(stored, false));
}
#endif

unsigned kinds(hid_t type) noexcept
{
    switch (H5Tget_class(type)) {
    case H5T_REFERENCE: {
        htri_t is_new = H5Tequal(type, H5T_STD_REF);
        return is_new < 0 ? unknown : is_new > 0 ? new_kind : old_kind;
    }
    case H5T_COMPOUND: {
        unsigned found = 0;
        int members = H5Tget_nmembers(type);
        for (int i = 0; i < members; ++i) {
            hid_t member = H5Tget_member_type(type, static_cast<unsigned>(i));
            if (member < 0) return unknown;
            // Kinds add up over the members: one old and one new reference give 1 | 2 = 3.
            found |= kinds(member);
            H5Tclose(member);
        }
        // A negative count skips the loop, so the failure is told apart from an empty result only
        // here.
        return members < 0 ? unknown : found;
    }
    case H5T_ARRAY:
    case H5T_VLEN: {
        hid_t super = H5Tget_super(type);
        if (super < 0) return unknown;
        unsigned found = kinds(super);
        H5Tclose(super);
        return found;
    }
    case H5T_NO_CLASS:
        return unknown;
    default:
        return 0;
    }
}

bool unsafe_conversion(hid_t from, hid_t to, bool reading) noexcept
{
    unsigned a = kinds(from), b = kinds(to);
    // The bits are not paired member by member: a type holding both kinds, converted to itself,
    // gives 3 and 3 and counts as unsafe.
    if (((a | b) & unknown) || ((a & new_kind) && (b & old_kind))) return true;
    return !reading && (a & old_kind) && (b & new_kind);
}

// `rank` must be the region's own rank, since HDF5 fills as many coordinates per corner as the
// region has dimensions.
bool bounding_box(hid_t region, int rank, hsize_t *box) noexcept
{
    if (rank <= 0 || rank > H5S_MAX_RANK) return false;
    hssize_t selected = H5Sget_select_npoints(region);
    if (selected <= 0 || H5Sget_select_bounds(region, box, box + rank) < 0) return false;
    hsize_t volume = 1;
    // Corners are inclusive, hence the + 1: (1,2) to (3,5) holds 3 * 4 = 12 elements, so a
    // hyperslab with 6 selected has gaps and fails. A volume that overflows cannot equal the
    // count.
    for (int d = 0; d < rank; ++d)
        if (__builtin_mul_overflow(volume, box[rank + d] - box[d] + 1, &volume)) return false;
    return volume == static_cast<hsize_t>(selected);
}

bool first_block(hid_t region, int rank, hsize_t *block) noexcept
{
    // The type is tested before the box, so a point selection is refused even when its points fill
    // their bounding box.
    if (rank <= 0 || H5Sget_select_type(region) != H5S_SEL_HYPERSLABS) return false;
    // `bounding_box` may leave corners in `block` when it returns false; the block list query then
    // overwrites them with the first block's.
    return bounding_box(region, rank, block) ||
           H5Sget_select_hyper_blocklist(region, 0, 1, block) >= 0;
}

}  // namespace kovix::refs2

#endif
