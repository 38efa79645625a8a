// SPDX-License-Identifier: Apache-2.0
/// @file core/NumberText.h
/// @brief Integers as texts in bases 2 to 16 and decimal texts as integers.
///
/// The writers fill a caller's buffer of `size` bytes (terminator included)
/// with digits from "0123456789ABCDEF". A buffer too small for every digit
/// keeps the lowest-order ones. Negative values are written as '-' and the
/// digits of their magnitude in base 10 (the sign only while room remains),
/// and as the bare magnitude in every other base.
#pragma once

#include <cstdint>

namespace KUtils {

/// Writes value in base (2 to 16) into buf of size bytes and returns buf.
/// A base outside 2 to 16 gives the empty text; 0 gives "0" (the empty text
/// when size is 1). A size below 1 leaves buf untouched.
char* intToBaseText(int value, char* buf, int base, int size);
/// As intToBaseText for an unsigned 32-bit value.
char* uintToBaseText(unsigned value, char* buf, int base, int size);
/// As intToBaseText for a signed 64-bit value.
char* int64ToBaseText(int64_t value, char* buf, int base, int size);
/// As intToBaseText for an unsigned 64-bit value.
char* uint64ToBaseText(uint64_t value, char* buf, int base, int size);

/// The decimal text as an int: leading white space, an optional '-', an
/// optional '+' (which cancels a '-' before it), then digits to the end.
/// Values beyond 32 bits wrap around.
/// @return 0 for a null or empty text, an empty digit run, or any other
///         character in the text.
int textToInt(const char* text);
/// As textToInt with 64-bit arithmetic.
int64_t textToInt64(const char* text);

} // namespace KUtils
