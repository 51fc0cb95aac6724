// SPDX-License-Identifier: BSD-3-Clause
// The library's state before and after the first call of the process. Each
// test here runs in a process of its own (CTest runs them one by one).
#include "kovix.h"

#include "expect.hpp"

#include <gtest/gtest.h>

namespace {

std::string class_name(hid_t cls)
{
    char text[64] = {0};
    H5Eget_class_name(cls, text, sizeof text);
    return text;
}

TEST(FirstCall, RegistersClassAndMajorOnceInAnyFamily)
{
    ASSERT_EQ(H5HL_ERR_CLS_g, -1);
    ASSERT_EQ(H5E_HL_g, -1);

    // A failing call registers as well as a succeeding one.
    hdset_reg_ref_t ref{};
    kt::Outcome o = kt::run(
        [&] { return QVABread_region(H5I_INVALID_HID, &ref, H5T_NATIVE_INT, nullptr, nullptr); });
    EXPECT_EQ(o.result, -1);
    ASSERT_GT(H5HL_ERR_CLS_g, 0);
    ASSERT_GT(H5E_HL_g, 0);
    EXPECT_EQ(class_name(H5HL_ERR_CLS_g), "H5HL");
    char major[64] = {0};
    H5E_type_t type;
    H5Eget_msg(H5E_HL_g, &type, major, sizeof major);
    EXPECT_STREQ(major, "Failure in High-Level API");
    EXPECT_EQ(type, H5E_MAJOR);

    hid_t cls = H5HL_ERR_CLS_g, maj = H5E_HL_g;
    kt::run([&] { return QVABread_region(H5I_INVALID_HID, &ref, H5T_NATIVE_INT, nullptr, nullptr); });
    EXPECT_EQ(H5HL_ERR_CLS_g, cls);
    EXPECT_EQ(H5E_HL_g, maj);
}

TEST(FirstCall, PathBasedFamilyRegistersTheClassToo)
{
    ASSERT_EQ(H5HL_ERR_CLS_g, -1);
    ASSERT_EQ(H5E_HL_g, -1);

    hsize_t corners[] = {0, 0};
    int buf = 0;
    kt::Outcome o = kt::run([&] {
        return QVADread_region("no-such-file.h5", "/data", corners, H5T_NATIVE_INT, &buf);
    });
    ASSERT_GT(H5HL_ERR_CLS_g, 0);
    ASSERT_GT(H5E_HL_g, 0);
    EXPECT_EQ(class_name(H5HL_ERR_CLS_g), "H5HL");
    EXPECT_TRUE(kt::FailedWith(o, "QVADread_region", "QVAD: Failed to open file", H5E_CANTOPENFILE,
                               kt::QVAD_FILE));
}

}  // namespace
