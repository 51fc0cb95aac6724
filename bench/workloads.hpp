// SPDX-License-Identifier: BSD-3-Clause
// The workloads of kovix_bench. Each make_* function builds its files (untimed)
// and returns the workload with its variants: "kovix" first, then the
// baselines. The workload's state lives as long as its variants.
#ifndef KOVIX_BENCH_WORKLOADS_HPP
#define KOVIX_BENCH_WORKLOADS_HPP

#include "harness.hpp"

#include "kovix.h"

#include <functional>
#include <string>
#include <vector>

namespace kb {

// Workload ids: "1", "2", "3a", "3b", "4r", "4o", "5", "5s", "6", "7", "m1", "m2", "m3",
// with HDF5 1.12 or later "n1", "n2", "n3", and the C++ ones "c1" to "c4".
struct WorkloadEntry {
    std::string id;
    std::function<Workload(const Config &)> make;
};

const std::vector<WorkloadEntry> &all_workloads();

Workload make_read_refs(const Config &cfg);         // 1
Workload make_create_refs(const Config &cfg);       // 2
Workload make_gather(const Config &cfg, bool last); // 3a (first dimension), 3b (last)
Workload make_ref_to_all(const Config &cfg, H5R_type_t kind);  // 4r, 4o
Workload make_bitfield(const Config &cfg, bool large);  // 5 (64 MiB), 5s (64 KiB)
Workload make_path_reads(const Config &cfg);        // 6
Workload make_path_copy(const Config &cfg);         // 7
// kovix.hpp beside the C calls it wraps (bench_cxx.cpp).
Workload make_cxx_reads(const Config &cfg);         // c1
Workload make_cxx_paths(const Config &cfg);         // c2
Workload make_cxx_refs(const Config &cfg);          // c3
Workload make_cxx_bitfields(const Config &cfg);     // c4
// Many references of ten datasets in one call (bench_many.cpp).
Workload make_many_reads(const Config &cfg);        // m1
Workload make_many_creates(const Config &cfg);      // m2
Workload make_many_gathers(const Config &cfg);      // m3
// The grids of m1 to m3 and n1 to n3: /g0 ... /g9.
const std::vector<const char *> &ten_grids();
#if H5_VERSION_GE(1, 12, 0)
// m1 to m3 for references of HDF5 1.12 and later (bench_refs2.cpp).
Workload make_many_reads2(const Config &cfg);       // n1
Workload make_many_creates2(const Config &cfg);     // n2
Workload make_many_gathers2(const Config &cfg);     // n3
#endif

}  // namespace kb

#endif
