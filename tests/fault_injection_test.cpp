// Every failure point of every exported function, provoked by failing each
// HDF5 call and allocation of a successful call in turn (see
// support/fault_engine.hpp). Each function has one or more scenarios and,
// for each, the rows that its calls must follow.
#include "kovix.h"

#include "expect.hpp"
#include "fault_engine.hpp"
#include "fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using kt::fails;
using kt::ignored;
using kt::Row;

// ---------------------------------------------------------------------------
// QVABread_region

class ReadRegionScenario : public kt::Scenario {
public:
    explicit ReadRegionScenario(const kt::TempDir &dir)
    {
        file = kt::create_file(dir.path("f.h5"));
        values = kt::iota_values(dims);
        kt::write_dataset(file, "/g1/data", dims, values);
        ref = kt::block_ref(file, "/g1/data", {a, b});
    }
    herr_t call() override
    {
        got.assign(12, -1);
        n = 0;
        return QVABread_region(file, ref, H5T_NATIVE_INT, &n, got.data());
    }
    void check_success() override
    {
        EXPECT_EQ(n, 12u);
        std::vector<int> want = kt::block_of(values, dims, a);
        std::vector<int> second = kt::block_of(values, dims, b);
        want.insert(want.end(), second.begin(), second.end());
        EXPECT_EQ(got, want);
    }
    kt::Snapshot state() override { return kt::snapshot(file); }

    kt::H5Id file;
    std::vector<hsize_t> dims{6, 7};
    std::vector<int> values;
    kt::Block a{{0, 0}, {1, 2}}, b{{3, 4}, {4, 6}};
    kt::RegionRef ref;
    size_t n = 0;
    std::vector<int> got;
};

TEST(FaultInjection, ReadRegion)
{
    kt::inject_each_failure(
        {"QVABread_region", kt::QVAB_FILE},
        [](const kt::TempDir &dir) { return std::make_unique<ReadRegionScenario>(dir); },
        {
            fails("H5Rdereference1", H5E_NOTFOUND, "QVAB: Failed to open object referenced"),
            fails("H5Rget_region", H5E_CANTGET, "QVAB: Retrieving dataspace referenced failed"),
            fails("H5Sget_select_npoints", H5E_CANTGET,
                  "QVAB: Unable to retrieve number of elements in region"),
            fails("H5Screate_simple", H5E_CANTCREATE,
                  "QVAB: Unable to create dataspace for retrieving elements"),
            fails("H5Dread", H5E_READERROR, "QVAB: Unable to retrieve elements"),
            ignored("H5Sclose"),  // the exit: memory dataspace, region, dataset
            ignored("H5Sclose"),
            ignored("H5Dclose"),
        });
}

}  // namespace
