// kovix_bench: every kovix operation timed beside raw-HDF5 programs doing the
// same HDF5 work, in one process per workload (so that each workload's peak
// resident memory is its own).
//
//   kovix_bench [--quick | --full] [--scale X] [--reps N] [--only 1,3a,...]
//               [--growth] [--kovix-only] [--records FILE] [--dir DIR]
#include "workloads.hpp"

#include "kovix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kb::Config;

// Settings from the command line: `cfg` goes on to the workloads, and the other fields steer this
// program. An empty `only` selects every workload, and an empty `records` writes no file.
struct Options {
    Config cfg;
    std::vector<std::string> only;
    bool growth = false;
    bool kovix_only = false;
    std::string records;
    bool keep_dir = false;
};

// Does not return, so parse() can call it in the middle of an expression and still yield a value
// on its other path.
[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: kovix_bench [--quick | --full] [--scale X] [--reps N] [--only IDS]\n"
                 "                   [--growth] [--kovix-only] [--records FILE] [--dir DIR]\n"
                 "  --quick      scale 0.1, 5 repetitions (seconds; the default)\n"
                 "  --full       scale 1 (the sizes of the workload titles), 9 repetitions\n"
                 "  --scale X    multiplies every workload's size\n"
                 "  --only IDS   comma-separated workloads: 1 2 3a 3b 4r 4o 5 5s 6 7,\n"
                 "               c1 c2 c3 c4 (kovix.hpp beside the C calls)\n"
                 "  --growth     workloads 1, 2, 4r, 4o, m1 at 1x, 10x and 100x the quick size\n"
                 "  --kovix-only time the kovix calls alone (for the h5py comparison)\n"
                 "  --records F  also write machine-readable results to F\n");
    std::exit(1);
}

// Explicit values beat the presets wherever they stand: `--scale 0.5 --full` gives scale 0.5 with
// 9 repetitions. Between --quick and --full the last one wins.
Options parse(int argc, char **argv)
{
    Options o;
    bool scale_given = false, reps_given = false;
    bool full = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures `i` by reference, so taking an option's value also moves the loop past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--quick") full = false;
        else if (a == "--full") full = true;
        else if (a == "--scale") o.cfg.scale = std::atof(value().c_str()), scale_given = true;
        else if (a == "--reps") o.cfg.reps = std::atoi(value().c_str()), reps_given = true;
        else if (a == "--growth") o.growth = true;
        else if (a == "--kovix-only") o.kovix_only = true;
        else if (a == "--records") o.records = value();
        else if (a == "--dir") o.cfg.dir = value(), o.keep_dir = true;
        else if (a == "--only") {
            // Splits at commas and appends, so repeated --only options add up: `--only 1,3a --only
            // 6` selects three workloads.
            std::stringstream ss(value());
            std::string id;
            while (std::getline(ss, id, ',')) o.only.push_back(id);
        } else usage();
    }
    // The presets are applied only after the whole line is read, which is what makes the order of
    // the options irrelevant.
    if (!scale_given) o.cfg.scale = full ? 1.0 : 0.1;
    if (!reps_given) o.cfg.reps = full ? 9 : 5;
    // atof and atoi return 0 for text that is not a number, so such values end here too.
    if (o.cfg.scale <= 0 || o.cfg.reps < 1) usage();
    return o;
}

// What the parent learns of one workload's process. `ok` requires a normal exit with status 0; a
// child killed by a signal leaves it false.
struct ChildResult {
    std::string records;
    long maxrss_kib = 0;
    bool ok = false;
};

// Runs one workload in a child process; its records come back through a pipe.
ChildResult run_child(const kb::WorkloadEntry &e, const Config &cfg,
                      const std::vector<std::string> &keep_variants)
{
    int fds[2];
    if (pipe(fds) != 0) kb::die("pipe");
    // Text still buffered at the fork would be copied into the child and printed twice, since the
    // child flushes its stdout as well.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) kb::die("fork");
    if (pid == 0) {
        close(fds[0]);
        std::FILE *records = fdopen(fds[1], "w");
        // The raw baselines probe for objects that do not exist (as the
        // library does); HDF5 must not print those failures.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        // The workload is built after the fork, so its buffers and open files belong to this child
        // alone and count towards its memory.
        kb::Workload w = e.make(cfg);
        // Keeps the named variants in the workload's own order. A name that the workload lacks is
        // passed over, and an empty list keeps them all.
        if (!keep_variants.empty()) {
            std::vector<kb::Variant> kept;
            for (kb::Variant &v : w.variants)
                for (const std::string &k : keep_variants)
                    if (v.name == k) kept.push_back(std::move(v));
            w.variants = std::move(kept);
        }
        // Written after the set-up and before the first timed body, so the figure is the memory
        // that the workload holds before it is measured.
        std::fprintf(records, "S\t%s\t%ld\n", w.id.c_str(), kb::rss_kib());
        kb::measure(w, cfg.reps);
        kb::measure_memory(w);
        kb::report(w, records);
        // _exit() does not flush stdio, so the records and the printed table must both be pushed
        // out first. It also skips the exit handlers and static destructors inherited from the
        // parent.
        std::fclose(records);
        std::fflush(stdout);
        _exit(0);
    }
    // The parent must drop its copy of the write end, or read() would never report end of file and
    // the loop below would hang.
    close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) r.records.append(buf, got);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Waits only once the pipe is drained: a child with more output than the pipe holds would
    // block in its write while the parent waited for it. wait4 gives the usage for this child, not
    // a maximum over all the children so far.
    wait4(pid, &status, 0, &usage);
    r.maxrss_kib = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

struct Rec {
    double median = 0, units = 1;
    long peak = 0;
};

// id -> variant -> record, from the children's "R" lines.
using Table = std::map<std::string, std::map<std::string, Rec>>;

// Splits lines at tabs. An "R" line carries id, variant, median, units, a field not used here, and
// peak; an "S" line carries id and starting memory. Other or shorter lines are ignored, and a
// later record for the same id and variant replaces the earlier one.
void parse_records(const std::string &text, Table &table, std::map<std::string, long> &start_rss)
{
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string x;
        while (std::getline(ls, x, '\t')) f.push_back(x);
        if (f.size() >= 7 && f[0] == "R") {
            Rec &r = table[f[1]][f[2]];
            r.median = std::atof(f[3].c_str());
            r.units = std::atof(f[4].c_str());
            r.peak = std::atol(f[6].c_str());
        } else if (f.size() >= 3 && f[0] == "S") {
            start_rss[f[1]] = std::atol(f[2].c_str());
        }
    }
}

const kb::WorkloadEntry *entry(const std::string &id)
{
    for (const kb::WorkloadEntry &e : kb::all_workloads())
        if (e.id == id) return &e;
    return nullptr;
}

// Runs each workload at scales 0.1, 1 and 10, whatever --scale says, and prints only when all the
// runs are done. One failed child ends it with status 1 and no table.
int run_growth(const Options &o)
{
    const double base = 0.1;
    const double factors[3] = {1, 10, 100};
    const char *ids[] = {"1", "2", "4r", "4o", "m1"};
    // One table per factor, because the same id and variant recur at each size and would overwrite
    // each other in a shared one.
    Table t[3];
    std::map<std::string, long> rss;
    std::printf("Cost growth: workloads 1, 2, 4, m1 at 1x, 10x and 100x the quick size "
                "(kovix and floor only)\n");
    for (int k = 0; k < 3; ++k) {
        Config cfg = o.cfg;
        cfg.scale = base * factors[k];
        // Two variants alternate in order, so an even count runs each first
        // as often as second.
        cfg.reps = k == 2 ? 4 : (o.cfg.reps + 1) / 2 * 2;
        for (const char *id : ids) {
            const kb::WorkloadEntry *e = entry(id);
            ChildResult r = run_child(*e, cfg, {"kovix", "floor"});
            if (!r.ok) return 1;
            parse_records(r.records, t[k], rss);
        }
    }
    std::printf("\nTime per reference or link (us), median of the repetitions\n");
    std::printf("  %-4s %-8s %12s %12s %12s %10s\n", "wl", "variant", "1x", "10x", "100x",
                "100x/1x");
    for (const char *id : ids) {
        for (const char *v : {"kovix", "floor"}) {
            // Not every workload need have both variants; without this test the lookups below
            // would insert empty records.
            if (!t[0][id].count(v)) continue;
            double per[3];
            // Seconds per body over units per body, in microseconds: 0.002 s for 1000 references
            // gives 2. A last column near 1.00 therefore means that the cost grows linearly with
            // size.
            for (int k = 0; k < 3; ++k) per[k] = t[k][id][v].median / t[k][id][v].units * 1e6;
            std::printf("  %-4s %-8s %12.3f %12.3f %12.3f %10.2f\n", id, v, per[0], per[1],
                        per[2], per[2] / per[0]);
            if (!o.records.empty()) {
                if (std::FILE *f = std::fopen(o.records.c_str(), "a")) {
                    // The last field is the unit count of the 1x run, the base of the three sizes.
                    std::fprintf(f, "G\t%s\t%s\t%.6g\t%.6g\t%.6g\t%.0f\n", id, v, per[0], per[1],
                                 per[2], t[0][id][v].units);
                    std::fclose(f);
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse(argc, argv);
    std::string tmp;
    // `tmp` stays empty when --dir was given, and that decides at the end whether the directory is
    // removed.
    if (o.cfg.dir.empty()) {
        const char *t = std::getenv("TMPDIR");
        tmp = std::string(t && *t ? t : "/tmp") + "/kovix_bench.XXXXXX";
        // mkdtemp replaces the X's in place, so `tmp` holds the real path afterwards.
        if (!mkdtemp(tmp.data())) kb::die("mkdtemp");
        o.cfg.dir = tmp;
    }
    if (!o.records.empty()) {
        // Truncate: the children's records are appended below.
        if (std::FILE *f = std::fopen(o.records.c_str(), "w")) std::fclose(f);
    }
    int rc = 0;
    if (o.growth) {
        rc = run_growth(o);
    } else {
        std::printf("kovix_bench: scale %g, %d repetitions, files in %s\n", o.cfg.scale,
                    o.cfg.reps, o.cfg.dir.c_str());
        Table table;
        std::map<std::string, long> rss, start;
        for (const kb::WorkloadEntry &e : kb::all_workloads()) {
            if (!o.only.empty() &&
                std::find(o.only.begin(), o.only.end(), e.id) == o.only.end())
                continue;
            // An empty list means no filter, so all the variants run unless --kovix-only is set.
            ChildResult r = run_child(e, o.cfg, o.kovix_only ? std::vector<std::string>{"kovix"}
                                                             : std::vector<std::string>{});
            // A failed workload adds nothing to the records or the memory table, but the remaining
            // ones still run and the exit status becomes 1.
            if (!r.ok) {
                std::fprintf(stderr, "kovix_bench: workload %s failed\n", e.id.c_str());
                rc = 1;
                continue;
            }
            parse_records(r.records, table, start);
            rss[e.id] = r.maxrss_kib;
            if (!o.records.empty()) {
                if (std::FILE *f = std::fopen(o.records.c_str(), "a")) {
                    std::fputs(r.records.c_str(), f);
                    // The "M" line follows the child's own records because the peak of the whole
                    // process is known only after it has ended.
                    std::fprintf(f, "M\t%s\t%ld\n", e.id.c_str(), r.maxrss_kib);
                    std::fclose(f);
                }
            }
        }
        std::printf("\nPeak resident memory per workload process (KiB): at start of timing / "
                    "whole process\n");
        // The map orders the rows by id as text, not by the order in which the workloads ran.
        for (const auto &p : rss)
            std::printf("  %-4s %10ld / %10ld\n", p.first.c_str(), start[p.first], p.second);
    }
    if (!tmp.empty()) {
        // With an error_code, remove_all reports a failure through it instead of throwing a
        // filesystem error; the failure then shows in the exit status.
        std::error_code failed;
        std::filesystem::remove_all(tmp, failed);
        if (failed) rc = 1;
    }
    return rc;
}
