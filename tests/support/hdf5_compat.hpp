// SPDX-License-Identifier: BSD-3-Clause
// The tests' and benchmarks' side of the differences between HDF5 versions
// (1.10, 1.12/1.14, 2.x); the library's own side is src/hdf5_compat.hpp.
// Header-only, so that the benchmarks can use it without the test support.
#ifndef KOVIX_TESTS_HDF5_COMPAT_HPP
#define KOVIX_TESTS_HDF5_COMPAT_HPP

#include <hdf5.h>

#include <cstring>
#include <string>
#include <vector>

// Whether the library reopens the targets of references into other files
// through its own read-only driver (HDF5 1.14 and later; see the library's
// src/hdf5_compat.hpp), rather than as HDF5 does. A macro for the tests that
// exist only then.
#define KT_REFERENCE_DRIVER H5_VERSION_GE(1, 14, 0)

namespace kt::compat {

// Object information as H5Ovisit hands it to its callback. From 1.12 on an
// object is known by a token instead of an address.
#if H5_VERSION_GE(1, 12, 0)
using object_info = H5O_info2_t;
#else
using object_info = H5O_info_t;
#endif
using visit_callback = herr_t (*)(hid_t, const char *, const object_info *, void *);

// The HDF5 function behind the library's per-link object lookup, by the name
// under which the fault shim counts it.
#if H5_VERSION_GE(1, 12, 0)
inline constexpr const char *object_info_by_name_call = "H5Oget_info_by_name3";
#elif H5_VERSION_GE(1, 10, 3)
inline constexpr const char *object_info_by_name_call = "H5Oget_info_by_name2";
#else
inline constexpr const char *object_info_by_name_call = "H5Oget_info_by_name1";
#endif

// The same for the library's lookup of an open object.
#if H5_VERSION_GE(1, 12, 0)
inline constexpr const char *object_info_call = "H5Oget_info3";
#elif H5_VERSION_GE(1, 10, 3)
inline constexpr const char *object_info_call = "H5Oget_info2";
#else
inline constexpr const char *object_info_call = "H5Oget_info1";
#endif

// The same for the library's visit of the links below a group.
#if H5_VERSION_GE(1, 12, 0)
inline constexpr const char *link_visit_by_name_call = "H5Lvisit_by_name2";
#else
inline constexpr const char *link_visit_by_name_call = "H5Lvisit_by_name";
#endif

// The basic information of the object that `name` leads to from `loc`.
inline herr_t object_info_by_name(hid_t loc, const char *name, object_info &out)
{
#if H5_VERSION_GE(1, 12, 0)
    return H5Oget_info_by_name3(loc, name, &out, H5O_INFO_BASIC, H5P_DEFAULT);
#elif H5_VERSION_GE(1, 10, 3)
    return H5Oget_info_by_name2(loc, name, &out, H5O_INFO_BASIC, H5P_DEFAULT);
#else
    return H5Oget_info_by_name(loc, name, &out, H5P_DEFAULT);
#endif
}

// The same for an open object.
inline herr_t object_info_of(hid_t obj, object_info &out)
{
#if H5_VERSION_GE(1, 12, 0)
    return H5Oget_info3(obj, &out, H5O_INFO_BASIC);
#elif H5_VERSION_GE(1, 10, 3)
    return H5Oget_info2(obj, &out, H5O_INFO_BASIC);
#else
    return H5Oget_info(obj, &out);
#endif
}

// Every object below `obj`, with its basic information.
inline herr_t visit_objects(hid_t obj, H5_index_t index, H5_iter_order_t order, visit_callback op,
                            void *data)
{
#if H5_VERSION_GE(1, 12, 0)
    return H5Ovisit3(obj, index, order, op, data, H5O_INFO_BASIC);
#elif H5_VERSION_GE(1, 10, 3)
    return H5Ovisit2(obj, index, order, op, data, H5O_INFO_BASIC);
#else
    return H5Ovisit(obj, index, order, op, data);
#endif
}

// What tells the object apart from the others of its file (its address up to
// 1.10, its token from 1.12 on), as bytes: `out` holds at least 16.
inline std::size_t object_location(const object_info &info, unsigned char *out)
{
#if H5_VERSION_GE(1, 12, 0)
    static_assert(sizeof info.token <= 16, "object token larger than expected");
    std::memcpy(out, &info.token, sizeof info.token);
    return sizeof info.token;
#else
    std::memcpy(out, &info.addr, sizeof info.addr);
    return sizeof info.addr;
#endif
}

// Frees what a read of variable-length data allocated inside `buf`.
inline herr_t reclaim(hid_t type, hid_t space, void *buf)
{
#if H5_VERSION_GE(1, 12, 0)
    return H5Treclaim(type, space, H5P_DEFAULT, buf);
#else
    return H5Dvlen_reclaim(type, space, H5P_DEFAULT, buf);
#endif
}

// HDF5's 1.6 error interface (H5Eset_auto1, H5Eget_auto1), which an HDF5
// built without its deprecated symbols does not have: the tests that a
// caller's v1 printer is kept then skip, having nothing to test.
using auto1_t = herr_t (*)(void *);
#ifndef H5_NO_DEPRECATED_SYMBOLS
inline constexpr bool has_v1_error_api = true;
inline herr_t set_auto1(auto1_t func, void *data) { return H5Eset_auto1(func, data); }
inline herr_t get_auto1(auto1_t *func, void **data) { return H5Eget_auto1(func, data); }
#else
inline constexpr bool has_v1_error_api = false;
inline herr_t set_auto1(auto1_t, void *) { return -1; }
inline herr_t get_auto1(auto1_t *, void **) { return -1; }
#endif

// Whether a reference kind is one of region references, of either kind.
inline bool is_region_kind(H5R_type_t kind)
{
#if H5_VERSION_GE(1, 12, 0)
    if (kind == H5R_DATASET_REGION2) return true;
#endif
    return kind == H5R_DATASET_REGION;
}

// For a dataset of HDF5 1.12's references (H5T_STD_REF), whose bytes in
// memory hold pointers that differ at every read: what each element names
// (kind, object, encoded selection), as text; every reference read is
// destroyed. False for any other dataset, and always before 1.12.
inline bool describe_new_references(hid_t dset, hid_t type, std::size_t n, std::string &out)
{
#if H5_VERSION_GE(1, 12, 0)
    if (H5Tequal(type, H5T_STD_REF) <= 0) return false;
    std::vector<H5R_ref_t> refs(n);
    if (n > 0 && H5Dread(dset, H5T_STD_REF, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0) {
        out = "(unread)";
        return true;
    }
    for (H5R_ref_t &r : refs) {
        char name[512] = "";
        H5Rget_obj_name(&r, H5P_DEFAULT, name, sizeof name);
        out += std::to_string(H5Rget_type(&r)) + ":" + name;
        if (H5Rget_type(&r) == H5R_DATASET_REGION2) {
            hid_t space = H5Ropen_region(&r, H5P_DEFAULT, H5P_DEFAULT);
            size_t size = 0;
            if (space >= 0 && H5Sencode2(space, nullptr, &size, H5P_DEFAULT) >= 0) {
                std::string bytes(size, '\0');
                H5Sencode2(space, bytes.data(), &size, H5P_DEFAULT);
                out += ":" + bytes;
            }
            if (space >= 0) H5Sclose(space);
        }
        out += ";";
        H5Rdestroy(&r);
    }
    return true;
#else
    (void)dset;
    (void)type;
    (void)n;
    (void)out;
    return false;
#endif
}

inline constexpr bool reference_driver = KT_REFERENCE_DRIVER;

}  // namespace kt::compat

#endif
