// SPDX-License-Identifier: Apache-2.0
/// @file core/TextEdit.h
/// @brief Editing zero-terminated texts in place (replacing, removing and
///        collapsing bytes, trimming, unescaping), escaping into a new
///        string, and measuring one UTF-8 sequence.
///
/// Every in-place edit only shortens the text or keeps its length, so it
/// never writes past the text's terminator.
#pragma once

#include "core/CharString.h"

#include <cstdint>

namespace KUtils {

/// Overwrites each byte of text that occurs in set with replacement.
/// @return the bytes replaced; 0 for a null or empty text; -1 for a null or
///         empty set or a replacement of 0.
int32_t replaceCharsInSet(char* text, const char* set, char replacement);

/// Removes the first maxCount bytes equal to ch (all of them when maxCount
/// is negative); the rest closes up.
/// @return the bytes removed; -1 for a null text.
int32_t removeChar(char* text, char ch, int32_t maxCount);

/// Collapses runs, forward from the first byte or, with backward, from the
/// last byte toward the start. The run set is set, or {ch} when set is null
/// (empty when ch is 0 too).
/// - ch not 0: after a byte equal to ch the following bytes are dropped as
///   long as they are in the run set.
/// - ch 0: a byte followed by an equal byte starts a run; the following
///   bytes are dropped as long as each equals it or is in the run set.
/// @return the bytes removed; -1 for a null or empty text.
int32_t squeezeChars(char* text, char ch, const char* set, bool backward);

/// Removes leading and trailing white space (bytes below 0x80 for which
/// isspace holds) and moves the rest to the start.
/// @return the bytes removed; 0 for a null text.
int32_t trimSpaces(char* text);

/// The text with escape inserted before every byte equal to ch.
/// @return an empty string for a null text; a copy when ch is 0 or absent.
CharString escapeChar(const char* text, char ch, char escape);

/// In place: an escape byte followed by a byte of set is dropped and that
/// byte kept as it is (so a doubled escape, when escape is in set, becomes
/// one). Other bytes stay. The inverse of escapeChar when escape and ch are
/// in set and the original text has no escape byte before a byte of set.
/// @return the escape bytes dropped; -1 for a null text or set.
int32_t unescapeChars(char* text, char escape, const char* set);

/// The length (1 to 4) of the UTF-8 sequence at the start of text, taken
/// from the leading 1 bits of its first byte, when the continuation bytes
/// it needs follow. Overlong forms are accepted.
/// @return 0 for a null or empty text, a continuation byte first, more than
///         4 leading 1 bits, or a missing continuation byte.
int32_t utf8SequenceLength(const char* text);

} // namespace KUtils
