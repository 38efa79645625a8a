// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameTags.cpp
/// @brief '#' patterns, frame-tag expansion and fixed-width number texts.
#include "core/FrameTags.h"

#include "core/FrameTagScan.h"
#include "core/PathEdit.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace KUtils {

namespace {

// Room for the digits of any int and the number texts of tags (widths of at
// most 12).
constexpr int kNumberRoom = 16;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits of magnitude, lowest first; returns their count (1 to 10).
int lowDigitsFirst(unsigned magnitude, char* digits)
{
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return n;
}

// Refuses a text of length characters that does not fit bufSize.
bool fits(int length, char* buf, int bufSize)
{
    if (buf == nullptr || bufSize < 1) return false;
    if (length > bufSize - 1) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

// Writes width characters: fill, then as many of the low digits as fit,
// right-aligned; terminated at width.
void writeRightAligned(const char* digits, int n, int width, char fill, char* buf)
{
    for (int i = 0; i < width; ++i) buf[i] = fill;
    for (int i = 0; i < n && i < width; ++i) buf[width - 1 - i] = digits[i];
    buf[width] = '\0';
}

} // namespace

void makeHashFrameName(const char* pattern, int width, int frame, char* dst, int dstSize,
                       bool addDot)
{
    if (dst == nullptr || dstSize < 1) return;
    dst[0] = '\0';
    if (pattern == nullptr) return;

    const int limit = dstSize - 1;
    int out = 0;
    if (width <= 0) {
        for (const char* p = pattern; *p != '\0' && out < limit; ++p) {
            if (*p != '#') dst[out++] = *p;
        }
        dst[out] = '\0';
        return;
    }
    if (width > kMaxHashNumberText) return;  // the number text would not fit its buffer

    char number[kMaxHashNumberText + 1];
    std::snprintf(number, sizeof number, "%0*i", width, frame);
    if (std::strchr(pattern, '#') == nullptr) {
        insertBeforeExtension(pattern, number, dst, dstSize, addDot);
        return;
    }
    for (const char* p = pattern; *p != '\0' && out < limit; ++p) {
        if (*p != '#') {
            dst[out++] = *p;
            continue;
        }
        for (const char* q = number; *q != '\0' && out < limit; ++q) dst[out++] = *q;
    }
    dst[out] = '\0';
}

CharString expandFrameTags(const char* text, int frame)
{
    if (text == nullptr) return CharString("");
    std::string out;
    for (const char* p = text; *p != '\0';) {
        if (*p == '#') {
            out += *p++;  // an ordinary character here
            continue;
        }
        const FrameTagScan scan = scanFrameTag(p);
        if (scan.isTag) {
            char number[kNumberRoom + 1];  // tag widths are at most 12
            if (scan.isUnsigned) {
                formatFixedUInt(frame, number, scan.width, scan.zeroPad, sizeof number);
            } else {
                formatFixedInt(frame, number, scan.width, scan.zeroPad, sizeof number);
            }
            out += number;
        } else {
            out.append(p, static_cast<size_t>(scan.length));
        }
        p += scan.length;
    }
    return CharString(out.c_str());
}

int formatFixedInt(int value, char* buf, int width, bool zeroPad, int bufSize)
{
    const bool negative = value < 0;
    const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[kNumberRoom];
    const int n = lowDigitsFirst(magnitude, digits);
    if (width <= 0) {
        const int length = n + (negative ? 1 : 0);
        if (!fits(length, buf, bufSize)) return -1;
        writeRightAligned(digits, n, length, '-', buf);  // the one fill byte is the sign
        return length;
    }
    if (!fits(width, buf, bufSize)) return -1;
    writeRightAligned(digits, n, width, zeroPad ? '0' : ' ', buf);
    if (negative && n < width) buf[zeroPad ? 0 : width - 1 - n] = '-';
    return width;
}

int formatFixedUInt(int value, char* buf, int width, bool zeroPad, int bufSize)
{
    if (width <= 0) {
        if (!fits(0, buf, bufSize)) return -1;
        buf[0] = '\0';
        return 0;
    }
    if (!fits(width, buf, bufSize)) return -1;
    char digits[kNumberRoom];
    const int n = lowDigitsFirst(static_cast<unsigned>(value), digits);
    writeRightAligned(digits, n, width, zeroPad ? '0' : ' ', buf);
    return width;
}

CharString printfTagsToFrameTags(const char* text)
{
    if (text == nullptr || *text == '\0') return CharString();
    std::string out;
    const char* copied = text;  // start of the text not yet written
    const char* open = nullptr; // the '%' of the open tag
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '%') {
            open = p;
        } else if (open != nullptr && !isDigit(*p)) {
            if (std::strchr("DIUdiu", *p) != nullptr) {
                out.append(copied, static_cast<size_t>(open - copied));
                out += "<frame";
                out.append(open + 1, static_cast<size_t>(p - open - 1));
                out += '>';
                copied = p + 1;
            }
            open = nullptr;  // closed, or cancelled and left as written
        }
    }
    out += copied;
    return CharString(out.c_str());
}

} // namespace KUtils
