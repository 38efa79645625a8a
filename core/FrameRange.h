// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameRange.h
/// @brief Lists of frames and frame ranges as a user types them, such as
///        "1-10,2;15", parsed into a list of distinct frame numbers.
///
/// An item is a frame ("5"), or a range "start-end" with an optional step
/// ",step"; numbers are an optional '+' or '-' and decimal digits within 32
/// bits. A range whose end lies below its start runs backwards, so its step
/// must be negative ("10-1,-3" gives 1, 4, 7, 10). Characters behind what an
/// item reads are ignored.
#pragma once

#include "core/BlockArray.h"
#include "core/ErrorChain.h"

#include <cstdint>

namespace KUtils {

/// The longest item of a frame-range list.
constexpr int kMaxFrameRangeItem = 511;

/// Frames in the order they were added, without duplicates.
struct FrameList {
    BlockArray<int32_t> frames;
    int32_t maxFrame = INT32_MIN;  ///< the largest frame added; set by the first

    explicit FrameList(int32_t blockSize = 64) : frames(blockSize) {}

    /// Appends frame unless it is already in the list.
    void add(int32_t frame);
};

/// Adds the frames of a ';'-separated list of items, stopping at the first
/// item that fails (frames of earlier items stay). An empty item fails; a
/// trailing ';' ends the list. An item longer than kMaxFrameRangeItem
/// characters fails.
/// @return the empty chain on success, else the failing item's error.
ErrorChain parseFrameRangeList(const char* text, FrameList& frames);

/// Adds the frames of one item.
/// @return the empty chain, or one node (no origin, code -1) with one of
///         "Error in frame range", "No frame number specified", the zero
///         step, the wrong step sign, or a number outside 32 bits.
ErrorChain parseFrameRange(const char* item, FrameList& frames);

} // namespace KUtils
