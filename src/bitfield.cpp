// SPDX-License-Identifier: BSD-3-Clause
#include "bitfield.hpp"

#include <cstdint>
#include <cstring>

// The vector kernels need SSE2, which every x86-64 machine has. Defining
// KOVIX_PORTABLE_BITFIELDS builds the path that machines without it take.
#if defined(__SSE2__) && !defined(KOVIX_PORTABLE_BITFIELDS)
#define KOVIX_BITFIELD_SSE2 1
#include <emmintrin.h>
#endif

namespace kovix {
namespace {

// Below this many elements, building the 256 rows of the table costs more
// than computing the fields directly.
constexpr std::size_t table_threshold = 256;

// A byte has only 256 values, so every field of every value can be computed
// once into a table, and each element becomes one fixed-size row copy.
// Fields are taken in groups small enough for the table to live on the stack
// and in the first-level cache.
constexpr int max_group = 16;
using Row = int[max_group];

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

void fill_table(Row *table, std::size_t group, const unsigned *offsets,
                const unsigned *lengths) noexcept
{
    for (unsigned b = 0; b < 256; ++b)
        for (std::size_t j = 0; j < group; ++j)
            table[b][j] = bitfield(b, offsets[j], lengths[j]);
}

void extract_by_table(const unsigned char *bytes, std::size_t count, std::size_t stride,
                      const unsigned *offsets, const unsigned *lengths, int *values) noexcept
{
    Row table[256];
    for (std::size_t first = 0; first < stride; first += max_group) {
        std::size_t group = stride - first < max_group ? stride - first : max_group;
        fill_table(table, group, offsets + first, lengths + first);
        spreads[group](bytes, count, table, values + first, stride);
    }
}

void extract_directly(const unsigned char *bytes, std::size_t count, std::size_t stride,
                      const unsigned *offsets, const unsigned *lengths, int *values) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < stride; ++j)
            values[i * stride + j] = bitfield(bytes[i], offsets[j], lengths[j]);
}

#if defined(KOVIX_BITFIELD_SSE2)
// Rows of three values with a zero fourth lane, packed end to end into three
// vectors.
template <class Put>
void pack_rows_of_three(Put &put, __m128i r0, __m128i r1, __m128i r2, __m128i r3) noexcept
{
    put(_mm_or_si128(r0, _mm_slli_si128(r1, 12)));
    put(_mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
    put(_mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
}

// Ordinary stores, at any alignment. Rows of three fields are stored four
// wide at their own stride, in ascending order, so that each row overwrites
// the previous row's spare lane (fewer instructions than packing them); the
// caller leaves room for the last one.
struct CachedStores {
    int *out;
    void operator()(__m128i v) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        out += 4;
    }
    void rows_of_three(__m128i r0, __m128i r1, __m128i r2, __m128i r3) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), r0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3), r1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 6), r2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 9), r3);
        out += 12;
    }
    static constexpr std::size_t spill = 1;  // values past the last row
};

// Streaming stores need 16-byte aligned addresses, and the caller's array
// may have H = 1 to 3 values before its first 16-byte boundary. Those are
// stored ordinarily (start_stream), and each aligned store then takes the
// last 4 - H values of one vector of the output and the first H of the next:
// `carry` holds the vector whose last values are not written yet.
template <int H>
struct StreamingStores {
    __m128i *out;
    __m128i carry;
    void operator()(__m128i v) noexcept
    {
        if constexpr (H == 0) {
            _mm_stream_si128(out++, v);
        } else {
            _mm_stream_si128(out++, _mm_or_si128(_mm_srli_si128(carry, 4 * H),
                                                 _mm_slli_si128(v, 16 - 4 * H)));
            carry = v;
        }
    }
    void rows_of_three(__m128i r0, __m128i r1, __m128i r2, __m128i r3) noexcept
    {
        pack_rows_of_three(*this, r0, r1, r2, r3);
    }
    // Stores the values still in `carry` and orders the streaming stores
    // before whatever the caller does next.
    void finish() noexcept
    {
        if constexpr (H > 0) {
            alignas(16) int last[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(last), carry);
            std::memcpy(out, last + H, (4 - H) * sizeof(int));
        }
        _mm_sfence();
    }
};

// Starts a stream at `values` from the first `vectors` vectors of the output,
// already in `scratch`: its first H values are stored as they are, the rest
// go through the aligned stores.
template <int H>
StreamingStores<H> start_stream(int *values, const int *scratch, std::size_t vectors) noexcept
{
    std::memcpy(values, scratch, H * sizeof(int));
    const __m128i *v = reinterpret_cast<const __m128i *>(scratch);
    StreamingStores<H> put{reinterpret_cast<__m128i *>(values + H), _mm_load_si128(v)};
    for (std::size_t i = H > 0 ? 1 : 0; i < vectors; ++i) put(_mm_load_si128(v + i));
    return put;
}

// Values before the first 16-byte boundary of the output, 0 to 3; -1 when
// `values` is not even aligned to its type and no aligned store would fit.
int head_of(const int *values) noexcept
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(values);
    if (address % sizeof(int) != 0) return -1;
    return static_cast<int>((16 - address % 16) % 16 / sizeof(int));
}

// Up to four fields, sixteen bytes at a time. A field of a byte is (b >> s)
// & m with s below 8, or 0; so all 16 bytes are shifted at once in 16-bit
// lanes and masked with m & (0xFF >> s), which also clears the bits shifted
// in from the neighbouring byte. The field bytes are interleaved into output
// order and widened to 32 bits. With so few fields per element the table's
// row copies are bound by their loads and stores, while this is bound by
// the stores of the output alone. With more fields both are bound by
// writing the output, and the table serves any number of fields.
template <int n_>
class Fields {
public:
    Fields(const unsigned *offsets, const unsigned *lengths) noexcept
    {
        for (int j = 0; j < n_; ++j) {
            unsigned shift = offsets[j] % 32u;
            shift_[j] = _mm_cvtsi32_si128(shift < 8 ? static_cast<int>(shift) : 0);
            mask_[j] = _mm_set1_epi8(static_cast<char>(bitfield(0xFF, offsets[j], lengths[j])));
        }
    }

    // Hands the fields of 16 bytes to `put` in output order: 4 * n_ vectors
    // of four values.
    // Inlined always: the field vectors stay in registers across the loop.
    template <class Put>
    [[gnu::always_inline]] void run16(const unsigned char *bytes, Put &put) const noexcept
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        if constexpr (n_ == 1) {
            widen(field(x, 0), put);
        } else if constexpr (n_ == 2) {
            __m128i a = field(x, 0), b = field(x, 1);
            widen(_mm_unpacklo_epi8(a, b), put);
            widen(_mm_unpackhi_epi8(a, b), put);
        } else {
            // Four bytes per element (with three fields the fourth is 0).
            __m128i a = field(x, 0), b = field(x, 1), c = field(x, 2);
            __m128i d = n_ == 4 ? field(x, 3) : _mm_setzero_si128();
            __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
            __m128i cd_lo = _mm_unpacklo_epi8(c, d), cd_hi = _mm_unpackhi_epi8(c, d);
            rows(_mm_unpacklo_epi16(ab_lo, cd_lo), put);
            rows(_mm_unpackhi_epi16(ab_lo, cd_lo), put);
            rows(_mm_unpacklo_epi16(ab_hi, cd_hi), put);
            rows(_mm_unpackhi_epi16(ab_hi, cd_hi), put);
        }
    }

private:
    __m128i field(__m128i x, int j) const noexcept
    {
        return _mm_and_si128(_mm_srl_epi16(x, shift_[j]), mask_[j]);
    }

    // 16 bytes in output order, each stored as a 32-bit value.
    template <class Put>
    static void widen(__m128i v, Put &put) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        put(_mm_unpacklo_epi16(lo, zero));
        put(_mm_unpackhi_epi16(lo, zero));
        put(_mm_unpacklo_epi16(hi, zero));
        put(_mm_unpackhi_epi16(hi, zero));
    }

    // The four bytes of each of four elements, one row of values each.
    template <class Put>
    static void rows(__m128i v, Put &put) noexcept
    {
        if constexpr (n_ == 4) {
            widen(v, put);
        } else {
            const __m128i zero = _mm_setzero_si128();
            __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            put.rows_of_three(_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                              _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero));
        }
    }

    __m128i shift_[n_];
    __m128i mask_[n_];
};

// Each way of storing has its own loop and its own copy of the field
// vectors, so that neither loop's registers are spent on the other.
template <int N, int H>
std::size_t stream_vectors(const unsigned char *bytes, std::size_t count, const unsigned *offsets,
                           const unsigned *lengths, int *values) noexcept
{
    const Fields<N> fields(offsets, lengths);
    alignas(16) int first[16 * N + CachedStores::spill];
    CachedStores scratch{first};
    fields.run16(bytes, scratch);
    StreamingStores<H> put = start_stream<H>(values, first, 4 * N);
    std::size_t done = 16;
    for (; done + 16 <= count; done += 16) fields.run16(bytes + done, put);
    put.finish();
    return done;
}

template <int N>
std::size_t cached_vectors(const unsigned char *bytes, std::size_t count, const unsigned *offsets,
                           const unsigned *lengths, int *values) noexcept
{
    const Fields<N> fields(offsets, lengths);
    // The spare lanes of the last row must stay inside `values`: stop while
    // at least one element is left for the direct loop to write.
    constexpr std::size_t spare = N == 3 ? CachedStores::spill : 0;
    CachedStores put{values};
    std::size_t done = 0;
    for (; done + 16 + spare <= count; done += 16) fields.run16(bytes + done, put);
    return done;
}

// The number of elements (below 16) before the first one whose N values
// start a 64-byte line of an output that starts at a 16-byte boundary.
// Streamed from there, every block of 16 elements covers whole lines (16 N
// values, 64 N bytes), and each line's four stores come one after the other:
// a line whose stores are spread over two blocks, with the kernel's work and
// loads between them, is written to memory in pieces, a quarter to a third
// slower here.
template <int N>
std::size_t elements_before_line(const int *values) noexcept
{
    // The 4 v values before the boundary (v vectors, 0 to 3) must be N e
    // modulo 16, the values of a block: e = 4 v / N, and for N = 3 the
    // inverse of 3 modulo 16 (11) times 4 v.
    std::size_t vectors = (4 - reinterpret_cast<std::uintptr_t>(values) % 64 / 16) % 4;
    if constexpr (N == 1) return 4 * vectors;
    if constexpr (N == 2) return 2 * vectors;
    if constexpr (N == 3) return (11 * 4 * vectors) % 16;
    return vectors;
}

// Handles a prefix of the bytes in blocks of 16 and returns its length; the
// rest is left to the direct loop.
template <int N>
std::size_t vectors(const unsigned char *bytes, std::size_t count, const unsigned *offsets,
                    const unsigned *lengths, int *values) noexcept
{
    using Loop = std::size_t (*)(const unsigned char *, std::size_t, const unsigned *,
                                 const unsigned *, int *);
    static constexpr Loop by_head[] = {stream_vectors<N, 0>, stream_vectors<N, 1>,
                                       stream_vectors<N, 2>, stream_vectors<N, 3>};
    int head = head_of(values);
    if (count < 32 || count * N * sizeof(int) < streaming_bytes || head < 0)
        return cached_vectors<N>(bytes, count, offsets, lengths, values);
    if (head > 0) return by_head[head](bytes, count, offsets, lengths, values);
    std::size_t lead = elements_before_line<N>(values);
    extract_directly(bytes, lead, N, offsets, lengths, values);
    return lead + stream_vectors<N, 0>(bytes + lead, count - lead, offsets, lengths,
                                       values + lead * N);
}

std::size_t extract_by_vectors(const unsigned char *bytes, std::size_t count, int num_fields,
                               const unsigned *offsets, const unsigned *lengths,
                               int *values) noexcept
{
    using Vectors = std::size_t (*)(const unsigned char *, std::size_t, const unsigned *,
                                    const unsigned *, int *);
    static constexpr Vectors by_count[] = {nullptr, vectors<1>, vectors<2>, vectors<3>,
                                           vectors<4>};
    return by_count[num_fields](bytes, count, offsets, lengths, values);
}

// The table's rows for up to 16 fields, streamed: chunks of rows are copied
// into a buffer in the first-level cache and from there to the output.
constexpr std::size_t chunk_rows = 64;  // a multiple of 4: whole vectors

template <int H>
std::size_t stream_table(const unsigned char *bytes, std::size_t count, std::size_t stride,
                         const Row *table, int *values) noexcept
{
    alignas(16) int chunk[chunk_rows * max_group];
    const Spread rows = spreads[stride];
    const std::size_t vectors = chunk_rows * stride / 4;
    const __m128i *v = reinterpret_cast<const __m128i *>(chunk);
    rows(bytes, chunk_rows, table, chunk, stride);
    StreamingStores<H> put = start_stream<H>(values, chunk, vectors);
    std::size_t done = chunk_rows;
    for (; done + chunk_rows <= count; done += chunk_rows) {
        rows(bytes + done, chunk_rows, table, chunk, stride);
        for (std::size_t i = 0; i < vectors; ++i) put(_mm_load_si128(v + i));
    }
    put.finish();
    return done;
}

// Streams a prefix of the elements when there are few enough fields for one
// table and returns its length; the rest is left to the other paths.
std::size_t extract_by_streamed_table(const unsigned char *bytes, std::size_t count,
                                      std::size_t stride, const unsigned *offsets,
                                      const unsigned *lengths, int *values) noexcept
{
    if (stride > max_group || count < chunk_rows || count * stride * sizeof(int) < streaming_bytes)
        return 0;
    using Stream = std::size_t (*)(const unsigned char *, std::size_t, std::size_t, const Row *,
                                   int *);
    static constexpr Stream by_head[] = {stream_table<0>, stream_table<1>, stream_table<2>,
                                         stream_table<3>};
    int head = head_of(values);
    if (head < 0) return 0;
    Row table[256];
    fill_table(table, stride, offsets, lengths);
    return by_head[head](bytes, count, stride, table, values);
}
#endif

}  // namespace

void extract_bitfields(const unsigned char *bytes, std::size_t count, int num_fields,
                       const unsigned *offsets, const unsigned *lengths, int *values) noexcept
{
    if (num_fields <= 0 || count == 0) return;
    const std::size_t stride = static_cast<std::size_t>(num_fields);

    std::size_t done = 0;
#if defined(KOVIX_BITFIELD_SSE2)
    done = num_fields <= 4
               ? extract_by_vectors(bytes, count, num_fields, offsets, lengths, values)
               : extract_by_streamed_table(bytes, count, stride, offsets, lengths, values);
#endif
    bytes += done;
    values += done * stride;
    count -= done;
    if (count >= table_threshold)
        extract_by_table(bytes, count, stride, offsets, lengths, values);
    else
        extract_directly(bytes, count, stride, offsets, lengths, values);
}

}  // namespace kovix
