// SPDX-License-Identifier: BSD-3-Clause
// kovix/bits/binding_call.hpp: calling an entry point of kovix/bindings.h,
// whose C function checks each corner list against its dataset's rank in
// its own open of the dataset.
#ifndef KOVIX_BITS_BINDING_CALL_HPP
#define KOVIX_BITS_BINDING_CALL_HPP

#include <kovix/error.hpp>
#include <kovix/values.hpp>

#include <hdf5.h>

#include <string_view>

namespace kovix {
namespace detail {

// A block that an entry point reads corners of, and the dataset it is for.
struct checked_block {
    const block *b = nullptr;
    std::string_view path = {};
};

// Runs `call` (given where the refused dataset's rank goes) through
// invoke(); a corner list that the C function refused, on side 1 (the
// source) or 2 (the destination), throws check_block()'s exception for that
// side's block.
template <class F>
void invoke_binding(const site &at, const char *function, checked_block source, checked_block destination,
                    F &&call)
{
    int rank = -1;
    herr_t side = 0;
    invoke(at, function, [&] { return side = call(&rank); });
    const checked_block &refused = side == 1 ? source : destination;
    if (side > 0 && refused.b) check_block(*refused.b, rank, refused.path, at.operation);
}

}  // namespace detail
}  // namespace kovix

#endif
