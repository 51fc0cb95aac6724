// SPDX-License-Identifier: BSD-3-Clause
// Built against an HDF5 without H5R_ref_t (before 1.12): the references of
// the newer kind stop the build with the HDF5 version that they need.
#include <kovix.hpp>

#include <vector>

std::size_t count(hid_t file)
{
#ifdef KOVIX_COMPILE_CHECK_CONTROL
    std::vector<kovix::region_ref> refs = kovix::read_references(file, "/refs");
#else
    std::vector<kovix::reference> refs = kovix::read_references<kovix::reference>(file, "/refs");
#endif
    return refs.size();
}
