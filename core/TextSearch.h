// SPDX-License-Identifier: Apache-2.0
/// @file core/TextSearch.h
/// @brief Cutting out the text between two characters or two marks,
///        replacing several search texts in one pass and testing the bytes
///        of a text against a set.
///
/// Texts are zero-terminated byte strings read up to their first 0 byte. A
/// null `CharString` is the null handle; an empty one has a buffer holding
/// the empty text.
#pragma once

#include "core/BlockArray.h"
#include "core/CharString.h"
#include "core/StringRecords.h"

#include <cstdint>

namespace KUtils {

/// The bytes after the first `open` up to the last `close` (from the start
/// when there is no `open`, to the end when there is no `close`).
/// @return always a buffer: empty for a null text or when the last `close`
///         lies before the first `open`.
CharString textBetweenChars(const char* text, char open, char close);

/// As textBetweenChars into dst, cut to dstSize - 1 bytes and terminated.
/// @return 1 when written; 0 without writing for a null text or dst, a
///         dstSize below 1, or a last `close` before the first `open`.
int32_t copyBetweenChars(const char* text, char open, char close, char* dst, int32_t dstSize);

/// The text after the first startMark (the start for a null mark) up to the
/// first endMark behind it (the end for a null mark).
/// @return null for a null text, a mark that is not found, or nothing
///         between two found marks; empty when a null endMark leaves nothing.
CharString textBetween(const char* text, const char* startMark, const char* endMark);

/// Replaces every occurrence of each pair's search text (first) by its
/// replacement (second; null means nothing), all in one pass over text.
/// Occurrences of one search text never overlap; occurrences of different
/// search texts may, and each of them is replaced. Pairs with a null or
/// empty search text are skipped.
/// @return null for a null text; a copy of text when nothing was found.
CharString multiReplace(const char* text, const BlockArray<StringPair>& replacements);

/// Tests the bytes of text against the bytes of set. Mode 0: some byte of
/// set occurs in text; mode 1: every byte of set does; mode 2: none does.
/// @return 1 or 0; 0 for any other mode. A null or empty text or set gives
///         1 for mode 2 and 0 otherwise.
int32_t charSetTest(const char* text, const char* set, int32_t mode);

} // namespace KUtils
