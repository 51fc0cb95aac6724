// SPDX-License-Identifier: BSD-3-Clause
// Adds references to a file that h5py made, for h5py to read back:
//
//   kovix_h5py_writer old|converted FILE GROUP PATH CORNER... [PATH CORNER...]...
//
// Writes, in references of the older kinds, /regions (a region reference
// to the block of each PATH, given by its corners), /all (a region reference
// to every dataset under GROUP, whole) and /objects (an object reference to
// every object under GROUP). `old` makes them so directly; `converted` makes
// references of the newer kind, stores them in /new as H5T_STD_REF and
// writes the older kinds by converting those datasets.
#include "kovix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool store(hid_t file, const char *path, hid_t type, std::size_t n, const void *refs)
{
    hsize_t dims = n;
    hid_t space = H5Screate_simple(1, &dims, nullptr);
    hid_t dset = H5Dcreate2(file, path, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = dset >= 0 && H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs) >= 0;
    if (dset >= 0) H5Dclose(dset);
    H5Sclose(space);
    return ok;
}

bool write_old(hid_t file, const char *group, std::vector<const char *> &paths, std::vector<hsize_t> &corners)
{
    std::vector<hdset_reg_ref_t> refs(paths.size());
    return QVABcreate_region_references(file, paths.size(), paths.data(), corners.data(), refs.data()) == 0 &&
           store(file, "/regions", H5T_STD_REF_DSETREG, refs.size(), refs.data()) &&
           QVABcreate_ref_to_all(file, group, "/all", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION) == 0 &&
           QVABcreate_ref_to_all(file, group, "/objects", H5_INDEX_NAME, H5_ITER_INC, H5R_OBJECT) == 0;
}

#if H5_VERSION_GE(1, 12, 0)
bool write_converted(hid_t file, const char *group, std::vector<const char *> &paths,
                     std::vector<hsize_t> &corners)
{
    std::vector<H5R_ref_t> refs(paths.size());
    bool made = kovix_create_region_references2(file, paths.size(), paths.data(), corners.data(), refs.data()) == 0;
    hid_t new_group = H5Gcreate2(file, "/new", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = made && new_group >= 0 && store(file, "/new/regions", H5T_STD_REF, refs.size(), refs.data());
    if (new_group >= 0) H5Gclose(new_group);
    for (H5R_ref_t &r : refs) H5Rdestroy(&r);
    return ok &&
           kovix_create_ref_to_all2(file, group, "/new/all", H5_INDEX_NAME, H5_ITER_INC, H5R_DATASET_REGION2) == 0 &&
           kovix_create_ref_to_all2(file, group, "/new/objects", H5_INDEX_NAME, H5_ITER_INC, H5R_OBJECT2) == 0 &&
           kovix_convert_references(file, "/new/regions", "/regions", H5T_STD_REF_DSETREG) == 0 &&
           kovix_convert_references(file, "/new/all", "/all", H5T_STD_REF_DSETREG) == 0 &&
           kovix_convert_references(file, "/new/objects", "/objects", H5T_STD_REF_OBJ) == 0;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 3 ? argv[1] : "";
#if H5_VERSION_GE(1, 12, 0)
    bool known = mode == "old" || mode == "converted";
#else
    bool known = mode == "old";
#endif
    if (!known) {
        std::fprintf(stderr, "usage: %s old|converted FILE GROUP PATH CORNER... [PATH CORNER...]...\n", argv[0]);
        return 2;
    }
    std::vector<const char *> paths;
    std::vector<hsize_t> corners;
    for (int i = 4; i < argc; ++i) {
        if (argv[i][0] == '/')
            paths.push_back(argv[i]);
        else
            corners.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    hid_t file = H5Fopen(argv[2], H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0) return 1;
    bool ok = mode == "old" ? write_old(file, argv[3], paths, corners) : false;
#if H5_VERSION_GE(1, 12, 0)
    if (mode == "converted") ok = write_converted(file, argv[3], paths, corners);
#endif
    ok = H5Fclose(file) >= 0 && ok;
    return ok ? 0 : 1;
}
