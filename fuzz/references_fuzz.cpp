// SPDX-License-Identifier: BSD-3-Clause
// Arbitrary 12-byte references against a fixture file: QVABread_region,
// QVABget_region_info and QVABcopy_reference must fail cleanly or deliver
// exactly what they promise, never touching memory past the buffers that
// their own counts size. What they deliver is checked against the region as
// plain HDF5 resolves it and the values that the fixture wrote.
#include "kovix.h"

#include "fixture.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

hid_t source = -1;
std::string destination;

// The heap identities (collection address, object index) of the fixture's
// references. HDF5 1.10 reads a global heap object without checking its index
// against the collection (H5HG_read), so a reference naming an existing
// collection with an index of no object crashes HDF5 itself, before the
// library could tell. Such references keep their collection and get one of
// its real indices; every other address is passed on as it comes. HDF5 2.x
// built with its assertions on (Debian unstable's) aborts on a collection
// address where no global heap starts (H5HG__cache_heap_get_final_load_size),
// so there every reference names one of the fixture's collections.
struct HeapId {
    std::uint64_t collection;
    std::uint32_t index;
};
std::vector<HeapId> known;

void tame(hdset_reg_ref_t &raw)
{
    // An array of bytes up to HDF5 1.10, a struct holding them from 1.12 on.
    auto *ref = reinterpret_cast<unsigned char *>(&raw);
    HeapId id;
    std::memcpy(&id.collection, ref, 8);
    std::memcpy(&id.index, ref + 8, 4);
#if H5_VERSION_GE(2, 0, 0)
    bool known_collection = false;
    for (const HeapId &k : known) known_collection = known_collection || k.collection == id.collection;
    if (!known_collection && !known.empty()) {
        id.collection = known[id.collection % known.size()].collection;
        std::memcpy(ref, &id.collection, 8);
    }
#endif
    std::vector<std::uint32_t> indices;
    for (const HeapId &k : known)
        if (k.collection == id.collection) indices.push_back(k.index);
    if (indices.empty()) return;
    std::uint32_t index = indices[id.index % indices.size()];
    std::memcpy(ref + 8, &index, 4);
}

// The memory types a reference may be read as.
hid_t memory_type(std::uint8_t which)
{
    switch (which % 3) {
    case 0: return H5T_NATIVE_INT;
    case 1: return H5T_NATIVE_DOUBLE;
    default: return H5T_NATIVE_UINT8;
    }
}

// Each read value against the fixture's value at its position, converted as
// HDF5 converts it.
bool values_match(const fuzz::Region &r, const void *buf, hid_t type)
{
    const std::size_t size = H5Tget_size(type);
    for (std::size_t k = 0; k < r.elements.size(); ++k) {
        double v = 0;
        if (!fuzz::source_value(r.path, r.elements[k], v)) return false;
        if (fuzz::element(static_cast<const char *>(buf) + k * size, type) != fuzz::as_type(v, type))
            return false;
    }
    return true;
}

void read_region(const hdset_reg_ref_t *ref, hid_t type, const fuzz::Region *r)
{
    size_t n = 0;
    herr_t counted = QVABread_region(source, ref, type, &n, nullptr);
    // A block or point selection of a fixture dataset is read; what else
    // succeeds must be what HDF5 resolves too.
    bool readable = r && (r->sel == H5S_SEL_HYPERSLABS || r->sel == H5S_SEL_POINTS) &&
                    fuzz::numeric_dataset(r->path);
    if (counted < 0) {
        if (readable) std::abort();
        return;
    }
    if (!r || n != r->elements.size()) std::abort();
    // Exactly the room that the count asks for.
    std::size_t bytes = n * H5Tget_size(type);
    void *buf = std::malloc(bytes ? bytes : 1);
    size_t again = 0;
    herr_t result = QVABread_region(source, ref, type, &again, buf);
    if (result == 0 && (again != n || !values_match(*r, buf, type))) std::abort();
    if (result != 0 && readable) std::abort();
    std::free(buf);
}

// Checks the outputs against the region HDF5 resolves. Returns the first
// block's element count when the region is a hyperslab.
std::uint64_t region_info(const hdset_reg_ref_t *ref, const fuzz::Region *r)
{
    size_t len = 0, count = 0;
    int rank = -1;
    H5S_sel_type sel = H5S_SEL_ERROR;
    if (QVABget_region_info(source, ref, &len, nullptr, &rank, nullptr, &sel, &count, nullptr) < 0)
        return 0;
    if (!r || rank != static_cast<int>(r->dims.size()) || len != r->path.size() + 1 ||
        sel != r->sel || count != r->count)
        std::abort();
    std::vector<char> path(len);
    std::vector<hsize_t> corners(sel == H5S_SEL_HYPERSLABS ? 2 * rank : rank);
    hid_t type = -1;
    size_t room = len;
    if (QVABget_region_info(source, ref, &room, path.data(), &rank, &type, &sel, &count,
                            corners.empty() ? nullptr : corners.data()) < 0)
        return 0;
    if (type >= 0) H5Tclose(type);
    if (path.back() != '\0' || r->path != path.data() || (count > 0 && corners != r->first))
        std::abort();
    std::uint64_t n = 0;
    if (sel != H5S_SEL_HYPERSLABS || !fuzz::block_elements(corners.data(), rank, 1u << 20, n))
        return 0;
    return n;
}

// What /d of the destination holds: zeros, then each successful copy.
std::vector<int> destination_model(4096, 0);

// The copy of the first block lands in the first n elements of /d, converted
// to int, and the new reference selects exactly them; a failed copy leaves
// /d alone.
void copy_reference(const hdset_reg_ref_t *ref, const fuzz::Region &r, std::uint64_t n)
{
    const hsize_t corners[] = {0, n - 1};
    hdset_reg_ref_t copy;
    herr_t result = QVABcopy_reference(source, ref, destination.c_str(), "/d", corners, &copy);
    if (result == 0) {
        std::vector<std::uint64_t> first = fuzz::block_positions(r.dims, r.first.data());
        if (first.size() != n) std::abort();
        for (std::uint64_t k = 0; k < n; ++k) {
            double v = 0;
            if (!fuzz::source_value(r.path, first[k], v)) std::abort();
            destination_model[k] = static_cast<int>(fuzz::as_type(v, H5T_NATIVE_INT));
        }
    }
    hid_t dst = H5Fopen(destination.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    fuzz::check(dst >= 0);
    std::vector<int> held(4096);
    hid_t d = H5Dopen2(dst, "/d", H5P_DEFAULT);
    fuzz::check(d >= 0 && H5Dread(d, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, held.data()) >= 0);
    H5Dclose(d);
    if (held != destination_model) std::abort();
    if (result == 0) {
        fuzz::Region made;
        if (!fuzz::resolve(dst, &copy, made) || made.path != "/d" || made.sel != H5S_SEL_HYPERSLABS ||
            made.count != 1 || made.first != std::vector<hsize_t>(corners, corners + 2))
            std::abort();
    }
    H5Fclose(dst);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    source = H5Fopen(fuzz::make_source("src.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    destination = fuzz::temp_folder() + "/dst.h5";
    hid_t dst = H5Fcreate(destination.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<int> zeros(4096, 0);
    fuzz::write(dst, "/d", {4096}, H5T_NATIVE_INT, zeros.data());
    H5Fclose(dst);
    fuzz::check(source >= 0);
    hid_t refs = H5Dopen2(source, "/refs", H5P_DEFAULT);
    hdset_reg_ref_t stored[5];
    fuzz::check(H5Dread(refs, H5T_STD_REF_DSETREG, H5S_ALL, H5S_ALL, H5P_DEFAULT, stored) >= 0);
    H5Dclose(refs);
    for (const hdset_reg_ref_t &raw : stored) {
        auto *r = reinterpret_cast<const unsigned char *>(&raw);
        HeapId id;
        std::memcpy(&id.collection, r, 8);
        std::memcpy(&id.index, r + 8, 4);
        known.push_back(id);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < sizeof(hdset_reg_ref_t)) return 0;
    hdset_reg_ref_t ref;
    std::memcpy(&ref, data, sizeof ref);
    tame(ref);
    std::uint8_t how = size > sizeof ref ? data[sizeof ref] : 0;

    fuzz::Region region;
    const fuzz::Region *r = fuzz::resolve(source, &ref, region) ? &region : nullptr;
    read_region(&ref, memory_type(how), r);
    std::uint64_t n = region_info(&ref, r);
    if (n > 0 && n <= 4096 && (how & 0x80)) copy_reference(&ref, *r, n);
    return 0;
}
