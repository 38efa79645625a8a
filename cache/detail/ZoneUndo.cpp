// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/ZoneUndo.cpp
/// @brief Difference undo and dequantisation of coded zones.

#include "cache/detail/ZoneUndo.h"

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

} // namespace

void dequantise(const int* ints, int64_t count, float reciprocal, float offset, float* values)
{
    // Independent elements: the compiler vectorises this loop; the rounding
    // of each operation is the same in vector and scalar form.
    for (int64_t i = 0; i < count; ++i) {
        values[i] = static_cast<float>(ints[i]) * reciprocal + offset;
    }
}

void undoAndDequantise(int* ints, int64_t count, int passes, float reciprocal, float offset,
                       float* values)
{
    uint32_t* q = reinterpret_cast<uint32_t*>(ints);
    if (passes == 0 || count == 0) {
        dequantise(ints, count, reciprocal, offset, values);
        return;
    }
    if (passes == 1) {
        uint32_t sum = q[0];
        values[0] = toFloat(sum, reciprocal, offset);
        for (int64_t i = 1; i < count; ++i) {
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
        for (int64_t i = 2; i < count; ++i) {
            inner += q[i];
            outer += inner;
            values[i] = toFloat(outer, reciprocal, offset);
        }
        return;
    }
    for (int p = passes; p >= 1; --p) runningSum(q, count, 1, p);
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
