// SPDX-License-Identifier: Apache-2.0
/// @file core/TextFormat.h
/// @brief Texts of numbers: 64-bit decimals, durations, version numbers and
///        the locale's decimal point.
#pragma once

#include <cstdint>

namespace KUtils {

/// Bytes that every number text of this unit fits in.
constexpr int kInt64TextSize = 21;         ///< sign, 19 digits, terminator
constexpr int kInt64GroupedTextSize = 27;  ///< plus six group commas
constexpr int kDurationTextSize = 18;

/// "%2ih %2im %4.1fs" of milliseconds (hours, minutes, seconds with one
/// decimal), computed in single precision. buf holds kDurationTextSize bytes.
/// @return the character count.
int formatDuration(int milliseconds, char* buf);

/// The version number 0xMMmmpp as "%x.%02x.%02x" (0x31200 gives "3.12.00"),
/// within size bytes. @return as safeSnprintf.
int formatVersionText(int version, char* buf, int size);

/// Signed decimal text of value. buf holds kInt64TextSize bytes. @return buf.
char* int64ToText(int64_t value, char* buf);

/// Signed decimal text with a ',' between groups of three digits counted
/// from the right (-1234567 gives "-1,234,567"). buf holds
/// kInt64GroupedTextSize bytes. @return buf.
char* int64ToGroupedText(int64_t value, char* buf);

/// Unsigned decimal text of value. buf holds kInt64TextSize bytes. @return buf.
char* uint64ToText(uint64_t value, char* buf);

/// Copies src into dst with its first '.' or ',' replaced by the current
/// locale's decimal-point text. dst must hold the result.
/// @return the length written.
int localizeDecimalPoint(const char* src, char* dst);

/// dst = src with every character other than 0-9, A-Z and a-z replaced by
/// '_'. dst holds the length of src plus 1. @return the length.
int sanitizeIdentifier(const char* src, char* dst);

} // namespace KUtils
