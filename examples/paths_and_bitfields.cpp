// SPDX-License-Identifier: BSD-3-Clause
// Path-based reads and bit fields through kovix.hpp: read and copy blocks
// by file name and dataset path, and split status bytes into their fields,
// for the whole dataset, one block, and a referenced region.
#include <kovix.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Status bytes of an instrument: bit 0 "valid", bits 1-3 a gain code,
// bits 4-7 a channel number.
const std::vector<kovix::bitfield> status_fields{{0, 1}, {1, 3}, {4, 4}};

void write_files()
{
    kovix::handle file(H5Fcreate("instrument.h5", H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    hsize_t dims[2] = {4, 8};
    kovix::handle space(H5Screate_simple(2, dims, nullptr));
    std::vector<float> samples;
    std::vector<std::uint8_t> status;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            samples.push_back(0.5f * (i * 8 + j));
            status.push_back(static_cast<std::uint8_t>((j << 4) | ((i + j) % 8) << 1 | ((i + j) % 3 != 0)));
        }
    kovix::handle data(H5Dcreate2(file, "/samples", H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Dwrite(data, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, samples.data());
    kovix::handle flags(H5Dcreate2(file, "/status", H5T_STD_U8LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Dwrite(flags, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, status.data());
}

void print_fields(const char *what, const kovix::bitfield_values &v)
{
    std::printf("%s: %zu elements\n", what, v.elements());
    for (std::size_t i = 0; i < v.elements() && i < 4; ++i)
        std::printf("  valid %d gain %d channel %d\n", v(i, 0), v(i, 1), v(i, 2));
}

}  // namespace

int main()
try {
    write_files();

    // Rows 1-2, columns 2-5, by name and path: no identifiers to manage.
    std::array<int, 2> start{1, 2}, end{2, 5};
    kovix::block b(start, end);
    std::vector<float> part = kovix::read_block<float>("instrument.h5", "/samples", b);
    std::printf("samples %zu values:", part.size());
    for (float v : part) std::printf(" %g", v);
    std::printf("\n");

    // The same block into a buffer of the caller's, reused across reads.
    std::vector<double> room(b.elements());
    kovix::read_block("instrument.h5", "/samples", b, room);
    std::printf("into a buffer: first %g, last %g\n", room.front(), room.back());

    // A copy into another file, and a read of the copy.
    kovix::copy_block("instrument.h5", "/samples", b, "extract.h5", "/copies/samples");
    std::vector<float> copied = kovix::read_block<float>("extract.h5", "/copies/samples", {{0, 0}, {1, 3}});
    std::printf("copied %zu values, same as read: %s\n", copied.size(), copied == part ? "yes" : "no");

    // Bit fields: the whole dataset, a block of it, and a referenced region.
    kovix::handle file = kovix::open_file("instrument.h5", H5F_ACC_RDWR);
    kovix::handle status(H5Dopen2(file, "/status", H5P_DEFAULT));
    print_fields("all status bytes", kovix::bitfields(status, status_fields));
    print_fields("block", kovix::bitfields(status, b, status_fields));
    kovix::region_ref row = kovix::create_region_reference(file, "/status", {{3, 0}, {3, 7}});
    print_fields("referenced row 3", kovix::bitfields(file, row, status_fields));
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "paths_and_bitfields: %s\n", e.what());
    return 1;
}
