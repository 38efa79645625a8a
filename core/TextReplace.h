// SPDX-License-Identifier: Apache-2.0
/// @file core/TextReplace.h
/// @brief Replacing every occurrence of a pattern in a caller's buffer, in
///        place or while copying.
#pragma once

namespace KUtils {

/// Replaces every occurrence of pattern in text, a buffer of size bytes,
/// left to right; the search resumes after each inserted replacement, so a
/// replacement holding the pattern is not replaced again. What no longer
/// fits is cut: the text never exceeds size - 1 characters.
/// A null or empty text or pattern leaves the buffer unchanged; a null
/// replacement counts as empty.
void replaceInPlace(char* text, int size, const char* pattern, const char* replacement);

/// Copies src into dst (room for dstSize bytes, terminator included) with
/// every occurrence of pattern replaced. With dotBefore a '.' is written
/// before each replacement unless the occurrence starts src or follows a '.'.
/// An empty pattern copies src unchanged. A null src or replacement counts as
/// empty; a dstSize below 1 writes nothing.
/// @return true when a replacement was made or the output was cut (dst then
///         holds the first dstSize - 1 characters of the full result).
bool replaceCopy(char* dst, int dstSize, const char* src, const char* pattern,
                 const char* replacement, bool dotBefore);

} // namespace KUtils
