// SPDX-License-Identifier: BSD-3-Clause
// Reads and describes a region through the installed kovix.hpp, and catches
// a failure; exits 0 when everything is as expected.
#include <kovix.hpp>

#include <cstdio>
#include <string>
#include <vector>

static_assert(KOVIX_HAS_SPAN == (__cplusplus >= 202002L), "span overloads follow the standard");

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "consumer_cxx.h5";
    try {
        kovix::handle file(H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        hsize_t dims[1] = {10};
        kovix::handle space(H5Screate_simple(1, dims, nullptr));
        kovix::handle dset(H5Dcreate2(file, "/d", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        std::vector<int> values;
        for (int i = 0; i < 10; ++i) values.push_back(i * i);
        H5Dwrite(dset, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());

        // Both corners are inclusive, so {3} to {6} selects four elements, the squares 9, 16, 25
        // and 36.
        kovix::region_ref ref = kovix::create_region_reference(file, "/d", {{3}, {6}});
        std::vector<int> got = kovix::read_region<int>(file, ref);
#if KOVIX_HAS_SPAN
        int room[4] = {0};
        // This overload fills the caller's array and returns the number of elements. A wrong
        // outcome empties got, so that the one comparison further down reports it.
        if (kovix::read_region<int>(file, ref, room) != 4 || room[3] != 36) got.clear();
#endif
        kovix::region_info info = kovix::describe(file, ref);
        // Every part of the installed interface is there: references stored
        // and loaded again.
        kovix::write_references(file, "/refs", {ref, ref});
        if (kovix::read_references(file, "/refs") != std::vector<kovix::region_ref>{ref, ref}) got.clear();
        if (got != std::vector<int>{9, 16, 25, 36} || info.path != "/d" || info.first.end[0] != 6) {
            std::fprintf(stderr, "consumer_cxx: wrong result\n");
            return 1;
        }
        // The inner try expects the failure of an empty reference. Returning normally is an error
        // here, and an exception of another type passes on to the outer handler, which also ends
        // with 1.
        try {
            (void)kovix::read_region<int>(file, kovix::region_ref());
            std::fprintf(stderr, "consumer_cxx: no exception\n");
            return 1;
        } catch (const kovix::error &e) {
            // The error must name the C function that failed, its message and the C++ call that
            // was made. Wrapping operation() in a std::string makes the comparison one of text
            // even if it returns a plain pointer.
            if (e.function() != "QVABread_region" || e.message() != "QVAB: Failed to open object referenced" ||
                std::string(e.operation()) != "kovix::read_region") {
                std::fprintf(stderr, "consumer_cxx: wrong error: %s\n", e.what());
                return 1;
            }
        }
        // Takes the two digits of the year from the standard's number: 201703 / 100 = 2017, and
        // 2017 % 100 = 17.
        std::printf("consumer_cxx (C++%ld): read %zu elements of %s\n", __cplusplus / 100 % 100, got.size(),
                    info.path.c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "consumer_cxx: %s\n", e.what());
        return 1;
    }
}
