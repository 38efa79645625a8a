// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/ZoneUndo.cpp
/// @brief Difference undo and dequantisation of coded zones.

#include "cache/detail/ZoneUndo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TRXUtils {
namespace detail {
namespace {

inline float toFloat(uint32_t q, float reciprocal, float offset)
{
    return static_cast<float>(static_cast<int32_t>(q)) * reciprocal + offset;
}

// One running sum from index p on over n elements spaced `stride` apart.
inline void runningSum(uint32_t* line, int64_t n, int64_t stride, int p)
{
    for (int64_t k = p; k < n; ++k) line[k * stride] += line[(k - 1) * stride];
}


#if defined(__SSE2__)
// Four lanes at a time (fast/SmoothZone2M: about 1.14 to 1.59 GB/s against
// the scalar sums). Packed single-precision operations round each lane as the
// scalar ones do, and integer lanes wrap, so the results are the same bits.

// Running sum over the four lanes: [a, a+b, a+b+c, a+b+c+d].
inline __m128i prefix4(__m128i x)
{
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    return _mm_add_epi32(x, _mm_slli_si128(x, 8));
}

inline __m128i broadcastLast(__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3)); }

inline void storeFloats(float* dst, __m128i q, __m128 reciprocal, __m128 offset)
{
    _mm_storeu_ps(dst, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(q), reciprocal), offset));
}

inline __m128i load4(const uint32_t* src)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
}
#endif

} // namespace

void dequantise(const int* ints, int64_t count, float reciprocal, float offset, float* values)
{
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128 r4 = _mm_set1_ps(reciprocal), o4 = _mm_set1_ps(offset);
    for (; i + 4 <= count; i += 4) {
        storeFloats(values + i, load4(reinterpret_cast<const uint32_t*>(ints) + i), r4, o4);
    }
#endif
    for (; i < count; ++i) values[i] = static_cast<float>(ints[i]) * reciprocal + offset;
}

void undoAndDequantise(int* ints, int64_t count, int passes, float reciprocal, float offset,
                       float* values)
{
    const uint32_t* q = reinterpret_cast<const uint32_t*>(ints);
    if (passes == 0 || count == 0) {
        dequantise(ints, count, reciprocal, offset, values);
        return;
    }
    if (passes == 1) {
        uint32_t sum = q[0];
        values[0] = toFloat(sum, reciprocal, offset);
        int64_t i = 1;
#if defined(__SSE2__)
        const __m128 r4 = _mm_set1_ps(reciprocal), o4 = _mm_set1_ps(offset);
        __m128i carry = _mm_set1_epi32(static_cast<int>(sum));
        for (; i + 4 <= count; i += 4) {
            const __m128i s = _mm_add_epi32(prefix4(load4(q + i)), carry);
            storeFloats(values + i, s, r4, o4);
            carry = broadcastLast(s);
        }
        sum = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
#endif
        for (; i < count; ++i) {
            sum += q[i];
            values[i] = toFloat(sum, reciprocal, offset);
        }
        return;
    }
    if (passes == 2) {
        // The pass p = 2 (a running sum from element 2) and then p = 1 (from
        // element 1), one element at a time: `inner` is the first sum's last
        // value, `outer` the second's.
        uint32_t inner = q[0];
        uint32_t outer = inner;
        values[0] = toFloat(outer, reciprocal, offset);
        if (count > 1) {
            inner = q[1];
            outer += inner;
            values[1] = toFloat(outer, reciprocal, offset);
        }
        int64_t i = 2;
#if defined(__SSE2__)
        const __m128 r4 = _mm_set1_ps(reciprocal), o4 = _mm_set1_ps(offset);
        __m128i innerCarry = _mm_set1_epi32(static_cast<int>(inner));
        __m128i outerCarry = _mm_set1_epi32(static_cast<int>(outer));
        for (; i + 4 <= count; i += 4) {
            const __m128i y = _mm_add_epi32(prefix4(load4(q + i)), innerCarry);
            const __m128i z = _mm_add_epi32(prefix4(y), outerCarry);
            storeFloats(values + i, z, r4, o4);
            innerCarry = broadcastLast(y);
            outerCarry = broadcastLast(z);
        }
        inner = static_cast<uint32_t>(_mm_cvtsi128_si32(innerCarry));
        outer = static_cast<uint32_t>(_mm_cvtsi128_si32(outerCarry));
#endif
        for (; i < count; ++i) {
            inner += q[i];
            outer += inner;
            values[i] = toFloat(outer, reciprocal, offset);
        }
        return;
    }
    uint32_t* sums = reinterpret_cast<uint32_t*>(ints);
    for (int p = passes; p >= 1; --p) runningSum(sums, count, 1, p);
    dequantise(ints, count, reciprocal, offset, values);
}

void undoBlockDifferences(int* ints, const int32_t dims[3], int passes)
{
    uint32_t* q = reinterpret_cast<uint32_t*>(ints);
    const int64_t d0 = dims[0], d1 = dims[1], d2 = dims[2];
    const int64_t plane = d0 * d1;
    for (int p = passes; p >= 1; --p) {
        // Axis 0: each line is contiguous.
        if (d0 > p) {
            for (int64_t line = 0; line < d1 * d2; ++line) runningSum(q + line * d0, d0, 1, p);
        }
        // Axis 1: row y += row y - 1 within each plane, all x at once.
        if (d1 > p) {
            for (int64_t z = 0; z < d2; ++z) {
                uint32_t* slab = q + z * plane;
                for (int64_t y = p; y < d1; ++y) {
                    uint32_t* row = slab + y * d0;
                    const uint32_t* prev = row - d0;
                    for (int64_t x = 0; x < d0; ++x) row[x] += prev[x];
                }
            }
        }
        // Axis 2: plane z += plane z - 1, all x and y at once.
        if (d2 > p) {
            for (int64_t z = p; z < d2; ++z) {
                uint32_t* cur = q + z * plane;
                const uint32_t* prev = cur - plane;
                for (int64_t i = 0; i < plane; ++i) cur[i] += prev[i];
            }
        }
    }
}

} // namespace detail
} // namespace TRXUtils
