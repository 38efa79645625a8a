// SPDX-License-Identifier: Apache-2.0
/// @file core/TextFormat.cpp
/// @brief Texts of numbers.
#include "core/TextFormat.h"

#include "core/Log.h"

#include <clocale>
#include <cmath>
#include <cstring>

namespace KUtils {

namespace {

// Writes the decimal digits of magnitude into buf, with a leading '-' when
// negative and, when grouped, a ',' before every further group of three.
char* writeDecimal(uint64_t magnitude, bool negative, bool grouped, char* buf)
{
    // Digits are gathered last-first; 20 digits and 6 commas, at most, fit in the 27 bytes.
    char reversed[kInt64GroupedTextSize];
    int n = 0;
    int digits = 0;
    // The do-while writes one digit even for 0, giving "0".
    do {
        // 1234567 is gathered as "765,432,1" and read back as "1,234,567".
        if (grouped && digits > 0 && digits % 3 == 0) reversed[n++] = ',';
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude);
    int out = 0;
    if (negative) buf[out++] = '-';
    while (n > 0) buf[out++] = reversed[--n];
    buf[out] = 0;
    return buf;
}

uint64_t magnitudeOf(int64_t value)
{
    // Unsigned negation keeps the most negative value exact.
    return value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

} // namespace

int formatDuration(int milliseconds, char* buf)
{
    // 3723400 ms is 3723.4 s: hours 1, minutes floor(62.06 mod 60) = 2, seconds 3.4, giving " 1h
    // 2m  3.4s".
    const float seconds = static_cast<float>(milliseconds) * 0.001f;
    const int hours = static_cast<int>(std::floor(seconds / 3600.0f));
    const int minutes = static_cast<int>(std::floor(std::fmod(seconds / 60.0f, 60.0f)));
    const double rest = std::fmod(seconds, 60.0f);
    const int n = safeSnprintf(buf, kDurationTextSize, "%2ih %2im %4.1fs", hours, minutes, rest);
    // On a formatting error the length of what buf holds is returned.
    return n < 0 ? static_cast<int>(std::strlen(buf)) : n;
}

int formatVersionText(int version, char* buf, int size)
{
    return safeSnprintf(buf, size, "%x.%02x.%02x", (version >> 16) & 0xff, (version >> 8) & 0xff,
                        version & 0xff);
}

char* int64ToText(int64_t value, char* buf)
{
    return writeDecimal(magnitudeOf(value), value < 0, false, buf);
}

char* int64ToGroupedText(int64_t value, char* buf)
{
    return writeDecimal(magnitudeOf(value), value < 0, true, buf);
}

char* uint64ToText(uint64_t value, char* buf) { return writeDecimal(value, false, false, buf); }

int localizeDecimalPoint(const char* src, char* dst)
{
    if (!src) src = "";
    // The locale's decimal point may be longer than one byte, so dst can end up longer than src.
    const char* point = std::localeconv()->decimal_point;
    if (!point) point = ".";
    int out = 0;
    bool replaced = false;
    for (const char* p = src; *p; ++p) {
        // Only the first '.' or ',' is replaced: with a "," point, "1.5.2" gives "1,5.2".
        if (!replaced && (*p == '.' || *p == ',')) {
            for (const char* q = point; *q; ++q) dst[out++] = *q;
            replaced = true;
        } else {
            dst[out++] = *p;
        }
    }
    dst[out] = 0;
    return out;
}

int sanitizeIdentifier(const char* src, char* dst)
{
    int n = 0;
    for (; src && src[n]; ++n) {
        const char c = src[n];
        // Only ASCII letters and digits stay; each byte of a multi-byte UTF-8 character becomes
        // '_', so dst keeps src's length.
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        dst[n] = plain ? c : '_';
    }
    dst[n] = 0;
    return n;
}

} // namespace KUtils
