// SPDX-License-Identifier: Apache-2.0
/// @file cache/ZoneEncoding.h
/// @brief The steps that turn a zone's floats into the symbols of a coded
///        symbol block: range scan, quantisation, forward differences, shift
///        and run marking.
///
/// `SGCompressor<N>::encodeZone` runs them in this order; writers of other
/// zone layouts (the three-dimensional block) reuse them so that every
/// encoder quantises and marks runs the same way. Integer arithmetic on the
/// quantised values wraps at 32 bits, as the decoder's does.
#pragma once

#include <cstdint>

namespace TRXUtils {

/// Smallest difference between a zone's minimum and maximum that still needs
/// coding; below it the zone is stored as one constant.
constexpr float kConstantZoneSpread = 1e-20f;

/// Lowest `bits` at which a zone is stored raw instead of quantised.
constexpr int kRawZoneBits = 20;

/// Minimum and maximum of `count` floats. A non-finite value (exponent bits
/// all ones) ends the scan with both set to 0; so does a count of 0.
void scanZoneRange(const float* values, int64_t count, float& minOut, float& maxOut);

/// True when the scanned range makes the zone a constant one (method 1).
bool isConstantZone(float minValue, float maxValue);

/// The quantisation scale g: float(1 << bits) / (rangeMax - rangeMin) when
/// bits >= 1, else 1.0f / step; single precision. Coded zones have bits
/// below `kRawZoneBits`.
float quantisationScale(int bits, float step, float rangeMin, float rangeMax);

/// q[i] = floor((values[i] - rangeMin) * g + 0.5f), evaluated in single
/// precision in this order.
/// @return false (q partly written) when a value's result is not a number or
///         lies outside the 32-bit integer range; such a zone cannot be
///         quantised and is stored raw instead.
bool quantiseValues(const float* values, int64_t count, float rangeMin, float g, int* q);

/// One forward-difference pass over a line of n elements spaced `stride`
/// apart: for k from n - 1 down to p, element k -= element k - 1 (wrapping).
/// The exact inverse of the decoder's running sum for k from p up to n - 1.
/// Lines of at most p elements stay as they are.
void differenceLine(int* line, int64_t n, int64_t stride, int p);

/// The zone's shift: the smallest of the `count` values, which is then
/// subtracted from every value so that all of them are 0 or more.
/// @return false (values unchanged) when the spread of the values does not
///         fit in a non-negative 32-bit symbol.
bool shiftToZero(int* q, int64_t count, int& shiftOut);

/// Run marking in place: a run of L >= 5 equal values becomes the value
/// followed by the marker -(L - 1); shorter runs stay as they are. Expects
/// values of 0 or more (after `shiftToZero`) and count >= 1.
/// @return the number of symbols left at the front of q.
int64_t markRuns(int* q, int64_t count);

} // namespace TRXUtils
