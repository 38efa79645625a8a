// SPDX-License-Identifier: Apache-2.0
/// @file core/TextSplit.h
/// @brief Finding a character or a set of characters in a text, cutting the
///        text into tokens, token/length records or key/value pairs, and
///        comparing and joining token lists.
///
/// A token list distinguishes a null `CharString` (no buffer) from an empty
/// one. The splitters return 0 and leave their output untouched for a null
/// or empty text (or set); only then do they empty the output when
/// `splitAppend` is not given.
#pragma once

#include "core/BlockArray.h"
#include "core/CharString.h"
#include "core/StringRecords.h"

#include <cstdint>

namespace KUtils {

/// Split flags.
/// Append to the output list; without it the list is emptied first.
constexpr int32_t splitAppend = 1;
/// Keep empty tokens (as null strings).
constexpr int32_t splitKeepEmpty = 2;
/// With splitKeepEmpty: every null or empty element of the output list,
/// earlier ones included, becomes an empty (non-null) string.
constexpr int32_t splitEmptyAsString = 4;

/// Appends to positions the index of every byte of text equal to ch.
/// @return the length of text; 0 (nothing appended) for a null or empty
///         text or ch 0.
int32_t findChar(const char* text, char ch, BlockArray<int32_t>& positions);

/// Appends to positions the index of every byte of text that is in set.
/// @return the length of text; 0 for a null or empty text or set.
int32_t findCharsInSet(const char* text, const char* set, BlockArray<int32_t>& positions);

/// Cuts the first length bytes of text at the given positions (ascending,
/// each inside the text); the bytes at the positions belong to no token.
/// Empty tokens are dropped unless flags hold splitKeepEmpty. lengths, when
/// given, receives the length of each appended token (emptied first unless
/// flags hold splitAppend).
/// @return the number of tokens appended.
int32_t cutAtPositions(const char* text, int32_t length, BlockArray<CharString>& tokens,
                       BlockArray<int32_t>* lengths, const BlockArray<int32_t>& positions,
                       int32_t flags);

/// Splits text at every ch. @return the tokens appended.
int32_t splitByChar(const char* text, char ch, BlockArray<CharString>& tokens, int32_t flags);
/// Splits text at every byte of set. @return the tokens appended.
int32_t splitBySet(const char* text, const char* set, BlockArray<CharString>& tokens,
                   int32_t flags);
/// splitByChar into token/length records. @return the records appended.
int32_t splitByCharCounted(const char* text, char ch, BlockArray<TokenWithLength>& tokens,
                           int32_t flags);
/// splitBySet into token/length records. @return the records appended.
int32_t splitBySetCounted(const char* text, const char* set, BlockArray<TokenWithLength>& tokens,
                          int32_t flags);

/// Splits text at the bytes of delimiters (empty items dropped) and each
/// item at its first separator into a key/value pair (see splitAtChar).
/// Without any delimiter in the text, the whole text is one pair. Only
/// splitAppend of flags counts. A null or empty text does nothing.
void splitKeyValues(const char* text, BlockArray<StringPair>& pairs, const char* delimiters,
                    char separator, int32_t flags);

/// Splits text at its first ch: first takes the bytes before it (null when
/// there are none), second the bytes after it (empty when there are none).
/// Without ch in text: (text, null). A null or empty text or ch 0: (null, null).
StringPair splitAtChar(const char* text, char ch);

/// Bit k mod 64 is set when the k-th token of query equals some token of
/// text (both split at delimiter, empty tokens dropped).
/// @return 0 for a null or empty text or query, or delimiter 0.
uint64_t matchTokens(const char* text, const char* query, char delimiter);

/// Joins strings[i] for every bit i of mask below count, separated by
/// separator (a null or empty string still gets its separators).
/// @return an empty string when mask is 0, strings or separator is null or
///         count is not in 1 to 64; null when no string was selected.
CharString joinSelected(uint64_t mask, const char* const* strings, int32_t count,
                        const char* separator);

} // namespace KUtils
