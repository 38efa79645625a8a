// SPDX-License-Identifier: Apache-2.0
/// @file core/TextSearch.cpp
/// @brief Slices between characters and marks, the one-pass multiple
///        replacement and the set tests.
#include "core/TextSearch.h"

#include "core/CharSet.h"
#include "core/StringBuilder.h"

#include <cstring>

namespace KUtils {

namespace {

int32_t textLength(const char* text)
{
    return static_cast<int32_t>(std::strlen(text));
}

// The slice of textBetweenChars: [start, end), where end < start means none.
void sliceBetweenChars(const char* text, int32_t length, char open, char close, int32_t& start,
                       int32_t& end)
{
    // Both ends default to the whole text, and a missing open or close keeps its default. For
    // example, "a(b)c" with '(' and ')' gives start 2 and end 3, which is the slice "b".
    start = 0;
    end = length;
    if (open != '\0') {
        // strchr finds the first open, and the slice starts one byte past it.
        if (const char* p = std::strchr(text, open)) start = static_cast<int32_t>(p - text) + 1;
    }
    if (close != '\0') {
        // strrchr finds the last close, so nested pairs are spanned: "(a(b)c)" gives "a(b)c". When
        // the last close comes before the first open, end ends up below start; ")x(" gives start 3
        // and end 0.
        if (const char* p = std::strrchr(text, close)) end = static_cast<int32_t>(p - text);
    }
}

// The bytes [start, start + n) as a string that always has a buffer.
CharString bytesWithBuffer(const char* start, int32_t n)
{
    // A zero or negative n (end before start) gives an empty string that has a buffer, never the
    // null handle.
    return n > 0 ? CharString(start, n) : CharString("");
}

} // namespace

CharString textBetweenChars(const char* text, char open, char close)
{
    if (text == nullptr) return CharString("");
    int32_t start = 0;
    int32_t end = 0;
    sliceBetweenChars(text, textLength(text), open, close, start, end);
    // Passing end - start without a check is fine because bytesWithBuffer turns a reversed slice
    // into "".
    return bytesWithBuffer(text + start, end - start);
}

int32_t copyBetweenChars(const char* text, char open, char close, char* dst, int32_t dstSize)
{
    if (text == nullptr || dst == nullptr || dstSize < 1) return 0;
    int32_t start = 0;
    int32_t end = 0;
    sliceBetweenChars(text, textLength(text), open, close, start, end);
    // Only a reversed slice is rejected; an empty slice still writes "" and returns 1.
    if (end < start) return 0;
    int32_t n = end - start;
    // The copy is cut to leave room for the terminator: with dstSize 4, a 6-byte slice copies 3
    // bytes.
    if (n > dstSize - 1) n = dstSize - 1;
    std::memcpy(dst, text + start, static_cast<size_t>(n));
    dst[n] = '\0';
    return 1;
}

CharString textBetween(const char* text, const char* startMark, const char* endMark)
{
    if (text == nullptr) return CharString();
    const char* start = text;
    if (startMark != nullptr) {
        const char* found = std::strstr(text, startMark);
        if (found == nullptr) return CharString();
        // The slice begins just past the whole start mark.
        start = found + std::strlen(startMark);
    }
    if (endMark == nullptr) return CharString(start);
    const char* end = std::strstr(start, endMark);
    // endMark is searched for only from start on, so a copy of it before or inside the start mark
    // is ignored.
    if (end == nullptr) return CharString();
    return CharString(start, static_cast<int>(end - start));  // 0 bytes: null
}

CharString multiReplace(const char* text, const BlockArray<StringPair>& replacements)
{
    if (text == nullptr) return CharString();
    const int32_t length = textLength(text);

    // Every hit of every search text, with the lengths of its pair.
    BlockArray<Occurrence> hits(100);
    BlockArray<LengthPair> lengths(100);
    // lengths gets one entry per pair, skipped pairs included, so lengths[i] stays aligned with
    // replacements[i] and with each hit's index.
    for (int32_t i = 0; i < replacements.count; ++i) {
        const StringPair& pair = replacements[i];
        lengths.append(LengthPair(pair.first.length(), pair.second.length()));
        const char* search = pair.first.c_str();
        if (search == nullptr || *search == '\0') continue;
        const int32_t searchLength = lengths[i].first;
        // Each new search resumes past the whole match, so searching "aa" in "aaa" gives one hit
        // at 0, not two.
        for (const char* p = std::strstr(text, search); p != nullptr;
             p = std::strstr(p + searchLength, search)) {
            hits.append(Occurrence{p, i});
        }
    }
    if (hits.count == 0) return CharString(text);
    // The copy loop below relies on the hits being in ascending position.
    sortOccurrences(hits.data, hits.count);

    // The exact output length when no hits overlap; overlapping hits only
    // make the builder grow once more.
    int64_t outLength = length;
    for (int32_t h = 0; h < hits.count; ++h) {
        const LengthPair& lp = lengths[hits[h].index];
        // Each hit adds its replacement length minus its search length. For "abc" with the pair
        // ("b", "XYZ"), the result is 3 + 3 - 1 = 5.
        outLength += int64_t{lp.second} - lp.first;
    }
    // The extra byte is for the terminator; a sum of 0 or below still reserves 1 byte.
    StringBuilder out(outLength > 0 ? outLength + 1 : 1, 0.0f);
    out.clear();  // one allocation up front; an all-removed text stays non-null

    const char* read = text;
    // Copies the text before the first hit.
    out.appendN(read, static_cast<int32_t>(hits[0].position - read));
    for (int32_t h = 0; h < hits.count; ++h) {
        const Occurrence& hit = hits[h];
        out.append(replacements[hit.index].second);
        read = hit.position + lengths[hit.index].first;
        if (h + 1 < hits.count) {
            const char* next = hits[h + 1].position;
            // When the next hit starts inside the one just replaced, which only happens across
            // different search texts, nothing is copied and read steps back to next. The
            // overlapped bytes then feed both replacements.
            if (next > read) out.appendN(read, static_cast<int32_t>(next - read));
            read = next;
        }
    }
    // Copies the tail after the last hit, up to the terminator.
    out.append(read);
    return out.toCharString();
}

int32_t charSetTest(const char* text, const char* set, int32_t mode)
{
    // An empty text or set counts as nothing in common: mode 2 answers 1, and modes 0 and 1 answer
    // 0.
    if (text == nullptr || *text == '\0' || set == nullptr || *set == '\0') return mode == 2 ? 1 : 0;
    const CharSet inText(text);
    const CharSet wanted(set);
    switch (mode) {
    case 0: return wanted.intersects(inText) ? 1 : 0;
    // The test is whether every byte of set appears somewhere in text.
    case 1: return wanted.isSubsetOf(inText) ? 1 : 0;
    case 2: return wanted.intersects(inText) ? 0 : 1;
    default: return 0;
    }
}

} // namespace KUtils
