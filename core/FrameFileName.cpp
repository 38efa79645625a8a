// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameFileName.cpp
/// @brief Frame tags in file names.
#include "core/FrameFileName.h"

#include "core/FileList.h"
#include "core/FrameTagScan.h"
#include "core/Log.h"
#include "platform/PathSeparator.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace KUtils {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Index of the last '/' or '\' of text, -1 when there is none.
int lastSeparator(const char* text)
{
    int at = -1;
    for (int i = 0; text[i]; ++i) {
        if (platform::isPathSeparator(text[i])) at = i;
    }
    return at;
}

// The decimal digits of magnitude right-aligned in max(width, digits and
// sign) characters: zeros go after the sign, blanks before it. Cut to
// bufSize - 1 characters.
void writePadded(unsigned magnitude, bool negative, int width, bool zeroPad, char* buf,
                 int bufSize)
{
    if (width < 0) width = 0;
    // Clamping to 12 keeps fill, sign and at most ten digits inside text; for -42, width 5,
    // zeroPad gives "-0042" (used 3, fill 2) and blank fill gives "  -42".
    if (width > kMaxFrameWidth) width = kMaxFrameWidth;
    char digits[kFrameNumberTextSize];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    const int used = n + (negative ? 1 : 0);
    const int fill = width > used ? width - used : 0;
    char text[kFrameNumberTextSize * 2];
    int out = 0;
    if (negative && zeroPad) text[out++] = '-';
    for (int i = 0; i < fill; ++i) text[out++] = zeroPad ? '0' : ' ';
    if (negative && !zeroPad) text[out++] = '-';
    while (n > 0) text[out++] = digits[--n];
    text[out] = 0;
    // buf may be shorter than text; boundedCopy cuts the result to bufSize - 1 characters.
    boundedCopy(buf, text, bufSize);
}

} // namespace

HeapString splitPath(const char* path, HeapString* fileNameOut, bool stripSeparators)
{
    HeapString folder;
    if (!path) {
        if (fileNameOut) fileNameOut->assign("");
        return folder;
    }
    const int sep = lastSeparator(path);
    // sep + 1 keeps the separator in the folder part, and with no separator (sep = -1) the folder
    // is empty and the whole path is the file name; for "a/b//c.txt" sep is 4, so the name is
    // "c.txt" and stripping cuts the folder from "a/b//" to "a/b".
    int folderLength = sep + 1;
    // The file name is taken before stripping, so stripSeparators never changes it.
    if (fileNameOut) fileNameOut->assign(path + folderLength);
    if (stripSeparators) {
        while (folderLength > 0 && platform::isPathSeparator(path[folderLength - 1])) --folderLength;
    }
    folder.reserve(folderLength);
    for (int i = 0; i < folderLength; ++i) folder.append(path[i]);
    return folder;
}

HeapString getLowerExtension(const char* path)
{
    // The last '.' of the whole path is used, so a dot in a folder name counts when the file name
    // has none.
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    HeapString extension(dot ? dot + 1 : "");
    extension.toLower();
    return extension;
}

bool hasFrameTag(const char* text)
{
    if (!text) return false;
    // scan.length is at least 1 and never passes the terminator, so each step moves on and the
    // loop ends.
    for (const char* p = text; *p;) {
        const FrameTagScan scan = scanFrameTag(p);
        if (scan.isTag) return true;
        p += scan.length;
    }
    return false;
}

void formatPaddedInt(int value, char* buf, int width, bool zeroPad)
{
    if (value == kUnsetFrame) {
        buf[0] = 0;
        return;
    }
    const bool negative = value < 0;
    // The magnitude of every int but INT_MIN (handled above) fits an int.
    const unsigned magnitude =
        negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // buf is taken to hold kFrameNumberTextSize bytes; callers must provide that room.
    writePadded(magnitude, negative, width, zeroPad, buf, kFrameNumberTextSize);
}

void formatPaddedUInt(int value, char* buf, int width, bool zeroPad, int bufSize)
{
    if (bufSize <= 0) return;
    if (value == kUnsetFrame) {
        buf[0] = 0;
        return;
    }
    // A negative value becomes its unsigned bit pattern, so -1 prints as 4294967295.
    writePadded(static_cast<unsigned>(value), false, width, zeroPad, buf, bufSize);
}

void findFrameDigits(const char* name, int* start, int* end)
{
    *start = -1;
    *end = -1;
    if (!name) return;
    const char* lastDot = std::strrchr(name, '.');
    if (!lastDot) return;
    const int dot = static_cast<int>(lastDot - name);
    const int sep = lastSeparator(name);
    if (sep >= 0 && dot < sep) return;  // the last dot lies in a folder name
    // Walks back from the dot to the nearest digit; a separator met first means the file-name part
    // has no digits before its extension.
    int last = dot - 1;
    for (; last >= 0; --last) {
        if (isDigit(name[last])) break;
        if (platform::isPathSeparator(name[last])) return;
    }
    if (last < 0) return;
    int first = last;
    while (first > 0 && isDigit(name[first - 1])) --first;
    // The '-' joins the run so the number reads as negative; "shot-0012.exr" gives start 4 and end
    // 8, and parseFrameNumber then reads -12.
    if (first > 0 && name[first - 1] == '-') --first;
    *start = first;
    *end = last;
}

HeapString makeFrameFileName(const char* pattern, int frame, const char* text)
{
    HeapString name;
    if (!pattern) return name;
    const int fileStart = lastSeparator(pattern) + 1;
    // The folder part is copied verbatim, so tags there are never replaced.
    for (int i = 0; i < fileStart; ++i) name.append(pattern[i]);

    // The fixed replacement for "no number": the first 15 characters of text.
    char noNumber[kFrameNumberTextSize] = {};
    if (frame == kNoFrame) {
        // Built once before the loop; it holds at most 15 characters and stays empty for any other
        // frame.
        for (int i = 0; text && i < kFrameNumberTextSize - 1 && text[i]; ++i) noNumber[i] = text[i];
    }
    for (const char* p = pattern + fileStart; *p;) {
        const FrameTagScan scan = scanFrameTag(p);
        if (!scan.isTag) {
            for (int i = 0; i < scan.length; ++i) name.append(p[i]);
        } else if (frame == kNoFrame) {
            name.append(noNumber);
        } else {
            char number[kFrameNumberTextSize];
            if (scan.isUnsigned) {
                formatPaddedUInt(frame, number, scan.width, scan.zeroPad, kFrameNumberTextSize);
            } else {
                // For kUnsetFrame this writes the empty text, so the tag vanishes from the name.
                formatPaddedInt(frame, number, scan.width, scan.zeroPad);
            }
            name.append(number);
        }
        p += scan.length;
    }
    return name;
}

void listFiles(const char* wildcard, FileList& list) { list.list(wildcard); }

int parseFrameNumber(const char* name)
{
    int start = -1;
    int end = -1;
    findFrameDigits(name, &start, &end);
    if (start < 0) return kNoFrame;
    // Cleared first so an ERANGE seen below comes from this strtoll call and not an earlier one.
    errno = 0;
    char* stop = nullptr;
    const long long value = std::strtoll(name + start, &stop, 10);
    // strtoll stops at the first non-digit; reading into long long lets values such as 99999999999
    // be refused by the 32-bit bounds instead of being truncated.
    if (stop == name + start || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return kNoFrame;
    }
    return static_cast<int>(value);
}

} // namespace KUtils
