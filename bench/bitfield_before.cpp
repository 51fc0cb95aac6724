// SPDX-License-Identifier: BSD-3-Clause
// The bit-field kernel's vector path as it was before outputs larger than
// the cache were streamed and the fields computed in byte lanes, kept
// unchanged as the "before" baseline of workloads 5 and 5s (four fields).
// The elements it leaves (fewer than 17) go to the library's kernel, whose
// direct loop is the same as before.
#include "bitfield_before.hpp"

#include <emmintrin.h>

namespace kb {
namespace before {

using kovix::bitfield;

namespace {

// Up to four fields, sixteen bytes at a time: the bytes are widened to four
// vectors of 32-bit lanes, each field is one shift and one mask over them,
// and the per-field vectors are transposed into element order. With so few
// fields per element the table's row copies are bound by their loads and
// stores, while this comes close to the speed of plain stores. With more
// fields both are bound by writing the output, and the table serves any
// number of fields.
//
// Rows of three fields are stored four wide at their own stride, in
// ascending order, so that each row overwrites the previous row's spare
// lane; the caller leaves room for the last one.
template <int n_>
class Fields {
public:
    Fields(const unsigned *offsets, const unsigned *lengths) noexcept
    {
        for (int j = 0; j < 4; ++j) {
            bool used = j < n_;
            shift_[j] = _mm_cvtsi32_si128(used ? static_cast<int>(offsets[j] % 32u) : 0);
            mask_[j] = _mm_set1_epi32(used ? bitfield(0xFF, 0, lengths[j]) : 0);
        }
    }

    // Stores the fields of 16 bytes at `out`, `n_` values per element. The
    // four quarters are spelled out so that they stay in registers.
    void run16(const unsigned char *bytes, int *out) const noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
        emit(_mm_unpacklo_epi16(lo, zero), out);
        emit(_mm_unpackhi_epi16(lo, zero), out + 4 * n_);
        emit(_mm_unpacklo_epi16(hi, zero), out + 8 * n_);
        emit(_mm_unpackhi_epi16(hi, zero), out + 12 * n_);
    }

    // Values written past the last element's row by run16().
    static constexpr int spill() noexcept { return n_ == 3 ? 1 : 0; }

private:
    __m128i field(__m128i e, int j) const noexcept
    {
        return _mm_and_si128(_mm_srl_epi32(e, shift_[j]), mask_[j]);
    }

    // The fields of four elements, one element per 32-bit lane of `e`.
    void emit(__m128i e, int *out) const noexcept
    {
        if constexpr (n_ == 1) {
            store(out, field(e, 0));
        } else if constexpr (n_ == 2) {
            __m128i a = field(e, 0), b = field(e, 1);
            store(out, _mm_unpacklo_epi32(a, b));
            store(out + 4, _mm_unpackhi_epi32(a, b));
        } else {
            // A 4 x 4 transpose: one field per vector in, one element out.
            __m128i a = field(e, 0), b = field(e, 1), c = field(e, 2), d = field(e, 3);
            __m128i ab_lo = _mm_unpacklo_epi32(a, b), cd_lo = _mm_unpacklo_epi32(c, d);
            __m128i ab_hi = _mm_unpackhi_epi32(a, b), cd_hi = _mm_unpackhi_epi32(c, d);
            store(out, _mm_unpacklo_epi64(ab_lo, cd_lo));
            store(out + n_, _mm_unpackhi_epi64(ab_lo, cd_lo));
            store(out + 2 * n_, _mm_unpacklo_epi64(ab_hi, cd_hi));
            store(out + 3 * n_, _mm_unpackhi_epi64(ab_hi, cd_hi));
        }
    }

    static void store(int *out, __m128i v) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
    }

    __m128i shift_[4];
    __m128i mask_[4];
};

// Handles a prefix of the bytes in blocks of 16 and returns its length; the
// rest is left to the table.
template <int N>
std::size_t vectors(const unsigned char *bytes, std::size_t count, const unsigned *offsets,
                    const unsigned *lengths, int *values) noexcept
{
    Fields<N> fields(offsets, lengths);
    // The spare lanes of the last row must stay inside `values`: stop while
    // at least one element is left for the table to write.
    constexpr std::size_t spare = Fields<N>::spill() > 0 ? 1 : 0;
    std::size_t done = 0;
    for (; done + 16 + spare <= count; done += 16) fields.run16(bytes + done, values + done * N);
    return done;
}

std::size_t extract_by_vectors(const unsigned char *bytes, std::size_t count, int num_fields,
                               const unsigned *offsets, const unsigned *lengths,
                               int *values) noexcept
{
    using Vectors = std::size_t (*)(const unsigned char *, std::size_t, const unsigned *,
                                    const unsigned *, int *);
    static constexpr Vectors by_count[] = {nullptr, vectors<1>, vectors<2>, vectors<3>,
                                           vectors<4>};
    if (num_fields > 4) return 0;
    return by_count[num_fields](bytes, count, offsets, lengths, values);
}

}  // namespace

void extract_bitfields(const unsigned char *bytes, std::size_t count, int num_fields,
                       const unsigned *offsets, const unsigned *lengths, int *values) noexcept
{
    if (num_fields <= 0) return;
    std::size_t done = extract_by_vectors(bytes, count, num_fields, offsets, lengths, values);
    kovix::extract_bitfields(bytes + done, count - done, num_fields, offsets, lengths,
                             values + done * static_cast<std::size_t>(num_fields));
}

}  // namespace before
}  // namespace kb
