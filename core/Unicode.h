// SPDX-License-Identifier: Apache-2.0
/// @file core/Unicode.h
/// @brief Lossless conversions between UTF-8 bytes and UTF-16 units.
///
/// Bytes that are not part of a valid UTF-8 sequence travel through UTF-16 as
/// the code points U+100000 + byte (the surrogate pair 0xDBC0, 0xDC00 + byte)
/// and come back as the same bytes, so any byte string survives the round
/// trip. Genuine characters U+100000 to U+1000FF are never produced by
/// decoding. The one string that does not come back byte for byte is a
/// three-byte high surrogate directly followed by a three-byte low
/// surrogate: it returns as the four-byte form of the pair's code point.
#pragma once

namespace KUtils {

/// Decodes the NUL-terminated UTF-8 text `src` into UTF-16.
/// With `dst` null: returns the number of units the text needs, without the
/// terminator (`dstSize` is ignored). With `dst`: writes at most `dstSize`
/// units; a character stored as a surrogate pair is written only when the
/// pair and a terminator fit, otherwise the conversion stops and writes the
/// terminator; at the end a terminator is written when a unit is free.
/// @return the units written (or needed), without the terminator.
int utf8ToUtf16(const char* src, char16_t* dst, int dstSize);

/// Encodes the 0-terminated UTF-16 text `src` as UTF-8, restoring escaped
/// bytes; unpaired surrogates become three-byte sequences.
/// With `dst` null: returns the number of bytes needed, without the
/// terminator. With `dst`: writes at most `dstSize` bytes; a character whose
/// sequence does not fit stops the conversion and is replaced by a
/// terminator; at the end a terminator is written when a byte is free.
/// Callers that need a terminated text give at least the needed count + 1.
/// @return the bytes written (or needed), without the terminator.
int utf16ToUtf8(const char16_t* src, char* dst, int dstSize);

} // namespace KUtils
