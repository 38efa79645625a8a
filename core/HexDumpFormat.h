// SPDX-License-Identifier: Apache-2.0
/// @file core/HexDumpFormat.h
/// @brief The layout of `StringBuilder::hexDump` and the flags of the
///        hexadecimal output.
#pragma once

#include "core/CharString.h"

#include <cstdint>
#include <functional>

namespace KUtils {

class StringBuilder;

/// Digits from "0123456789ABCDEF" instead of "0123456789abcdef".
constexpr int32_t hexUpperCase = 0x01;
/// Each run of bytes (the whole data of `appendHex`, each group of `hexDump`)
/// is written last byte first, so a little-endian word reads as a number.
constexpr int32_t hexReversed = 0x02;

/// Groups, lines and the texts around them for `StringBuilder::hexDump`.
struct HexDumpFormat {
    /// Called after the indentation of each line with the line's index and
    /// the index of its first group (for example to write an offset).
    using LineHook = std::function<void(StringBuilder&, int64_t lineIndex, int64_t firstGroupIndex)>;

    int32_t groupBytes = 0;      ///< bytes per group; below 1: one plain run
    int32_t groupsPerLine = 0;   ///< below 1: every group on one line
    uint32_t indentWidth = 0;    ///< indentChar repeats at each line start
    uint32_t lineHookWidth = 0;  ///< characters the hook adds per line (for the reservation)
    char indentChar = 0;         ///< 0: no indentation
    CharString groupPrefix;      ///< before each group
    CharString groupSuffix;      ///< after each group
    CharString groupSeparator;   ///< between two groups of one line
    LineHook lineHook;           ///< optional
};

} // namespace KUtils
