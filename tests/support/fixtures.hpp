// Test fixtures made with plain HDF5 calls: temporary folders, files,
// datasets and region references, independent of the library under test.
#ifndef KOVIX_TESTS_FIXTURES_HPP
#define KOVIX_TESTS_FIXTURES_HPP

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace kt {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// An owned HDF5 identifier, closed with H5Idec_ref when it goes away.
class H5Id {
public:
    H5Id() = default;
    explicit H5Id(hid_t id) : id_(id) {}
    ~H5Id() { reset(); }
    H5Id(H5Id &&other) noexcept : id_(other.id_) { other.id_ = -1; }
    H5Id &operator=(H5Id &&other) noexcept;
    H5Id(const H5Id &) = delete;
    H5Id &operator=(const H5Id &) = delete;
    operator hid_t() const { return id_; }
    hid_t get() const { return id_; }
    hid_t release() { hid_t id = id_; id_ = -1; return id; }
    void reset();

private:
    hid_t id_ = -1;
};

H5Id create_file(const std::string &name);
H5Id open_file(const std::string &name, unsigned flags = H5F_ACC_RDWR);

// The native HDF5 type of a C++ element type.
template <class T>
hid_t native_type()
{
    if constexpr (std::is_same_v<T, float>) return H5T_NATIVE_FLOAT;
    else if constexpr (std::is_same_v<T, double>) return H5T_NATIVE_DOUBLE;
    else if constexpr (std::is_same_v<T, std::int8_t>) return H5T_NATIVE_INT8;
    else if constexpr (std::is_same_v<T, std::uint8_t>) return H5T_NATIVE_UINT8;
    else if constexpr (std::is_same_v<T, std::int16_t>) return H5T_NATIVE_INT16;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return H5T_NATIVE_UINT16;
    else if constexpr (std::is_same_v<T, std::int32_t>) return H5T_NATIVE_INT32;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return H5T_NATIVE_UINT32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return H5T_NATIVE_INT64;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return H5T_NATIVE_UINT64;
    else static_assert(sizeof(T) == 0, "no native HDF5 type for T");
}

// Creates a dataset (and its missing parent groups) of the given shape with
// `file_type` as stored type, written from `data` of `mem_type`.
void write_dataset(hid_t loc, const std::string &path, const std::vector<hsize_t> &dims,
                   hid_t file_type, hid_t mem_type, const void *data);

template <class T>
void write_dataset(hid_t loc, const std::string &path, const std::vector<hsize_t> &dims,
                   const std::vector<T> &values, hid_t file_type = -1)
{
    write_dataset(loc, path, dims, file_type < 0 ? native_type<T>() : file_type, native_type<T>(),
                  values.data());
}

// Values 0, 1, 2, ... of a dataset of `dims`, so that every element tells
// its own row-major position.
std::vector<int> iota_values(const std::vector<hsize_t> &dims, int first = 0);

// Reads a whole dataset as T.
template <class T>
std::vector<T> read_dataset(hid_t loc, const std::string &path);
std::vector<hsize_t> dataset_dims(hid_t loc, const std::string &path);

// A hyperslab block as start corner and inclusive opposite corner.
struct Block {
    std::vector<hsize_t> start;
    std::vector<hsize_t> end;
};

// A region reference as a value (hdset_reg_ref_t is an array type up to
// HDF5 1.10, a struct from 1.12 on; raw() reaches its bytes either way). It
// converts to the pointer that the C API takes; a vector of them is laid out
// like an array of hdset_reg_ref_t.
struct RegionRef {
    hdset_reg_ref_t bytes{};
    operator const hdset_reg_ref_t *() const { return &bytes; }
    hdset_reg_ref_t *out() { return &bytes; }
    unsigned char *raw() { return reinterpret_cast<unsigned char *>(&bytes); }
    const unsigned char *raw() const { return reinterpret_cast<const unsigned char *>(&bytes); }
};
static_assert(sizeof(RegionRef) == sizeof(hdset_reg_ref_t), "RegionRef must be 12 bytes");

inline const hdset_reg_ref_t *ref_array(const std::vector<RegionRef> &refs)
{
    return reinterpret_cast<const hdset_reg_ref_t *>(refs.data());
}
inline hdset_reg_ref_t *ref_array(std::vector<RegionRef> &refs)
{
    return reinterpret_cast<hdset_reg_ref_t *>(refs.data());
}

// Region references made with plain HDF5 calls.
RegionRef block_ref(hid_t file, const std::string &path, const std::vector<Block> &blocks);
RegionRef points_ref(hid_t file, const std::string &path,
                           const std::vector<std::vector<hsize_t>> &points);
RegionRef all_ref(hid_t file, const std::string &path);
RegionRef none_ref(hid_t file, const std::string &path);

// The elements of `values` (a dataset of `dims`) inside a block, in
// row-major order of the block: what reading the block must give.
template <class T>
std::vector<T> block_of(const std::vector<T> &values, const std::vector<hsize_t> &dims,
                        const Block &block);

// Whether a link exists at `path` (every intermediate group included).
bool exists(hid_t loc, const std::string &path);

// Whether this HDF5 is built thread-safe, as the thread tests need.
inline bool threadsafe_hdf5()
{
    hbool_t ts = 0;
    return H5is_library_threadsafe(&ts) >= 0 && ts;
}

}  // namespace kt

#include "fixtures_impl.hpp"

#endif
