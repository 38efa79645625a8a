// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/ZoneUndo.h
/// @brief Undoing the difference passes of a coded zone and turning its
///        integers into floats (internal to the decoder).
///
/// A float is float(q) * r + offset with r = 1 / scale, each operation rounded
/// to single precision (the build forbids contraction into fused operations).
/// Integer sums wrap at 32 bits.
#pragma once

#include <cstdint>

namespace TRXUtils {
namespace detail {

/// values[i] = float(ints[i]) * reciprocal + offset.
void dequantise(const int* ints, int64_t count, float reciprocal, float offset, float* values);

/// Undoes `passes` difference passes over a sequence (for p from passes down
/// to 1, a running sum from element p on) and dequantises into values. For up
/// to two passes the sums run in the same sweep as the conversion; ints is
/// left changed.
void undoAndDequantise(int* ints, int64_t count, int passes, float reciprocal, float offset,
                       float* values);

/// Undoes `passes` difference passes of a d0 x d1 x d2 block stored with axis
/// 0 fastest: for p from passes down to 1, along axis 0, 1, then 2, a running
/// sum from index p on of every line; lines of at most p elements stay.
void undoBlockDifferences(int* ints, const int32_t dims[3], int passes);

} // namespace detail
} // namespace TRXUtils
