// SPDX-License-Identifier: BSD-3-Clause
// The C++ interface beside the C calls it wraps, one workload per family of
// calls: every kovix.hpp function against its C function, on the same files,
// in the same run; with the Fortran binding built, its copy stubs too.
#include "kovix.hpp"
#include "workloads.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef KOVIX_BENCH_FORTRAN_STUBS
#include "kovix_stubs.h"
#endif

namespace kb {

namespace {

// The local names let the C++ and the C variants take their blocks from the same source, so call i
// of one names the same block as call i of the other.
constexpr hsize_t grid = block_grid, side = block_side;
const auto corners_of = block_corners;

// Splits the four values of one block into the two points that kovix::block takes: the first two
// are the starting corner, the last two the opposite one. The C variants pass the same four values
// as one flat array.
kovix::block block_of(std::size_t i)
{
    hsize_t c[4];
    corners_of(i, c);
    return kovix::block({c[0], c[1]}, {c[2], c[3]});
}

// A file with the grid at /data and n block references to it.
struct GridFile {
    std::string name;
    // A negative value means that no file is open. The destructor tests it, so a workload that
    // closes the file early must set it back to -1, as make_cxx_paths does.
    hid_t file = -1;
    std::vector<kovix::region_ref> refs;
    ~GridFile()
    {
        if (file >= 0) H5Fclose(file);
    }
};

// Writes the file, wraps its n references for the C++ calls and only then opens it with the
// caller's flags. The result is shared because each variant's closure holds a copy of the pointer:
// the file stays open until the last closure is gone. With n = 0 the file has its grid and the
// list of references is empty.
std::shared_ptr<GridFile> grid_file(const Config &cfg, const std::string &base, std::size_t n, unsigned flags)
{
    auto g = std::make_shared<GridFile>();
    g->name = cfg.dir + "/" + base + ".h5";
    for (const RegRef &r : make_block_file(g->name, {"/data"}, n)) g->refs.emplace_back(r.bytes);
    g->file = open_file(g->name, flags);
    return g;
}

// ------------------------------------------------------------- reading refs

struct Reads {
    std::shared_ptr<GridFile> g;
    std::vector<int> out;
};

// One dereference, one read: the best a raw program does.
void reads_best(Reads &s)
{
    // The destination moves on by the element count that each read returns, so the regions lie one
    // after the other in reference order. The other variants keep the same layout, which is what
    // makes the digests comparable.
    int *dst = s.out.data();
    for (const kovix::region_ref &r : s.g->refs)
        dst += raw_read_region(s.g->file, r.get(), H5T_NATIVE_INT, dst, false);
}

}  // namespace

// Each variant reads the same n references into the same buffer and differs only in the calls it
// makes per reference. In a variant's list the setup step comes after the timed function, then the
// step that follows it, then the digest.
Workload make_cxx_reads(const Config &cfg)
{
    auto s = std::make_shared<Reads>();
    std::size_t n = scaled(20000, cfg.scale);
    s->g = grid_file(cfg, "cxx_reads", n, H5F_ACC_RDONLY);
    // One place for every element of every region: 20000 references to 8x8 blocks need 20000 * 64
    // = 1280000 ints. No variant checks the total while it reads, except that the kovix one passes
    // the room left.
    s->out.assign(n * side * side, 0);
    Workload w("c1", std::to_string(n) + " reads of 8x8 regions through references", double(n), "ref");
    auto [clear, digest] = int_output(w, s);
    w.variants.push_back({"kovix",
                          [s] {
                              int *dst = s->out.data();
                              // The room shrinks by exactly what the pointer advances, so pointer
                              // plus room stays at the end of the buffer. After the first 8x8
                              // region both have moved by 64 elements.
                              std::size_t room = s->out.size();
                              for (const kovix::region_ref &r : s->g->refs) {
                                  std::size_t got = kovix::read_region(s->g->file, r, dst, room);
                                  dst += got;
                                  room -= got;
                              }
                          },
                          clear, {}, digest});
    w.variants.push_back({"c++ vector",
                          [s] {
                              int *dst = s->out.data();
                              for (const kovix::region_ref &r : s->g->refs) {
                                  // Every call returns a vector of its own, so the time includes
                                  // an allocation and a second copy of the data. The copy into the
                                  // common buffer is needed for the digest to see the same bytes
                                  // as with the other variants.
                                  std::vector<int> v = kovix::read_region<int>(s->g->file, r);
                                  std::memcpy(dst, v.data(), v.size() * sizeof(int));
                                  dst += v.size();
                              }
                          },
                          clear, {}, digest});
    w.variants.push_back({"c protocol",
                          [s] {
                              int *dst = s->out.data();
                              for (const kovix::region_ref &r : s->g->refs) {
                                  // The first call passes a null buffer and only yields the
                                  // element count; the second passes the buffer and reads. A
                                  // caller who doesn't know the region's size needs both.
                                  size_t got = 0;
                                  check(QVABread_region(s->g->file, r.get(), H5T_NATIVE_INT, &got, nullptr),
                                        "QVABread_region");
                                  check(QVABread_region(s->g->file, r.get(), H5T_NATIVE_INT, &got, dst),
                                        "QVABread_region");
                                  dst += got;
                              }
                          },
                          clear, {}, digest});
    w.variants.push_back({"c fill", [s] {
                              int *dst = s->out.data();
                              for (const kovix::region_ref &r : s->g->refs) {
                                  size_t got = 0;
                                  // The count call is left out because the buffer already has room
                                  // for every region. The count still comes back from the fill
                                  // call, and the next region's place depends on it.
                                  check(QVABread_region(s->g->file, r.get(), H5T_NATIVE_INT, &got, dst),
                                        "QVABread_region");
                                  dst += got;
                              }
                          },
                          clear, {}, digest});
    w.variants.push_back({"best raw", [s] { reads_best(*s); }, clear, {}, digest});
    // A target names the variant, the one it is held against and the largest allowed ratio of
    // their times: if the raw program takes 100 ms, 1.25 allows 125 ms. A ratio of 0 reports the
    // comparison without a limit.
    w.targets.push_back({"kovix", "best raw", 1.25, "one dereference per C++ read"});
    w.targets.push_back({"kovix", "c fill", 1.15, "C++ read vs the one C call it makes"});
    w.targets.push_back({"kovix", "c protocol", 0, "C++ read vs the C count + fill protocol"});
    w.targets.push_back({"c++ vector", "best raw", 0, "C++ read into a new vector"});
    return w;
}

// ------------------------------------------------------- paths: read, copy

Workload make_cxx_paths(const Config &cfg)
{
    // No references are needed here, since both kinds of call name the file by its path and the
    // block by its corners.
    auto g = grid_file(cfg, "cxx_paths", 0, H5F_ACC_RDONLY);
    // HDF5 shares an already open file between identifiers in one process, so a handle left open
    // would make every open by path cheaper than it is for a caller who starts with the file
    // closed.
    H5Fclose(g->file);
    // Keeps the destructor of GridFile from closing the same identifier a second time.
    g->file = -1;
    std::size_t n = scaled(2000, cfg.scale);
    auto out = std::make_shared<std::vector<int>>(n * side * side);
    auto dst_name = std::make_shared<std::string>(cfg.dir + "/cxx_paths_dst.h5");
    // The destination exists before any run, with a /data grid of the same size, so the copies
    // overwrite blocks of a dataset that is already there and no run has to create it.
    make_grid_file(*dst_name, grid, grid);
    Workload w("c2", std::to_string(n) + " path-based 8x8 reads and copies", double(n), "call");
    // Covers the whole output buffer. Only the two read variants carry it, as the copies leave
    // this buffer alone.
    auto digest = [out] { return digest_bytes(out->data(), out->size() * sizeof(int)); };
    w.variants.push_back({"read_block",
                          [g, out, n] {
                              // Block i has its fixed place at element i * 64, so the reads don't
                              // depend on one another. The last argument is the room for this one
                              // block, not what is left of the buffer.
                              for (std::size_t i = 0; i < n; ++i)
                                  kovix::read_block(g->name, "/data", block_of(i), out->data() + i * side * side,
                                                    side * side);
                          },
                          {}, {}, digest});
    w.variants.push_back({"QVADread_region",
                          [g, out, n] {
                              for (std::size_t i = 0; i < n; ++i) {
                                  hsize_t c[4];
                                  corners_of(i, c);
                                  check(QVADread_region(g->name.c_str(), "/data", c, H5T_NATIVE_INT,
                                                        out->data() + i * side * side),
                                        "QVADread_region");
                              }
                          },
                          {}, {}, digest});
    // Fewer copies than reads: 2000 reads go with 201 copies. The added 1 keeps at least one copy
    // when n is below 10.
    std::size_t copies = n / 10 + 1;
    w.variants.push_back({"copy_block",
                          [g, dst_name, copies] {
                              // Block i of the source goes to block i + 1 of the destination, so
                              // source and destination corners differ in each call.
                              for (std::size_t i = 0; i < copies; ++i)
                                  kovix::copy_block(g->name, "/data", block_of(i), *dst_name, "/data",
                                                    block_of(i + 1));
                          }});
    w.variants.push_back({"QVADcopy_region",
                          [g, dst_name, copies] {
                              for (std::size_t i = 0; i < copies; ++i) {
                                  hsize_t s[4], d[4];
                                  corners_of(i, s);
                                  corners_of(i + 1, d);
                                  check(QVADcopy_region(g->name.c_str(), "/data", s, dst_name->c_str(), "/data", d),
                                        "QVADcopy_region");
                              }
                          }});
    // The rank is checked inside the C call's one open (kovix/bindings.h).
    w.targets.push_back({"read_block", "QVADread_region", 1.05, "C++ vs C"});
    w.targets.push_back({"copy_block", "QVADcopy_region", 1.05, "C++ vs C"});
    return w;
}

// ------------------------------- creating, describing, gathering, copying refs

Workload make_cxx_refs(const Config &cfg)
{
    // The file is opened for writing because the make_dataset variants add datasets to it and
    // because HDF5 stores the selection of a new region reference in the file itself.
    std::size_t n = scaled(5000, cfg.scale);
    auto g = grid_file(cfg, "cxx_refs", n, H5F_ACC_RDWR);
    // The same n blocks are prepared in two forms before any timing: a list of path and block
    // pairs for the C++ call, and for the C call an array of path pointers beside a flat array
    // with four corner values per block. Neither variant pays for the conversion.
    auto blocks = std::make_shared<std::vector<kovix::path_block>>();
    auto corners = std::make_shared<std::vector<hsize_t>>();
    auto paths = std::make_shared<std::vector<const char *>>(n, "/data");
    for (std::size_t i = 0; i < n; ++i) {
        blocks->push_back({"/data", block_of(i)});
        hsize_t c[4];
        corners_of(i, c);
        corners->insert(corners->end(), c, c + 4);
    }
    // Must hold n elements before the C variant runs, since that call writes n references through
    // the address of the first one. This relies on region_ref objects in a vector lying in memory
    // like an array of C references.
    auto made = std::make_shared<std::vector<kovix::region_ref>>(n);
    auto dst_name = std::make_shared<std::string>(cfg.dir + "/cxx_refs_dst.h5");
    make_grid_file(*dst_name, grid, grid);
    // With n = 5000 this makes gathers of 501 references and 251 copies. For n of at least 1
    // neither number exceeds n, so the slice of the reference list and the indexing in the copy
    // loops stay in range.
    std::size_t gathered = n / 10 + 1, copies = n / 20 + 1;
    Workload w("c3",
               std::to_string(n) + " references: create, describe; gathers of " +
                   std::to_string(gathered) + "; " + std::to_string(copies) + " copies",
               double(n), "ref");
    w.variants.push_back({"create_region_references",
                          [g, blocks, made] { *made = kovix::create_region_references(g->file, *blocks); }});
    w.variants.push_back({"QVABcreate_region_references", [g, corners, paths, made] {
                              check(QVABcreate_region_references(g->file, paths->size(), paths->data(),
                                                                 corners->data(), made->front().out()),
                                    "QVABcreate_region_references");
                          }});
    w.variants.push_back({"describe",
                          [g] {
                              for (const kovix::region_ref &r : g->refs) {
                                  kovix::region_info info = kovix::describe(g->file, r);
                                  keep(&info);
                              }
                          }});
    w.variants.push_back({"QVABget_region_info",
                          [g] {
                              for (const kovix::region_ref &r : g->refs) {
                                  // Every output is asked for, so that the C call does the same
                                  // work as describe, which returns them all together. Four values
                                  // are enough for the corners because each reference selects one
                                  // block of a two-dimensional grid: two corners with two
                                  // coordinates each.
                                  char path[256];
                                  size_t len = sizeof path, count = 0;
                                  int rank = 0;
                                  hid_t type = -1;
                                  H5S_sel_type sel;
                                  hsize_t buf[4];
                                  check(QVABget_region_info(g->file, r.get(), &len, path, &rank, &type, &sel, &count,
                                                            buf),
                                        "QVABget_region_info");
                                  // The datatype identifier belongs to the caller. Without this
                                  // close, each run would leave one open identifier per reference
                                  // behind.
                                  H5Tclose(type);
                              }
                          }});
    auto some = std::make_shared<std::vector<kovix::region_ref>>(g->refs.begin(), g->refs.begin() + gathered);
    // Both make_dataset variants share this counter and raise it on every run, since HDF5 refuses
    // to create a second dataset under an existing name and no step removes the old ones. The
    // prefixes differ, but the numbers alone already keep the names apart.
    auto counter = std::make_shared<int>(0);
    w.variants.push_back({"make_dataset", [g, some, counter] {
                              kovix::make_dataset(g->file, "/cxx" + std::to_string((*counter)++), H5T_NATIVE_INT,
                                                  *some);
                          }});
    w.variants.push_back({"QVABmake_dataset", [g, some, counter] {
                              // The C call takes one file identifier per reference, so the same
                              // one is repeated. The list and the path are built inside the timed
                              // function and count towards the C variant's time.
                              std::vector<hid_t> files(some->size(), g->file);
                              std::string path = "/c" + std::to_string((*counter)++);
                              check(QVABmake_dataset(g->file, path.c_str(), H5T_NATIVE_INT, some->size(), files.data(),
                                                     kovix::detail::ref_array(some->data())),
                                    "QVABmake_dataset");
                          }});
    w.variants.push_back({"copy_region", [g, dst_name, copies] {
                              for (std::size_t i = 0; i < copies; ++i)
                                  kovix::copy_region(g->file, g->refs[i], *dst_name, "/data", block_of(i + 1));
                          }});
    w.variants.push_back({"QVABcopy_region", [g, dst_name, copies] {
                              for (std::size_t i = 0; i < copies; ++i) {
                                  hsize_t d[4];
                                  corners_of(i + 1, d);
                                  check(QVABcopy_region(g->file, g->refs[i].get(), dst_name->c_str(), "/data", d),
                                        "QVABcopy_region");
                              }
                          }});
    // The destination is block i + 2 here and block i + 1 in the plain region copies; the C
    // variant below uses the same shift as this one.
    w.variants.push_back({"copy_reference", [g, dst_name, copies] {
                              for (std::size_t i = 0; i < copies; ++i)
                                  keep(kovix::copy_reference(g->file, g->refs[i], *dst_name, "/data", block_of(i + 2))
                                           .bytes());
                          }});
    w.variants.push_back({"QVABcopy_reference", [g, dst_name, copies] {
                              for (std::size_t i = 0; i < copies; ++i) {
                                  hsize_t d[4];
                                  corners_of(i + 2, d);
                                  // A new object per copy receives the reference that the C call
                                  // writes through out().
                                  kovix::region_ref out;
                                  check(QVABcopy_reference(g->file, g->refs[i].get(), dst_name->c_str(), "/data", d,
                                                           out.out()),
                                        "QVABcopy_reference");
                              }
                          }});
#ifdef KOVIX_BENCH_FORTRAN_STUBS
    // The stubs as a Fortran caller reaches them: lengths and rank by
    // address, the corners fastest dimension first and 1-based.
    auto stub_copy = [g, dst_name, copies](std::size_t offset, bool reference) {
        // These are variables, not literals, because the stub takes their addresses.
        hid_t_f loc = g->file;
        // The lengths are passed beside the text because a Fortran string has no terminating null.
        // The 5 counts the characters of "/data" without the terminator that the C array below
        // also holds.
        hssize_t_f name_len = static_cast<hssize_t_f>(dst_name->size()), path_len = 5;
        int_f rank = 2;
        char path[] = "/data";
        for (std::size_t i = 0; i < copies; ++i) {
            hsize_t c[4];
            corners_of(i + offset, c);
            // Each corner has its two coordinates swapped and raised by one. The 0-based corners
            // {8, 16, 15, 23} become {17, 9, 24, 16}: the start (8, 16) turns into (17, 9) and the
            // end (15, 23) into (24, 16).
            hsize_t_f f[4] = {c[1] + 1, c[0] + 1, c[3] + 1, c[2] + 1};
            kovix::region_ref out;
            // One loop serves both stubs; the output reference is written only in the first case.
            int_f done = reference ? QVABcopy_reference_c(&loc, g->refs[i].get(), &name_len, dst_name->data(),
                                                          &path_len, path, &rank, f, out.out())
                                   : QVABcopy_region_c(&loc, g->refs[i].get(), &name_len, dst_name->data(),
                                                       &path_len, path, &rank, f);
            check(done, reference ? "QVABcopy_reference_c" : "QVABcopy_region_c");
        }
    };
    // The shifts 1 and 2 repeat those of the C variants that the stubs are compared with, so each
    // pair copies between the same blocks.
    w.variants.push_back({"QVABcopy_region_c", [stub_copy] { stub_copy(1, false); }});
    w.variants.push_back({"QVABcopy_reference_c", [stub_copy] { stub_copy(2, true); }});
    w.targets.push_back({"QVABcopy_region_c", "QVABcopy_region", 1.10, "Fortran stub vs C"});
    w.targets.push_back({"QVABcopy_reference_c", "QVABcopy_reference", 1.10, "Fortran stub vs C"});
#endif
    w.targets.push_back({"create_region_references", "QVABcreate_region_references", 1.15, "C++ vs C"});
    w.targets.push_back({"describe", "QVABget_region_info", 1.15, "C++ vs C (one call, every output)"});
    w.targets.push_back({"make_dataset", "QVABmake_dataset", 1.15, "C++ vs C (shapes checked first)"});
    w.targets.push_back({"copy_region", "QVABcopy_region", 1.05, "C++ vs C"});
    w.targets.push_back({"copy_reference", "QVABcopy_reference", 1.05, "C++ vs C"});
    return w;
}

// ---------------------------------------------------------------- bit fields

Workload make_cxx_bitfields(const Config &cfg)
{
    // Holds the identifiers that the variants share. The closures own it together, so the handles
    // are closed once, when the last closure goes.
    struct Bits {
        hid_t file = -1, dset = -1, space = -1;
        std::vector<int> out;
        ~Bits()
        {
            H5Sclose(space);
            H5Dclose(dset);
            H5Fclose(file);
        }
    };
    auto s = std::make_shared<Bits>();
    hsize_t n = scaled(1 << 20, cfg.scale, 1024);
    std::string name = cfg.dir + "/cxx_bits.h5";
    s->file = create_file(name);
    hid_t space = H5Screate_simple(1, &n, nullptr);
    s->dset = H5Dcreate2(s->file, "/bytes", H5T_STD_U8LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<unsigned char> bytes(n);
    // The product is cut to its low eight bits. As 37 is odd, any 256 consecutive bytes contain
    // each byte value once; byte 7, for instance, is 259 mod 256 = 3.
    for (hsize_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 37);
    check(H5Dwrite(s->dset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), "H5Dwrite");
    // A new simple dataspace selects all its elements, so the one that shaped the dataset also
    // serves as the selection to read. Its ownership passes to the struct, which closes it.
    s->space = space;
    // Four ints per byte, one for each field.
    s->out.resize(n * 4);
    Workload w("c4", std::to_string(n) + " bytes into 4 bit fields", double(n), "byte");
    // Offset and length of four two-bit fields that together cover the byte. The value 0xB4, in
    // bits 10 11 01 00, gives 0, 1, 3, 2, lowest field first. Being static, the list is used by
    // the closure without a capture and isn't rebuilt in each run.
    static const std::vector<kovix::bitfield> fields{{0, 2}, {2, 2}, {4, 2}, {6, 2}};
    // The returned object is a temporary that lives to the end of the full expression, so the
    // pointer into it is valid for the whole call to keep.
    w.variants.push_back({"bitfields", [s] { keep(kovix::bitfields(s->dset, s->space, fields).values().data()); }});
    w.variants.push_back({"QVADread_bitfield_value", [s] {
                              const unsigned offsets[] = {0, 2, 4, 6}, lengths[] = {2, 2, 2, 2};
                              check(QVADread_bitfield_value(s->dset, 4, offsets, lengths, s->space, s->out.data()),
                                    "QVADread_bitfield_value");
                          }});
    // Allocates and zero-fills its result in each run, as a call that returns a new result has to
    // obtain memory too. The limit of 1.15 is set against this variant and not against the one
    // that writes into a buffer already in use.
    w.variants.push_back({"C into a new vector", [s] {
                              const unsigned offsets[] = {0, 2, 4, 6}, lengths[] = {2, 2, 2, 2};
                              std::vector<int> out(s->out.size());
                              check(QVADread_bitfield_value(s->dset, 4, offsets, lengths, s->space, out.data()),
                                    "QVADread_bitfield_value");
                              keep(out.data());
                          }});
    w.targets.push_back({"bitfields", "C into a new vector", 1.15, "C++ vs C, both filling a new result"});
    w.targets.push_back({"bitfields", "QVADread_bitfield_value", 0, "C++ vs C into a buffer used before"});
    return w;
}

}  // namespace kb
