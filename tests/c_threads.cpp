// SPDX-License-Identifier: BSD-3-Clause
// The C functions of kovix.h called directly from eight threads at once, each
// thread through every function: reads, failures, creation, copies and the
// references to every object of a group. Built on its own so that a
// ThreadSanitizer build (tools/tsan) can run exactly these.
#include "kovix.h"

#include "fixtures.hpp"
#include "references.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The failures of one thread, caught by its own handler: how many stacks,
// and the message of the last stack's record of the library.
struct Failures {
    int stacks = 0;
    std::string message;
};

// Callback for H5Ewalk2. The walk goes upward, from the innermost record to the API function, and
// each match overwrites the message, so the outermost record of the library's own class is the one
// kept. Records of HDF5's own class are passed over.
herr_t note_record(unsigned, const H5E_error2_t *e, void *data)
{
    // A record without a description gives an empty message, because assigning a null pointer to a
    // std::string is undefined.
    if (e->cls_id == H5HL_ERR_CLS_g) static_cast<Failures *>(data)->message = e->desc ? e->desc : "";
    // Zero lets the walk go on to the next record; any other value would end it before the
    // outermost one is seen.
    return 0;
}

// The handler that rounds() installs. It counts stacks, not records, so a failure that pushed
// several records still adds one, which is what the before + 1 and before + 2 checks rely on.
void note_stack(hid_t stack, void *data)
{
    ++static_cast<Failures *>(data)->stacks;
    H5Ewalk2(stack, H5E_WALK_UPWARD, note_record, data);
}

class CThreads : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns from it at once and keeps the test body from running, so no
        // thread starts with the source file and ref unset.
        if (!kt::threadsafe_hdf5()) GTEST_SKIP() << "HDF5 is not built thread-safe";
        kt::H5Id f = kt::create_file(name);
        kt::write_dataset(f, "/grid", dims, values);
        std::vector<unsigned char> bytes(64);
        // The cast keeps the value modulo 256. As 37 is odd, the 64 bytes all differ: 11, 48, 85
        // and so on, with index 7 wrapping from 270 to 14. A field taken from the wrong byte
        // therefore tends to show.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
        kt::write_dataset(f, "/bytes", {bytes.size()}, H5T_NATIVE_UCHAR, H5T_NATIVE_UCHAR, bytes.data());
        byte_values = bytes;
        // Made once here, before the threads exist. Afterwards ref, want, byte_values, block and
        // name are shared by all threads without a lock, so rounds() must go on only reading them.
        ref = kt::block_ref(f, "/grid", {block});
    }

    // One thread's rounds; returns the number of wrong outcomes. Thread t
    // owns the file `own`, whose group /g holds t + 1 datasets, so that the
    // threads' visits count differently.
    int rounds(int t, int count)
    {
        int wrong = 0;
        // Records a failure and goes on, so one wrong outcome does not hide the later ones. The
        // count returned lets the test report per thread as well.
        auto check = [&](bool ok, const std::string &what) {
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << "thread " << t << ": " << what;
            }
        };
        Failures failures;
        // The handler gets a pointer to the local failures, so it has to be taken off again before
        // this function returns.
        kovix_set_error_handler(note_stack, &failures);
        std::string own_name = dir.path("own" + std::to_string(t) + ".h5");
        kt::H5Id src = kt::open_file(name, H5F_ACC_RDONLY);
        kt::H5Id own = kt::create_file(own_name);
        for (int d = 0; d <= t; ++d) kt::write_dataset(own, "/g/d" + std::to_string(d), {2}, kt::iota_values({2}));
        kt::H5Id bytes(H5Dopen2(src, "/bytes", H5P_DEFAULT));
        kt::H5Id byte_space(H5Dget_space(bytes));
        // Corners are the start of each dimension followed by the inclusive ends, here {1, 2, 4,
        // 8}: rows 1 to 4 and columns 2 to 8, so 4 x 7 = 28 elements.
        hsize_t corners[] = {block.start[0], block.start[1], block.end[0], block.end[1]};
        // The whole of a 4 x 7 dataset in the same form, since the ends are inclusive: rows 0 to
        // 3, columns 0 to 6.
        hsize_t copy_corners[] = {0, 0, 3, 6};
        hid_t own_id = own;

        for (int r = 0; r < count; ++r) {
            std::string n = std::to_string(r);
            std::vector<int> got(want.size(), -1);
            size_t elements = 0;
            check(QVABread_region(src, ref, H5T_NATIVE_INT, &elements, got.data()) == 0 &&
                      elements == want.size() && got == want,
                  "QVABread_region");

            size_t path_len = 0;
            char path[16] = {0};
            int rank = 0;
            hid_t dtype = -1;
            H5S_sel_type sel = H5S_SEL_ERROR;
            size_t blocks = 0;
            hsize_t first[4] = {0};
            // The query takes two steps: first only the length is asked for, with the other
            // outputs null, then the same path_len is passed again together with the buffers.
            check(QVABget_region_info(src, ref, &path_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0,
                  "QVABget_region_info, length");
            check(QVABget_region_info(src, ref, &path_len, path, &rank, &dtype, &sel, &blocks, first) == 0 &&
                      std::string(path) == "/grid" && rank == 2 && sel == H5S_SEL_HYPERSLABS && blocks == 1 &&
                      std::memcmp(first, corners, sizeof corners) == 0,
                  "QVABget_region_info");
            // The type identifier handed out is the caller's to close, once in each round. It
            // starts at -1, so a call that failed before setting it leaves nothing to close.
            if (dtype >= 0) H5Tclose(dtype);

            // Failures: each hands one stack to this thread's handler.
            int before = failures.stacks;
            kt::RegionRef zero;
            check(QVABread_region(src, zero, H5T_NATIVE_INT, &elements, nullptr) < 0 &&
                      failures.stacks == before + 1 && failures.message == "QVAB: Failed to open object referenced",
                  "failing QVABread_region: " + failures.message);
            // No file of this name is created, so the call stops at opening it and the corners and
            // the buffer play no part.
            check(QVADread_region((own_name + ".absent").c_str(), "/grid", corners, H5T_NATIVE_INT, got.data()) < 0 &&
                      failures.stacks == before + 2 && failures.message == "QVAD: Failed to open file",
                  "failing QVADread_region: " + failures.message);

            // Refilled before each read: the buffer still holds the right values of an earlier
            // read, and a call that wrote nothing would otherwise pass.
            got.assign(want.size(), -1);
            check(QVADread_region(name.c_str(), "/grid", corners, H5T_NATIVE_INT, got.data()) == 0 && got == want,
                  "QVADread_region");

            // Copies into this thread's file, read back through references
            // made there.
            std::string qvad = "/qvad" + n, qvab = "/qvab" + n;
            check(QVADcopy_region(name.c_str(), "/grid", corners, own_name.c_str(), qvad.c_str(), nullptr) == 0,
                  "QVADcopy_region");
            const char *paths[] = {qvad.c_str()};
            kt::RegionRef made;
            // The copy has the shape of the block, 4 x 7, so copy_corners select all of it and
            // reading through the reference must give want again.
            check(QVABcreate_region_references(own, 1, paths, copy_corners, made.out()) == 0,
                  "QVABcreate_region_references");
            got.assign(want.size(), -1);
            check(QVABread_region(own, made, H5T_NATIVE_INT, nullptr, got.data()) == 0 && got == want,
                  "QVADcopy_region's copy");
            // Creates the dataset, as the corners are null. It has to come before
            // QVABcopy_reference, which opens its destination and fails when there is none.
            check(QVABcopy_region(src, ref, own_name.c_str(), qvab.c_str(), nullptr) == 0, "QVABcopy_region");
            kt::RegionRef copied;
            check(QVABcopy_reference(src, ref, own_name.c_str(), qvab.c_str(), copy_corners, copied.out()) == 0,
                  "QVABcopy_reference");
            got.assign(want.size(), -1);
            check(QVABread_region(own, copied, H5T_NATIVE_INT, nullptr, got.data()) == 0 && got == want,
                  "QVABcopy_reference's copy");

            // Gathers of both references, in either order of dimensions.
            hid_t files[] = {own_id, own_id};
            std::vector<kt::RegionRef> both{made, copied};
            std::string gathered = "/gathered" + n, fortran = "/fortran" + n;
            // Two blocks of 4 x 7 are joined along the first dimension, 4 + 4 = 8 rows of 7. The
            // FORTRAN variant joins them along the last, 7 + 7 = 14, which gives 4 x 14.
            check(QVABmake_dataset(own, gathered.c_str(), H5T_NATIVE_INT, 2, files, kt::ref_array(both)) == 0 &&
                      kt::dataset_dims(own, gathered) == std::vector<hsize_t>{8, 7},
                  "QVABmake_dataset");
            check(QVABmake_dataset_FORTRAN(own, fortran.c_str(), H5T_NATIVE_INT, 2, files, kt::ref_array(both)) == 0 &&
                      kt::dataset_dims(own, fortran) == std::vector<hsize_t>{4, 14},
                  "QVABmake_dataset_FORTRAN");

            // Two fields of every byte.
            unsigned offsets[] = {0, 4}, lengths[] = {4, 4};
            // The fields of one byte lie side by side, low four bits first: byte 11 gives 11, 0
            // and byte 48 gives 0, 3. For 64 bytes that makes 128 values.
            std::vector<int> fields(2 * byte_values.size(), -1), want_fields;
            for (unsigned char b : byte_values) {
                want_fields.push_back(b & 15);
                want_fields.push_back(b >> 4);
            }
            H5Sselect_all(byte_space);
            check(QVADread_bitfield_value(bytes, 2, offsets, lengths, byte_space, fields.data()) == 0 &&
                      fields == want_fields,
                  "QVADread_bitfield_value");

            // The visits of the group count this thread's t + 1 datasets.
            std::string regions = "/regions" + n, objects = "/objects" + n;
            // The results are stored in the root group, as are the copies above, so /g keeps its t
            // + 1 datasets and the count is the same in every round.
            check(QVABcreate_ref_to_all(own, "/g", regions.c_str(), H5_INDEX_NAME, H5_ITER_INC,
                                        H5R_DATASET_REGION) == 0 &&
                      kt::read_region_refs(own, regions).size() == static_cast<std::size_t>(t + 1),
                  "QVABcreate_ref_to_all, regions");
            check(QVABcreate_ref_to_all(own, "/g", objects.c_str(), H5_INDEX_NAME, H5_ITER_DEC, H5R_OBJECT) == 0 &&
                      kt::read_object_refs(own, objects).size() == static_cast<std::size_t>(t + 1),
                  "QVABcreate_ref_to_all, objects");
#if H5_VERSION_GE(1, 12, 0)
            // The same visits, storing references of HDF5 1.12 and later.
            const std::vector<hsize_t> found{static_cast<hsize_t>(t + 1)};
            std::string regions2 = "/regions2" + n, objects2 = "/objects2" + n;
            check(kovix_create_ref_to_all2(own, "/g", regions2.c_str(), H5_INDEX_NAME, H5_ITER_INC,
                                           H5R_DATASET_REGION2) == 0 &&
                      kt::exists(own, regions2) && kt::dataset_dims(own, regions2) == found,
                  "kovix_create_ref_to_all2, regions");
            check(kovix_create_ref_to_all2(own, "/g", objects2.c_str(), H5_INDEX_NAME, H5_ITER_DEC,
                                           H5R_OBJECT2) == 0 &&
                      kt::exists(own, objects2) && kt::dataset_dims(own, objects2) == found,
                  "kovix_create_ref_to_all2, objects");
#endif
        }
        // Two failures a round make exactly 40 stacks over 20 rounds. Fewer means that some went
        // elsewhere, more that a foreign failure arrived or that a call expected to succeed
        // reported one.
        check(failures.stacks == 2 * count, "failures handed to another thread's handler");
        // Must stay before the return, as the handler's client data points to a local of this
        // function.
        kovix_set_error_handler(nullptr, nullptr);
        return wrong;
    }

    kt::TempDir dir;
    // Members are initialised in the order of declaration: name needs dir, values needs dims, and
    // want needs values, dims and block. Moving one above what it uses would read an object not
    // yet constructed.
    std::string name = dir.path("source.h5");
    std::vector<hsize_t> dims{12, 10};
    std::vector<int> values = kt::iota_values(dims, 100);
    kt::Block block{{1, 2}, {4, 8}};  // 4 x 7, as the copies' destination blocks
    std::vector<int> want = kt::block_of(values, dims, block);
    std::vector<unsigned char> byte_values;
    kt::RegionRef ref;
};

// The threads start together, so that even their first calls, which
// initialise the library, meet.
TEST_F(CThreads, EightThreadsThroughEveryFunction)
{
    const int threads = 8, count = 20;
    // Each thread writes only its own element, and the elements are read after the joins, so no
    // lock is needed. A vector<bool> would not do, as its elements share bytes.
    std::vector<int> wrong(threads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    // The lambda takes t by value, because the loop changes it while the threads already run.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread reports itself and then yields until all eight have, so none enters
            // rounds() while others are still being created.
            ++ready;
            while (ready < threads) std::this_thread::yield();
            wrong[t] = rounds(t, count);
        });
    for (std::thread &t : pool) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
