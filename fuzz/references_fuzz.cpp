// Arbitrary 12-byte references against a fixture file: QVABread_region,
// QVABget_region_info and QVABcopy_reference must fail cleanly or deliver
// exactly what they promise, never touching memory past the buffers that
// their own counts size.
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

void read_region(const hdset_reg_ref_t *ref, hid_t type)
{
    size_t n = 0;
    if (QVABread_region(source, ref, type, &n, nullptr) < 0) return;
    if (n > (1u << 20)) return;
    // Exactly the room that the count asks for.
    std::size_t bytes = n * H5Tget_size(type);
    void *buf = std::malloc(bytes ? bytes : 1);
    size_t again = 0;
    if (QVABread_region(source, ref, type, &again, buf) == 0 && again != n) std::abort();
    std::free(buf);
}

// Returns the first block's element count when the region is a hyperslab.
std::uint64_t region_info(const hdset_reg_ref_t *ref)
{
    size_t len = 0, count = 0;
    int rank = -1;
    H5S_sel_type sel = H5S_SEL_ERROR;
    if (QVABget_region_info(source, ref, &len, nullptr, &rank, nullptr, &sel, &count, nullptr) < 0)
        return 0;
    if (rank < 0 || rank > 32 || len == 0 || len > 4096) std::abort();
    std::vector<char> path(len);
    std::vector<hsize_t> corners(sel == H5S_SEL_HYPERSLABS ? 2 * rank : rank);
    hid_t type = -1;
    size_t room = len;
    if (QVABget_region_info(source, ref, &room, path.data(), &rank, &type, &sel, &count,
                            corners.empty() ? nullptr : corners.data()) < 0)
        return 0;
    if (type >= 0) H5Tclose(type);
    if (path.back() != '\0') std::abort();
    std::uint64_t n = 0;
    if (sel != H5S_SEL_HYPERSLABS || !fuzz::block_elements(corners.data(), rank, 1u << 20, n))
        return 0;
    return n;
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

    read_region(&ref, memory_type(how));
    std::uint64_t n = region_info(&ref);
    if (n > 0 && n <= 4096 && (how & 0x80)) {
        const hsize_t corners[] = {0, n - 1};
        hdset_reg_ref_t copy;
        QVABcopy_reference(source, &ref, destination.c_str(), "/d", corners, &copy);
    }
    return 0;
}
