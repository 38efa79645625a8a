// SPDX-License-Identifier: Apache-2.0
/// @file core/StringRecords.h
/// @brief The records that block arrays of the string helpers hold, the sort
///        of search hits by position and the blank-filled string.
#pragma once

#include "core/CharString.h"

#include <cstdint>

namespace KUtils {

/// A token and its length. Copies share the token's buffer.
struct TokenWithLength {
    CharString token;    ///< null by default
    int32_t length = 0;

    TokenWithLength() = default;
    /// Shares token's buffer.
    TokenWithLength(const CharString& token_, int32_t length_) : token(token_), length(length_) {}
};

/// A key/value or search/replacement pair. Copies share both buffers.
struct StringPair {
    CharString first;   ///< null by default
    CharString second;  ///< null by default; released before first

    StringPair() = default;
    /// Shares both buffers.
    StringPair(const CharString& first_, const CharString& second_) : first(first_), second(second_) {}
};

/// Search length and replacement length of one replacement pair; zero by
/// default, so new block-array storage of it reads as zeros.
struct LengthPair {
    int32_t first = 0;
    int32_t second = 0;

    LengthPair() = default;
    LengthPair(int32_t first_, int32_t second_) : first(first_), second(second_) {}
};

/// Where a search text was found and the index of its pair. A plain record:
/// new block-array storage of it is not initialised.
struct Occurrence {
    const char* position;  ///< points into the searched text
    int32_t index;
};

/// Sorts items[0..n) ascending by position (address order), in place. Items
/// with equal positions may change their relative order.
void sortOccurrences(Occurrence* items, int32_t n);

/// A new text of n spaces; n <= 0 gives the null handle.
CharString blankString(int32_t n);

} // namespace KUtils
