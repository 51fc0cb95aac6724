#include "workloads.hpp"

namespace kb {

const std::vector<WorkloadEntry> &all_workloads()
{
    static const std::vector<WorkloadEntry> list = {
        {"1", make_read_refs, [] { return true; }},
        {"2", make_create_refs, [] { return &QVABcreate_region_references != nullptr; }},
        {"3a", [](const Config &c) { return make_gather(c, false); },
         [] { return &QVABmake_dataset != nullptr; }},
        {"3b", [](const Config &c) { return make_gather(c, true); },
         [] { return &QVABmake_dataset_FORTRAN != nullptr; }},
        {"4r", [](const Config &c) { return make_ref_to_all(c, H5R_DATASET_REGION); },
         [] { return &QVABcreate_ref_to_all != nullptr; }},
        {"4o", [](const Config &c) { return make_ref_to_all(c, H5R_OBJECT); },
         [] { return &QVABcreate_ref_to_all != nullptr; }},
        {"5", make_bitfield, [] { return &QVADread_bitfield_value != nullptr; }},
        {"6", make_path_reads, [] { return &QVADread_region != nullptr; }},
        {"7", make_path_copy, [] { return &QVADcopy_region != nullptr; }},
    };
    return list;
}

}  // namespace kb
