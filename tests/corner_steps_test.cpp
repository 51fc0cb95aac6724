// SPDX-License-Identifier: BSD-3-Clause
// Which step refuses each kind of corner pair, for QVADread_region and for
// both corner lists of QVADcopy_region. Reversed corners give extents that
// wrap as unsigned 64-bit values: HDF5 refuses an extent of the largest value
// when it makes the memory dataspace, the allocation refuses a block too
// large to hold, and the library refuses what HDF5 would take without
// complaint (an extent that wrapped to 0, a selection reaching past the
// largest coordinate, an element count that does not fit in size_t).
#include "kovix.h"

#include "expect.hpp"
#include "fixtures.hpp"
#include "references.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

namespace {

constexpr hsize_t MAX = ~hsize_t(0);

// A record, or success when `message` is null.
struct Expect {
    const char *message;
    hid_t minor;
};
const Expect ok{nullptr, -1};

struct CornerCase {
    const char *what;
    const char *path;  // in the source file and, for the destination list, the destination file
    std::vector<hsize_t> corners;
    Expect read, copy_source, copy_destination;
};

class CornerSteps : public testing::Test {
protected:
    void SetUp() override
    {
        src = dir.path("src.h5");
        dst = dir.path("dst.h5");
        for (const std::string &name : {src, dst}) {
            kt::H5Id file = kt::create_file(name);
            kt::write_dataset(file, "/line", {8}, kt::iota_values({8}));
            kt::write_dataset(file, "/grid", {6, 7}, kt::iota_values({6, 7}));
            // Room for blocks of more than 2^64 elements, stored as nothing.
            hsize_t dims[2] = {hsize_t(1) << 40, hsize_t(1) << 40}, chunk[2] = {16, 16};
            kt::H5Id space(H5Screate_simple(2, dims, nullptr));
            kt::H5Id dcpl(H5Pcreate(H5P_DATASET_CREATE));
            H5Pset_chunk(dcpl, 2, chunk);
            kt::H5Id huge(H5Dcreate2(file, "/huge", H5T_NATIVE_INT, space, H5P_DEFAULT, dcpl,
                                     H5P_DEFAULT));
        }
    }

    static testing::AssertionResult as_expected(const kt::Outcome &o, const char *function,
                                                const Expect &e)
    {
        if (!e.message) return kt::Succeeded(o);
        return kt::FailedWith(o, function, e.message, e.minor, kt::QVAD_FILE);
    }

    kt::TempDir dir;
    std::string src, dst;
};

TEST_F(CornerSteps, EachCornerCaseIsRefusedByItsStep)
{
    // QVADread_region
    const Expect read_space{"QVAD: Failed to create dataspace for retrieving elements",
                            H5E_CANTCREATE};
    const Expect read_select{"QVAD: Failed to select hyperslab", H5E_CANTSELECT};
    const Expect read_count{"QVAD: Failed to allocate enough memory", H5E_CANTALLOC};
    const Expect read_read{"QVAD: Unable to retrieve elements", H5E_READERROR};
    // QVADcopy_region, source block
    const Expect src_alloc{"QVAD: Failed to allocate enough memory", H5E_CANTALLOC};
    const Expect src_select{"QVAD: Failed to select hyperslab", H5E_CANTSELECT};
    const Expect src_read{"QVAD: Unable to retrieve elements in hyperslab", H5E_READERROR};
    // QVADcopy_region, block of an existing destination (the source block
    // holds 3 elements)
    const Expect dst_space{"QVAD: Unable to create dataspace for retrieving elements",
                           H5E_CANTCREATE};
    const Expect dst_select{"QVAD: Failed to select hyperslab", H5E_CANTSELECT};
    const Expect dst_write{"QVAD: Unable to create dataset", H5E_CANTCREATE};
    const Expect dst_larger{"QVAD: Destination block holds more elements than the source block",
                            H5E_BADVALUE};

    const std::vector<CornerCase> cases = {
        {"in order", "/line", {1, 3}, ok, ok, ok},
        // Extent 2^64 - 1, the largest value.
        {"opposite corner two before the start", "/line", {2, 0}, read_space, src_alloc, dst_space},
        {"0 to one below the largest coordinate", "/line", {1, MAX}, read_space, src_read, dst_space},
        {"both dimensions reversed by two", "/grid", {3, 3, 1, 1}, read_space, src_alloc, dst_space},
        // Extents HDF5 takes: its selection reaches past the largest
        // coordinate (HDF5 1.10 corrupts its heap reading it).
        {"opposite corner three before the start", "/line", {5, 2}, read_select, src_alloc,
         dst_select},
        {"one dimension reversed by three", "/grid", {5, 0, 2, 0}, read_select, src_alloc,
         dst_select},
        // Extents that wrap to 0: an empty block, read or copied with success.
        {"opposite corner one before the start", "/line", {3, 2}, read_select, src_select,
         dst_select},
        {"0 to the largest coordinate", "/line", {0, MAX}, read_select, src_select, dst_select},
        {"one dimension one before the start", "/grid", {2, 3, 4, 2}, read_select, src_select,
         dst_select},
        // Corners in order.
        {"past the extent", "/line", {6, 9}, read_read, src_read, dst_write},
        {"element count beyond 64 bits, past the extent", "/grid", {0, 0, 1ull << 32, 1ull << 32},
         read_count, src_read, dst_write},
        {"element count beyond 64 bits, inside the extent", "/huge", {0, 0, 1ull << 32, 1ull << 32},
         read_count, src_alloc, dst_larger},
    };

    const hsize_t three[] = {0, 2};
    int n = 0;
    for (const CornerCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> buf(64, -1);
        EXPECT_TRUE(as_expected(kt::run_closing_all([&] {
                                    return QVADread_region(src.c_str(), c.path, c.corners.data(),
                                                           H5T_NATIVE_INT, buf.data());
                                }),
                                "QVADread_region", c.read))
            << "QVADread_region";

        std::string created = "/new" + std::to_string(n++);
        EXPECT_TRUE(as_expected(kt::run_closing_all([&] {
                                    return QVADcopy_region(src.c_str(), c.path, c.corners.data(),
                                                           dst.c_str(), created.c_str(), nullptr);
                                }),
                                "QVADcopy_region", c.copy_source))
            << "QVADcopy_region, source corners";
        EXPECT_EQ(kt::exists(kt::open_file(dst, H5F_ACC_RDONLY), created), c.copy_source.message == nullptr);

        kt::Snapshot before = kt::snapshot_file(dst);
        EXPECT_TRUE(as_expected(kt::run_closing_all([&] {
                                    return QVADcopy_region(src.c_str(), "/line", three, dst.c_str(),
                                                           c.path, c.corners.data());
                                }),
                                "QVADcopy_region", c.copy_destination))
            << "QVADcopy_region, destination corners";
        if (c.copy_destination.message) {
            EXPECT_EQ(kt::snapshot_file(dst), before);
        }
    }
}

}  // namespace
