// SPDX-License-Identifier: BSD-3-Clause
// The bit-field kernel before its streaming stores (bitfield_before.cpp).
#ifndef KOVIX_BENCH_BITFIELD_BEFORE_HPP
#define KOVIX_BENCH_BITFIELD_BEFORE_HPP

#include "../src/bitfield.hpp"

namespace kb {
namespace before {

void extract_bitfields(const unsigned char *bytes, std::size_t count, int num_fields,
                       const unsigned *offsets, const unsigned *lengths, int *values) noexcept;

}  // namespace before
}  // namespace kb

#endif
