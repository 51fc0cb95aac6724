// SPDX-License-Identifier: BSD-3-Clause
// kovix/bits/target_access.hpp: the reference access list through which the
// C++ interface's own HDF5 calls reopen the target of a reference of HDF5
// 1.12 and later, the one the C functions use for it.
#ifndef KOVIX_BITS_TARGET_ACCESS_HPP
#define KOVIX_BITS_TARGET_ACCESS_HPP

#include <kovix/bindings.h>
#include <kovix/error.hpp>

#include <hdf5.h>

#if H5_VERSION_GE(1, 12, 0)

namespace kovix {
namespace detail {

// The access list for the target of `ref`, read from `loc`'s file: where the
// C library reopens a target through a list of its own (a read-only target
// in another file, beside `loc`'s file), an HDF5 call that opens or names
// the target with HDF5's default would open another file, or fail.
class target_access {
public:
    // Throws kovix::error with the C library's records where it refuses the
    // reference.
    target_access(const site &at, hid_t loc, const H5R_ref_t *ref)
    {
        invoke(at, "kovix__reference_access", [&] { return kovix__reference_access(loc, ref, &list_); });
    }
    // Quiet: where the C library refuses the reference, ok() is false.
    target_access(hid_t loc, const H5R_ref_t *ref) noexcept
    {
        collector dropped;
        handler_scope scope(dropped);
        ok_ = kovix__reference_access(loc, ref, &list_) >= 0;
    }
    ~target_access()
    {
        if (list_ > 0) {
            silence quiet;
            H5Pclose(list_);
        }
    }
    target_access(const target_access &) = delete;
    target_access &operator=(const target_access &) = delete;

    bool ok() const noexcept { return ok_; }
    hid_t get() const noexcept { return list_; }

private:
    hid_t list_ = H5P_DEFAULT;
    bool ok_ = true;
};

}  // namespace detail
}  // namespace kovix

#endif
#endif
