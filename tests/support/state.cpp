// SPDX-License-Identifier: BSD-3-Clause
#include "state.hpp"

#include "hdf5_compat.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kt {

namespace {

// Reduces the objects of an HDF5 file to a map of short text descriptions, so that two maps taken
// at different moments show what changed. A visit over the links below the root adds an entry per
// link, and datasets small enough to read contribute a 64-bit FNV-1a hash of their contents. A
// file that HDF5 cannot open is hashed as raw bytes instead.
std::uint64_t fnv1a(const unsigned char *p, std::size_t n, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// HDF5 complains on the default stack when asked about missing things;
// snapshots are quiet observers.
class Quiet {
public:
    // The handler is saved before it is switched off, and the destructor puts it back. Nesting
    // works: the inner object saves and restores the null handler, so the outer one stays quiet.
    Quiet()
    {
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~Quiet() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }

private:
    H5E_auto2_t func_ = nullptr;
    void *data_ = nullptr;
};

std::string describe_dataset(hid_t loc, const char *name)
{
    std::ostringstream out;
    hid_t dset = H5Dopen2(loc, name, H5P_DEFAULT);
    if (dset < 0) return "dataset (unreadable)";
    hid_t space = H5Dget_space(dset);
    hid_t type = H5Dget_type(dset);
    int rank = H5Sget_simple_extent_ndims(space);
    // A scalar has rank 0 and a failed query is negative; both leave this empty and print "dataset
    // []".
    std::vector<hsize_t> dims(rank > 0 ? rank : 0);
    if (rank > 0) H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    hssize_t n = H5Sget_simple_extent_npoints(space);
    std::size_t size = H5Tget_size(type);
    out << "dataset [";
    for (int d = 0; d < rank; ++d) out << (d ? "x" : "") << dims[d];
    out << "] class " << H5Tget_class(type) << " size " << size;
    // A sparse dataset of huge extent is described by its shape alone.
    std::size_t total = static_cast<std::size_t>(n > 0 ? n : 0) * size;
    // The limit is 64 MiB. A 10000 x 10000 dataset of 8-byte values needs 800,000,000 bytes, so
    // the buffer stays empty and the size test below picks "(not read)".
    std::vector<unsigned char> bytes(total <= (std::size_t(1) << 26) ? total : 0);
    std::string refs;
    if (compat::describe_new_references(dset, type, static_cast<std::size_t>(n > 0 ? n : 0), refs))
        out << " #" << std::hex
            << fnv1a(reinterpret_cast<const unsigned char *>(refs.data()), refs.size());
    else if (bytes.size() < total)
        out << " (not read)";
    else if (!bytes.empty() && H5Dread(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) >= 0)
        out << " #" << std::hex << fnv1a(bytes.data(), bytes.size());
    else if (!bytes.empty())
        out << " (unread)";
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(dset);
    return out.str();
}

struct Visit {
    Snapshot *out;
    std::string label;
};

// The name is a path relative to the root, so label "x" and name "g/d" give the key "x/g/d".
// Returning 0 keeps the visit going, even past an unreadable object.
herr_t visit_link(hid_t group, const char *name, const H5L_info_t *info, void *data)
{
    auto *v = static_cast<Visit *>(data);
    std::string key = v->label + "/" + name;
    if (info->type != H5L_TYPE_HARD) {
        (*v->out)[key] = "link (not hard)";
        return 0;
    }
    compat::object_info oinfo;
    herr_t got = compat::object_info_by_name(group, name, oinfo);
    if (got < 0) (*v->out)[key] = "object (unreadable)";
    else if (oinfo.type == H5O_TYPE_GROUP) (*v->out)[key] = "group";
    else if (oinfo.type == H5O_TYPE_DATASET) (*v->out)[key] = describe_dataset(group, name);
    else (*v->out)[key] = "object";
    return 0;
}

}  // namespace

Snapshot snapshot(hid_t loc, const std::string &label)
{
    Quiet quiet;
    Snapshot out;
    Visit v{&out, label};
    // H5Lvisit_by_name does not report the group it starts from, so the root gets its entry here.
    out[label + "/"] = "group";
    H5Lvisit_by_name(loc, "/", H5_INDEX_NAME, H5_ITER_INC, visit_link, &v, H5P_DEFAULT);
    return out;
}

Snapshot snapshot_file(const std::string &name, const std::string &label)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return {{label + "/", "no file"}};
    Quiet quiet;
    hid_t file = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) {
        std::ifstream in(name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ostringstream d;
        d << "not HDF5, " << bytes.size() << " bytes #" << std::hex
          << fnv1a(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        return {{label + "/", d.str()}};
    }
    Snapshot out = snapshot(file, label);
    H5Fclose(file);
    return out;
}

// On a duplicate key the entry of `a` wins, so distinct labels keep two files apart.
Snapshot join(Snapshot a, const Snapshot &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::vector<std::string> changed(const Snapshot &before, const Snapshot &after)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : before) {
        auto it = after.find(key);
        if (it == after.end() || it->second != value) keys.push_back(key);
    }
    // The first loop finds removed and altered keys, this one only new keys, so no key appears
    // twice.
    for (const auto &[key, value] : after)
        if (!before.count(key)) keys.push_back(key);
    // Each pass is ordered but their concatenation may not be: losing "b" and gaining "a" yields
    // b, a until sorted.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace kt
