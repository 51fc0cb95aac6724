// The HDF5 call that a kovix::error names when the C++ layer's own HDF5
// calls fail. These calls cannot be made to fail through files, so this
// runner puts its own H5Pcreate and H5Pset_create_intermediate_group in
// front of HDF5's: each forwards to HDF5's unless a test armed it.
#include "kovix.hpp"

#include "fixtures.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const char *armed = nullptr;  // the name of the function to fail, or none

template <class F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool take(const char *name) { return armed && std::string(armed) == name; }

}  // namespace

extern "C" hid_t H5Pcreate(hid_t cls)
{
    static auto forward = real<hid_t (*)(hid_t)>("H5Pcreate");
    return take("H5Pcreate") ? H5I_INVALID_HID : forward(cls);
}

extern "C" herr_t H5Pset_create_intermediate_group(hid_t plist, unsigned create)
{
    static auto forward = real<herr_t (*)(hid_t, unsigned)>("H5Pset_create_intermediate_group");
    return take("H5Pset_create_intermediate_group") ? -1 : forward(plist, create);
}

namespace {

TEST(CxxFailedCalls, WriteReferencesNamesTheCallThatFailed)
{
    kt::TempDir dir;
    kt::H5Id file = kt::create_file(dir.path("f.h5"));
    kt::write_dataset(file, "/d", {4}, kt::iota_values({4}));
    std::vector<kovix::region_ref> refs{kovix::region_ref(kt::block_ref(file, "/d", {{{0}, {1}}}).bytes)};
    for (const char *call : {"H5Pcreate", "H5Pset_create_intermediate_group"}) {
        SCOPED_TRACE(call);
        armed = call;
        try {
            kovix::write_references(file, "/refs/new", refs);
            ADD_FAILURE() << "no exception";
        } catch (const kovix::error &e) {
            EXPECT_EQ(e.function(), call);
        }
        armed = nullptr;
        EXPECT_LE(H5Lexists(file, "/refs", H5P_DEFAULT), 0);
    }
    kovix::write_references(file, "/refs/new", refs);  // unarmed, the same call succeeds
    EXPECT_EQ(kovix::read_references(file, "/refs/new"), refs);
}

}  // namespace
