// SPDX-License-Identifier: Apache-2.0
/// @file core/TextParse.h
/// @brief Number parsers that accept only a whole string, within the limits
///        of 32-bit integers and single-precision floats, and the parser of
///        the log's date text.
///
/// Each parser returns false and leaves its output unchanged for a null or
/// empty text. Conversions clear errno first and fail when it is set.
#pragma once

#include <cstdint>

namespace KUtils {

/// An unsigned 32-bit number in base (0 to 36; 0 reads a "0x" or "0" prefix
/// as the base). For base 10 or less the text must start with a decimal
/// digit; otherwise the conversion's own leading white space and sign are
/// accepted, a '-' negating the value modulo 2^32.
/// @return true with the value in *out when the whole text is one number
///         whose magnitude fits in 32 bits; false for an invalid base.
bool parseUInt(int32_t* out, const char* text, int32_t base);

/// A signed 32-bit decimal number: an optional '-' or '+' first, then digits
/// to the end. *out is written only on success.
/// @return false for other text or a value outside the 32-bit range.
bool parseInt(int32_t* out, const char* text);

/// A float: the text must start with a decimal digit, '-' or '+'. The
/// converted value, narrowed to float, is stored in *out even when the
/// result is false.
/// @return true when the whole text was converted without a range error and
///         a finite value stays finite as a float.
bool parseFloat(float* out, const char* text);

/// As parseFloat, but true only when the conversion stopped exactly after
/// length bytes, or earlier at the end of the text.
bool parseFloatN(float* out, const char* text, int32_t length);

/// Reads the log's date text: a year (4 characters), a month (a name such as
/// "Jan" in any letter case, only its first 3 letters counting, or a number
/// 1 to 12) and a day (1 or 2 digits), separated by runs of '/' and white
/// space; leading white space is skipped.
/// @return true with the year (0 to 2499), the month index (0 to 11) and the
///         day (1 to the days of that month); false stores nothing.
bool parseDateText(const char* text, int* year, int* month, int* day);

} // namespace KUtils
