// SPDX-License-Identifier: BSD-3-Clause
// Arbitrary field layouts, bytes and selections for QVADread_bitfield_value,
// checked against the rule written out here with 64-bit arithmetic, apart
// from however the library computes it, on the bytes that HDF5 itself reads
// for the selection.
#include "kovix.h"

#include "fixture.hpp"
#include "input.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Datasets of several lengths, so that every way of extracting runs with
// every tail: a few bytes, vector blocks of 16 with 0 to 15 left over, a
// table from 256 elements on, and outputs of one to many megabytes. Short
// ones are chosen most often (the longest costs about half a second under
// the sanitizers), so that a few seconds of fuzzing still run many inputs.
constexpr hsize_t lengths_of[] = {64,   16,    17,    255,   256, 273, 4111, 65543,
                                  (hsize_t(1) << 18) + 5, (hsize_t(1) << 20) + 5};
constexpr int datasets = sizeof lengths_of / sizeof lengths_of[0];
constexpr int chosen[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2,
                            2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 8, 8, 9};

hid_t file = -1;
hid_t dset[datasets];

// A field: `length` bits from bit `offset` of the byte, both taken modulo 32.
int expected_field(std::uint8_t byte, unsigned offset, unsigned length)
{
    std::uint64_t shift = offset & 31u, width = length & 31u;
    std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    return static_cast<int>((std::uint64_t(byte) >> shift) & mask);
}

// A selection of one of the four kinds over the dataset's `length` bytes.
hid_t selection(fuzz::Input &in, hid_t d, hsize_t length)
{
    hid_t space = H5Dget_space(d);
    switch (in.byte() % 4) {
    case 0: H5Sselect_none(space); break;
    case 1: H5Sselect_all(space); break;
    case 2: {
        hsize_t start = in.coordinate(), stride = 1 + in.byte() % 4, block = 1 + in.byte() % 3;
        // Counts spread over the whole length, plus a few to vary the tails.
        hsize_t count = 1 + in.byte() * (length / (256 * stride)) + in.byte() % 17;
        if (block > stride) block = stride;
        if (H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, &stride, &count, &block) < 0)
            H5Sselect_none(space);
        break;
    }
    default: {
        std::vector<hsize_t> points(1 + in.byte() % 8);
        // Some on the edge of the extent and past it.
        for (hsize_t &p : points) p = in.coordinate() * 4 % (length + 16);
        H5Sselect_elements(space, H5S_SELECT_SET, points.size(), points.data());
        break;
    }
    }
    return space;
}

// The input's remaining bytes first, then a stream that they seed.
void fill(fuzz::Input &in, std::vector<unsigned char> &bytes)
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i < bytes.size() && in.left(); ++i) {
        bytes[i] = in.byte();
        state = (state ^ bytes[i]) * 0x100000001B3ull;
    }
    for (; i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
}

// Each input rewrites at most this many leading bytes of its dataset; the
// rest keeps the stream written at the start, which spares the longest
// datasets a rewrite per input.
constexpr hsize_t rewritten = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // An in-memory file: each input rewrites the bytes of one dataset.
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fapl_core(fapl, 1 << 20, 0);
    file = H5Fcreate((fuzz::temp_folder() + "/bytes.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    for (int k = 0; k < datasets; ++k) {
        std::vector<unsigned char> bytes(lengths_of[k]);
        fuzz::Input none(nullptr, 0);
        fill(none, bytes);
        std::string path = "/bytes" + std::to_string(k);
        fuzz::write(file, path.c_str(), {lengths_of[k]}, H5T_STD_U8LE, bytes.data());
        dset[k] = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        fuzz::check(dset[k] >= 0);
    }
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
    const int k = chosen[in.byte() % 64];
    const hid_t d = dset[k];
    const hsize_t length = lengths_of[k];
    const std::size_t lead = in.byte() % 4;
    hid_t space = selection(in, d, length);

    hsize_t prefix = length < rewritten ? length : rewritten, origin = 0;
    std::vector<unsigned char> bytes(prefix);
    fill(in, bytes);
    hid_t mem = H5Screate_simple(1, &prefix, nullptr), file_part = H5Dget_space(d);
    fuzz::check(H5Sselect_hyperslab(file_part, H5S_SELECT_SET, &origin, nullptr, &prefix, nullptr) >= 0 &&
                H5Dwrite(d, H5T_NATIVE_UCHAR, mem, file_part, H5P_DEFAULT, bytes.data()) >= 0);
    H5Sclose(file_part);
    H5Sclose(mem);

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
        H5E_BEGIN_TRY { readable = H5Dread(d, H5T_NATIVE_UCHAR, mem, space, H5P_DEFAULT,
                                           want.data()) >= 0; }
        H5E_END_TRY;
        H5Sclose(mem);
    }

    std::size_t fields = num_values > 0 ? static_cast<std::size_t>(num_values) : 0;
    // Exactly M x fields, at any alignment of int in a 16-byte line (`lead`
    // values before it), plus a sentinel.
    std::vector<int> buffer(lead + want.size() * fields + 1, -1);
    int *values = buffer.data() + lead;
    herr_t result = QVADread_bitfield_value(d, num_values, offsets.data(), lengths.data(), space,
                                            values);
    if (result == 0) {
        if (!readable) std::abort();
        for (std::size_t i = 0; i < want.size(); ++i)
            for (std::size_t j = 0; j < fields; ++j)
                if (values[i * fields + j] != expected_field(want[i], offsets[j], lengths[j]))
                    std::abort();
        for (std::size_t i = 0; i < lead; ++i)
            if (buffer[i] != -1) std::abort();
        if (buffer.back() != -1) std::abort();
    } else if (readable && m >= 0) {
        std::abort();  // a selection HDF5 reads must be split
    }
    H5Sclose(space);
    return 0;
}
