// Arbitrary field layouts, bytes and selections for QVADread_bitfield_value,
// checked against the fields computed here.
#include "kovix.h"

#include "fixture.hpp"
#include "input.hpp"

#include <cstdlib>
#include <vector>

namespace {

constexpr hsize_t length = 64;
hid_t file = -1, dset = -1;

int field(unsigned byte, unsigned offset, unsigned width)
{
    unsigned shift = offset % 32, bits = width % 32;
    unsigned mask = (1u << bits) - 1u;
    return static_cast<int>((byte >> shift) & mask);
}

// A selection of one of the four kinds over the 64 bytes.
hid_t selection(fuzz::Input &in)
{
    hid_t space = H5Dget_space(dset);
    switch (in.byte() % 4) {
    case 0: H5Sselect_none(space); break;
    case 1: H5Sselect_all(space); break;
    case 2: {
        hsize_t start = in.coordinate(), stride = 1 + in.byte() % 4, count = 1 + in.byte() % 16,
                block = 1 + in.byte() % 3;
        if (H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, &stride, &count, &block) < 0)
            H5Sselect_none(space);
        break;
    }
    default: {
        std::vector<hsize_t> points(1 + in.byte() % 8);
        for (hsize_t &p : points) p = in.coordinate() * 4 % 80;  // some past the end
        H5Sselect_elements(space, H5S_SELECT_SET, points.size(), points.data());
        break;
    }
    }
    return space;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // An in-memory file: each input rewrites the bytes.
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fapl_core(fapl, 1 << 16, 0);
    file = H5Fcreate((fuzz::temp_folder() + "/bytes.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    std::vector<unsigned char> zeros(length, 0);
    fuzz::write(file, "/bytes", {length}, H5T_STD_U8LE, zeros.data());
    dset = H5Dopen2(file, "/bytes", H5P_DEFAULT);
    fuzz::check(dset >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    int num_values = static_cast<int>(static_cast<std::int8_t>(in.byte())) % 24;
    std::vector<unsigned> offsets, lengths;
    for (int j = 0; j < num_values; ++j) {
        offsets.push_back(in.word());
        lengths.push_back(in.word());
    }
    hid_t space = selection(in);

    unsigned char bytes[length] = {};
    for (hsize_t i = 0; i < length && in.left(); ++i) bytes[i] = in.byte();
    fuzz::check(H5Dwrite(dset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes) >= 0);

    // The elements as HDF5 delivers them, to compare with. HDF5 also
    // "reads" a point on the edge of the extent; the library must refuse it.
    hssize_t m = H5Sget_select_type(space) == H5S_SEL_NONE ? 0 : H5Sget_select_npoints(space);
    std::vector<unsigned char> want(m > 0 ? m : 0);
    bool readable = true;
    hsize_t first = 0, last = 0;
    if (m > 0) readable = H5Sget_select_bounds(space, &first, &last) >= 0 && last < length;
    if (m > 0 && readable) {
        hsize_t n = static_cast<hsize_t>(m);
        hid_t mem = H5Screate_simple(1, &n, nullptr);
        H5E_BEGIN_TRY { readable = H5Dread(dset, H5T_NATIVE_UCHAR, mem, space, H5P_DEFAULT,
                                           want.data()) >= 0; }
        H5E_END_TRY;
        H5Sclose(mem);
    }

    std::size_t fields = num_values > 0 ? static_cast<std::size_t>(num_values) : 0;
    std::vector<int> values(want.size() * fields + 1, -1);  // exactly M x fields, plus a sentinel
    herr_t result = QVADread_bitfield_value(dset, num_values, offsets.data(), lengths.data(), space,
                                            values.data());
    if (result == 0) {
        if (!readable) std::abort();
        for (std::size_t i = 0; i < want.size(); ++i)
            for (std::size_t j = 0; j < fields; ++j)
                if (values[i * fields + j] != field(want[i], offsets[j], lengths[j])) std::abort();
        if (values.back() != -1) std::abort();
    } else if (readable && m >= 0) {
        std::abort();  // a selection HDF5 reads must be split
    }
    H5Sclose(space);
    return 0;
}
