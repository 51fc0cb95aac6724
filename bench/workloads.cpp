// SPDX-License-Identifier: BSD-3-Clause
#include "workloads.hpp"

namespace kb {

// The returned reference stays valid until static destruction, and the path pointers for the whole
// run, since they point to string literals.
const std::vector<const char *> &ten_grids()
{
    static const std::vector<const char *> list = {"/g0", "/g1", "/g2", "/g3", "/g4",
                                                   "/g5", "/g6", "/g7", "/g8", "/g9"};
    return list;
}

// The table is built once, on the first call; building it only stores the makers, so no workload's
// files are made until an entry's `make` is called.
const std::vector<WorkloadEntry> &all_workloads()
{
    // Makers that take only a Config are stored directly; a lambda fixes the extra argument of the
    // others, so "3a" and "3b" share make_gather. The list has 20 entries, or 17 before HDF5 1.12.
    static const std::vector<WorkloadEntry> list = {
        {"1", make_read_refs},
        {"2", make_create_refs},
        {"3a", [](const Config &c) { return make_gather(c, false); }},
        {"3b", [](const Config &c) { return make_gather(c, true); }},
        {"4r", [](const Config &c) { return make_ref_to_all(c, H5R_DATASET_REGION); }},
        {"4o", [](const Config &c) { return make_ref_to_all(c, H5R_OBJECT); }},
        {"5", [](const Config &c) { return make_bitfield(c, true); }},
        {"5s", [](const Config &c) { return make_bitfield(c, false); }},
        {"6", make_path_reads},
        {"7", make_path_copy},
        {"m1", make_many_reads},
        {"m2", make_many_creates},
        {"m3", make_many_gathers},
#if H5_VERSION_GE(1, 12, 0)
        {"n1", make_many_reads2},
        {"n2", make_many_creates2},
        {"n3", make_many_gathers2},
#endif
        {"c1", make_cxx_reads},
        {"c2", make_cxx_paths},
        {"c3", make_cxx_refs},
        {"c4", make_cxx_bitfields},
    };
    return list;
}

}  // namespace kb
