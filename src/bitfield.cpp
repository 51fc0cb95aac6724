#include "bitfield.hpp"

#include <cstring>

namespace kovix {
namespace {

// A byte has only 256 values, so every field of every value is computed once
// into a table and each element becomes one fixed-size row copy. Fields are
// taken in groups small enough for the table to live on the stack and in the
// first-level cache.
constexpr int max_group = 16;
using Row = int[max_group];

// Below this many elements, building the 256 rows costs more than computing
// the fields directly.
constexpr std::size_t table_threshold = 256;

template <int G>
void spread(const unsigned char *bytes, std::size_t count, const Row *table, int *out,
            std::size_t stride) noexcept
{
    for (std::size_t i = 0; i < count; ++i, out += stride)
        std::memcpy(out, table[bytes[i]], G * sizeof(int));
}

using Spread = void (*)(const unsigned char *, std::size_t, const Row *, int *, std::size_t);

template <int... G>
struct SpreadTable {
    static constexpr Spread entries[] = {nullptr, spread<G>...};
};

constexpr const Spread *spreads =
    SpreadTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>::entries;

}  // namespace

void extract_bitfields(const unsigned char *bytes, std::size_t count, int num_fields,
                       const unsigned *offsets, const unsigned *lengths, int *values) noexcept
{
    if (num_fields <= 0 || count == 0) return;
    const std::size_t stride = static_cast<std::size_t>(num_fields);

    if (count < table_threshold) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = 0; j < stride; ++j)
                values[i * stride + j] = bitfield(bytes[i], offsets[j], lengths[j]);
        return;
    }

    Row table[256];
    for (std::size_t first = 0; first < stride; first += max_group) {
        std::size_t group = stride - first < max_group ? stride - first : max_group;
        for (unsigned b = 0; b < 256; ++b)
            for (std::size_t j = 0; j < group; ++j)
                table[b][j] = bitfield(b, offsets[first + j], lengths[first + j]);
        spreads[group](bytes, count, table, values + first, stride);
    }
}

}  // namespace kovix
