// SPDX-License-Identifier: Apache-2.0
/// @file core/TextParse.cpp
/// @brief Whole-string number parsing and the date text.
///
/// The run-time's long is 64 bits wide here, so the 32-bit limits are kept
/// by converting with the 64-bit functions and checking the range
/// explicitly, as a 32-bit conversion would report it.
#include "core/TextParse.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace KUtils {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// strtod narrowed to float. ok is false when the conversion set errno or a
// finite double became infinite as a float (overflow of the float range).
float convertFloat(const char* text, char** end, bool& ok)
{
    errno = 0;
    const double wide = std::strtod(text, end);
    const float narrow = static_cast<float>(wide);
    ok = errno == 0 && !(std::isfinite(wide) && !std::isfinite(narrow));
    return narrow;
}

bool startsLikeSignedNumber(const char* text)
{
    return isDigit(*text) || *text == '-' || *text == '+';
}

// Separators of the date text.
bool isDateSeparator(char c)
{
    return c == '/' || isSpace(c);
}

// Passes the token at p (bytes other than separators) and the run of
// separators behind it.
const char* pastTokenAndSeparators(const char* p)
{
    while (*p != '\0' && !isDateSeparator(*p)) ++p;
    while (isDateSeparator(*p)) ++p;
    return p;
}

// Copies at most max characters of text into dst (max + 1 bytes), with
// stopAtSeparator only up to the first date separator, and terminates it.
void copyField(char* dst, const char* text, int max, bool stopAtSeparator)
{
    int n = 0;
    while (n < max && text[n] != '\0' && !(stopAtSeparator && isDateSeparator(text[n]))) {
        dst[n] = text[n];
        ++n;
    }
    dst[n] = '\0';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The index of the month name equal to text without regard to ASCII case;
// -1 for none.
int monthIndexOfName(const char* text)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        int k = 0;
        while (text[k] != '\0' && asciiLower(text[k]) == asciiLower(names[i][k])) ++k;
        if (text[k] == '\0' && names[i][k] == '\0') return i;
    }
    return -1;
}

bool isLeapYear(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

} // namespace

bool parseUInt(int32_t* out, const char* text, int32_t base)
{
    if (text == nullptr || *text == '\0') return false;
    if (base < 0 || base > 36) return false;
    if (base <= 10 && !isDigit(*text)) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long converted = std::strtoull(text, &end, base);
    if (errno != 0 || *end != '\0') return false;
    // A 32-bit strtoul checks the magnitude and then negates it modulo 2^32.
    const char* sign = text;
    while (isSpace(*sign)) ++sign;
    const bool negative = *sign == '-';
    const unsigned long long magnitude = negative ? 0ull - converted : converted;
    if (magnitude > std::numeric_limits<uint32_t>::max()) return false;
    const uint32_t value = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    std::memcpy(out, &value, sizeof value);
    return true;
}

bool parseInt(int32_t* out, const char* text)
{
    if (text == nullptr || *text == '\0' || !startsLikeSignedNumber(text)) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

bool parseFloat(float* out, const char* text)
{
    if (text == nullptr || *text == '\0' || !startsLikeSignedNumber(text)) return false;
    char* end = nullptr;
    bool ok = false;
    *out = convertFloat(text, &end, ok);
    return ok && *end == '\0';
}

bool parseFloatN(float* out, const char* text, int32_t length)
{
    if (text == nullptr || *text == '\0' || !startsLikeSignedNumber(text)) return false;
    char* end = nullptr;
    bool ok = false;
    *out = convertFloat(text, &end, ok);
    const long long used = end - text;
    return ok && (used == length || (*end == '\0' && used < length));
}

bool parseDateText(const char* text, int* year, int* month, int* day)
{
    if (text == nullptr || *text == '\0') return false;
    const char* p = text;
    while (isSpace(*p)) ++p;

    char yearText[5];
    copyField(yearText, p, 4, false);
    p = pastTokenAndSeparators(p);

    char monthText[4];
    copyField(monthText, p, 3, true);
    p = pastTokenAndSeparators(p);

    char dayText[3];
    copyField(dayText, p, 2, false);
    if (dayText[0] != '\0' && !isDigit(dayText[1])) dayText[1] = '\0';

    int32_t y = 0;
    if (!parseInt(&y, yearText) || y < 0 || y > 2499) return false;
    if (monthText[0] == '\0') return false;
    int monthIndex = monthIndexOfName(monthText);
    if (monthIndex < 0) {
        int32_t number = 0;
        if (!parseInt(&number, monthText) || number < 1 || number > 12) return false;
        monthIndex = number - 1;
    }
    static const int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int lastDay = monthIndex == 1 && isLeapYear(y) ? 29 : daysInMonth[monthIndex];
    int32_t d = 0;
    if (!parseInt(&d, dayText) || d < 1 || d > lastDay) return false;
    *year = y;
    *month = monthIndex;
    *day = d;
    return true;
}

} // namespace KUtils
