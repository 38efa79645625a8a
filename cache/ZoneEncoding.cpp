// SPDX-License-Identifier: Apache-2.0
/// @file cache/ZoneEncoding.cpp
/// @brief Range scan, quantisation, forward differences, shift and run
///        marking of a zone's values.
#include "cache/ZoneEncoding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace TRXUtils {

namespace {

bool isNonFinite(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

int wrappingSub(int a, int b)
{
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

} // namespace

void scanZoneRange(const float* values, int64_t count, float& minOut, float& maxOut)
{
    if (count <= 0) {
        minOut = maxOut = 0.0f;
        return;
    }
    float lo = values[0];
    float hi = values[0];
    for (int64_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (isNonFinite(v)) {
            lo = hi = 0.0f;
            break;
        }
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    minOut = lo;
    maxOut = hi;
}

bool isConstantZone(float minValue, float maxValue)
{
    return std::fabs(minValue - maxValue) < kConstantZoneSpread;
}

float quantisationScale(int bits, float step, float rangeMin, float rangeMax)
{
    if (bits >= 1) return static_cast<float>(1 << bits) / (rangeMax - rangeMin);
    return 1.0f / step;
}

bool quantiseValues(const float* values, int64_t count, float rangeMin, float g, int* q)
{
    // Truncation is defined only inside the int range; NaN fails both tests.
    constexpr float kLow = -2147483648.0f;
    constexpr float kHigh = 2147483648.0f;
    for (int64_t i = 0; i < count; ++i) {
        const float d = values[i] - rangeMin;
        const float scaled = d * g;
        const float t = scaled + 0.5f;
        if (!(t >= kLow && t < kHigh)) return false;
        int v = static_cast<int>(t);
        if (static_cast<float>(v) > t) v -= 1;
        q[i] = v;
    }
    return true;
}

void differenceLine(int* line, int64_t n, int64_t stride, int p)
{
    for (int64_t k = n - 1; k >= p && k >= 1; --k) {
        line[k * stride] = wrappingSub(line[k * stride], line[(k - 1) * stride]);
    }
}

bool shiftToZero(int* q, int64_t count, int& shiftOut)
{
    if (count <= 0) {
        shiftOut = 0;
        return true;
    }
    int lo = q[0];
    int hi = q[0];
    for (int64_t i = 1; i < count; ++i) {
        if (q[i] < lo) lo = q[i];
        if (q[i] > hi) hi = q[i];
    }
    // A spread above INT_MAX would turn large values into negative symbols,
    // which the decoder reads as run markers.
    if (static_cast<int64_t>(hi) - lo > std::numeric_limits<int>::max()) return false;
    for (int64_t i = 0; i < count; ++i) q[i] -= lo;
    shiftOut = lo;
    return true;
}

int64_t markRuns(int* q, int64_t count)
{
    if (count <= 0) return 0;
    // Up to three repeats are written as they are; the fourth turns the first
    // repeat's place into the marker -4, and every later repeat lowers it.
    int64_t w = 1;
    int64_t marker = 0;  // position of the run's first repeat
    int repeats = 0;
    for (int64_t l = 1; l < count; ++l) {
        const int v = q[l];
        if (repeats < 4) {
            if (v == q[w - 1]) {
                if (repeats == 0) marker = w;
                ++repeats;
                if (repeats < 4) {
                    q[w++] = v;
                } else {
                    q[marker] = -4;
                    w = marker + 1;
                }
            } else {
                q[w++] = v;
                repeats = 0;
            }
        } else if (v == q[marker - 1]) {
            q[marker] -= 1;
        } else {
            q[w++] = v;
            repeats = 0;
        }
    }
    return w;
}

} // namespace TRXUtils
