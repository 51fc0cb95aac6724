// SPDX-License-Identifier: BSD-3-Clause
// A simulation stores references to its regions of interest, and a separate
// analysis reads them back, through kovix.hpp.
//
// The simulation writes a temperature field per step and, for every step,
// references to the 3 x 3 blocks around its hottest points; it stores the
// references beside the data. The analysis knows nothing but the file: it
// loads the references, asks each where it points, and reads its values.
#include <kovix.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int rows = 32, cols = 32, steps = 3;

double temperature(int step, int i, int j)
{
    double di = i - (8 + 6 * step), dj = j - (10 + 5 * step);
    return 300.0 + 50.0 * std::exp(-(di * di + dj * dj) / 20.0);
}

void simulate(const char *name)
{
    kovix::handle file(H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    hsize_t dims[2] = {rows, cols};
    kovix::handle space(H5Screate_simple(2, dims, nullptr));
    std::vector<kovix::path_block> rois;
    for (int step = 0; step < steps; ++step) {
        std::vector<double> field;
        int hot_i = 0, hot_j = 0;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                field.push_back(temperature(step, i, j));
                if (field.back() > temperature(step, hot_i, hot_j)) hot_i = i, hot_j = j;
            }
        std::string path = "/steps/" + std::to_string(step) + "/temperature";
        kovix::handle lcpl(H5Pcreate(H5P_LINK_CREATE));
        H5Pset_create_intermediate_group(lcpl, 1);
        kovix::handle dset(H5Dcreate2(file, path.c_str(), H5T_IEEE_F64LE, space, lcpl, H5P_DEFAULT, H5P_DEFAULT));
        H5Dwrite(dset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, field.data());
        // The block around the hot spot, from ordinary int variables.
        rois.push_back({path, {hot_i - 1, hot_j - 1}, {hot_i + 1, hot_j + 1}});
    }
    kovix::write_references(file, "/analysis/rois", kovix::create_region_references(file, rois));
    std::printf("simulation: %d steps, %zu regions of interest stored\n", steps, rois.size());
}

void analyse(const char *name)
{
    kovix::handle file = kovix::open_file(name);
    for (const kovix::region_ref &ref : kovix::read_references(file, "/analysis/rois")) {
        kovix::region_info where = kovix::describe(file, ref);
        std::vector<double> values = kovix::read_region<double>(file, ref);
        double sum = 0;
        for (double v : values) sum += v;
        std::printf("analysis: %s rows %llu-%llu, columns %llu-%llu: %zu values, mean %.2f K\n",
                    where.path.c_str(), (unsigned long long)where.first.start[0],
                    (unsigned long long)where.first.end[0], (unsigned long long)where.first.start[1],
                    (unsigned long long)where.first.end[1], values.size(), sum / values.size());
    }
    file.close();  // reports a failed close
}

}  // namespace

int main()
try {
    simulate("simulation.h5");
    analyse("simulation.h5");
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "roi_simulation: %s\n", e.what());
    return 1;
}
