// SPDX-License-Identifier: Apache-2.0
/// @file core/TextEdit.cpp
/// @brief In-place edits of texts, escaping and UTF-8 sequence lengths.
#include "core/TextEdit.h"

#include "core/CharSet.h"
#include "core/StringRecords.h"

#include <cctype>
#include <cstring>

namespace KUtils {

namespace {

// White space of the run-time's isspace, for 7-bit bytes only: bytes of
// multi-byte UTF-8 sequences are never white space whatever the locale.
bool isAsciiSpace(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    return b < 0x80 && std::isspace(b) != 0;
}

} // namespace

int32_t replaceCharsInSet(char* text, const char* set, char replacement)
{
    if (text == nullptr || *text == '\0') return 0;
    if (set == nullptr || *set == '\0' || replacement == '\0') return -1;
    const CharSet members(set);
    int32_t count = 0;
    for (char* p = text; *p != '\0'; ++p) {
        if (members.contains(*p)) {
            *p = replacement;
            ++count;
        }
    }
    return count;
}

int32_t removeChar(char* text, char ch, int32_t maxCount)
{
    if (text == nullptr) return -1;
    int32_t removed = 0;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == ch && (maxCount < 0 || removed < maxCount)) {
            ++removed;
            continue;
        }
        *out++ = *in;
    }
    *out = '\0';
    return removed;
}

int32_t squeezeChars(char* text, char ch, const char* set, bool backward)
{
    if (text == nullptr || *text == '\0') return -1;
    const CharSet run = set != nullptr ? CharSet(set) : CharSet::single(ch);
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    // The k-th byte in processing order. Output slot `kept` never lies ahead
    // of the read index k, so the text can be rewritten while it is read.
    auto at = [text, n, backward](int32_t k) -> char& { return backward ? text[n - 1 - k] : text[k]; };
    int32_t kept = 0;
    for (int32_t k = 0; k < n;) {
        const char c = at(k++);
        at(kept++) = c;
        if (ch != '\0') {
            if (c == ch) {
                while (k < n && run.contains(at(k))) ++k;
            }
        } else if (k < n && at(k) == c) {
            while (k < n && (at(k) == c || run.contains(at(k)))) ++k;
        }
    }
    if (backward) std::memmove(text, text + n - kept, static_cast<size_t>(kept));
    text[kept] = '\0';
    return n - kept;
}

int32_t trimSpaces(char* text)
{
    if (text == nullptr) return 0;
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    int32_t first = 0;
    while (first < n && isAsciiSpace(text[first])) ++first;
    int32_t end = n;
    while (end > first && isAsciiSpace(text[end - 1])) --end;
    if (first > 0) std::memmove(text, text + first, static_cast<size_t>(end - first));
    text[end - first] = '\0';
    return n - (end - first);
}

CharString escapeChar(const char* text, char ch, char escape)
{
    if (text == nullptr) return CharString("");
    int32_t hits = 0;
    if (ch != '\0') {
        for (const char* p = text; *p != '\0'; ++p) hits += *p == ch ? 1 : 0;
    }
    if (hits == 0) return CharString(text);
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    CharString escaped = blankString(n + hits);
    char* out = escaped.data();
    if (out == nullptr) return escaped;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ch) *out++ = escape;
        *out++ = *p;
    }
    return escaped;
}

int32_t unescapeChars(char* text, char escape, const char* set)
{
    if (text == nullptr || set == nullptr) return -1;
    const CharSet escaped(set);
    int32_t count = 0;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == escape && in[1] != '\0' && escaped.contains(in[1])) {
            ++in;  // the escape goes, the byte it protects stays
            ++count;
        }
        *out++ = *in;
    }
    *out = '\0';
    return count;
}

int32_t utf8SequenceLength(const char* text)
{
    if (text == nullptr || *text == '\0') return 0;
    const unsigned char lead = static_cast<unsigned char>(*text);
    if (lead < 0x80) return 1;
    int32_t n = 0;
    while (n < 8 && (lead & (0x80u >> n)) != 0) ++n;
    if (n == 1 || n > 4) return 0;
    for (int32_t i = 1; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 || b > 0xBF) return 0;  // also stops at the terminator
    }
    return n;
}

} // namespace KUtils
