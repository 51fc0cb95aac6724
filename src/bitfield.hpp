// SPDX-License-Identifier: BSD-3-Clause
// Splitting bytes into bit fields: the one loop of the library whose cost
// grows with the data rather than with the number of HDF5 calls.
#ifndef KOVIX_BITFIELD_HPP
#define KOVIX_BITFIELD_HPP

#include <cstddef>

namespace kovix {

// The value of one field of byte `b`: shift and width are taken modulo 32
// and the mask is computed in unsigned 32-bit arithmetic, so a width of 0
// (or 32) gives 0 and a shift of 8 or more gives 0.
inline int bitfield(unsigned b, unsigned offset, unsigned length) noexcept
{
    unsigned mask = (1u << (length % 32u)) - 1u;
    return static_cast<int>((b >> (offset % 32u)) & mask);
}

// Outputs of at least this many bytes are written with streaming stores
// (where the machine has them): for an output larger than the last-level
// cache, ordinary stores would first read every line of it from memory only
// to overwrite it, and would push everything else out of the cache. Smaller
// outputs are stored through the cache, where the caller will read them.
constexpr std::size_t streaming_bytes = std::size_t(4) << 20;

// Stores field j of bytes[i] at values[i * num_fields + j] for every i below
// `count` and every j below `num_fields` (nothing when num_fields <= 0).
void extract_bitfields(const unsigned char *bytes, std::size_t count, int num_fields,
                       const unsigned *offsets, const unsigned *lengths, int *values) noexcept;

}  // namespace kovix

#endif
