// SPDX-License-Identifier: Apache-2.0
/// @file core/NumberText.cpp
/// @brief Integers as texts in bases 2 to 16 and decimal texts as integers.
#include "core/NumberText.h"

#include <cctype>
#include <type_traits>

namespace KUtils {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Writes the digits of magnitude (lowest first, then reversed) with a '-'
// in base 10 for a negative value. All four writers share it: the magnitude
// of a signed value is taken in unsigned arithmetic, so the most negative
// value needs no special case.
char* writeBaseText(uint64_t magnitude, bool negative, char* buf, int base, int size)
{
    if (size < 1) return buf;
    if (base < 2 || base > 16) {
        buf[0] = '\0';
        return buf;
    }
    const int room = size - 1;
    int n = 0;
    if (magnitude == 0) {
        if (room > 0) buf[n++] = '0';
    } else {
        while (magnitude != 0 && n < room) {
            buf[n++] = kDigits[magnitude % static_cast<unsigned>(base)];
            magnitude /= static_cast<unsigned>(base);
        }
        if (negative && base == 10 && n < room) buf[n++] = '-';
    }
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const char t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
    buf[n] = '\0';
    return buf;
}

// Parses the decimal text into the unsigned type U; the caller converts the
// wrapped result to its signed type.
template <class U>
U parseDecimal(const char* text)
{
    static_assert(std::is_unsigned<U>::value, "wrap-around needs unsigned arithmetic");
    if (text == nullptr) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '+') {
        negative = false;
        ++p;
    }
    U value = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = static_cast<U>(value * 10u + static_cast<U>(*p - '0'));
    }
    return negative ? static_cast<U>(U{0} - value) : value;
}

uint64_t magnitudeOf(int64_t value)
{
    const uint64_t bits = static_cast<uint64_t>(value);
    return value < 0 ? uint64_t{0} - bits : bits;
}

} // namespace

char* intToBaseText(int value, char* buf, int base, int size)
{
    return writeBaseText(magnitudeOf(value), value < 0, buf, base, size);
}

char* uintToBaseText(unsigned value, char* buf, int base, int size)
{
    return writeBaseText(value, false, buf, base, size);
}

char* int64ToBaseText(int64_t value, char* buf, int base, int size)
{
    return writeBaseText(magnitudeOf(value), value < 0, buf, base, size);
}

char* uint64ToBaseText(uint64_t value, char* buf, int base, int size)
{
    return writeBaseText(value, false, buf, base, size);
}

int textToInt(const char* text)
{
    return static_cast<int>(parseDecimal<uint32_t>(text));
}

int64_t textToInt64(const char* text)
{
    return static_cast<int64_t>(parseDecimal<uint64_t>(text));
}

} // namespace KUtils
