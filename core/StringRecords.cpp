// SPDX-License-Identifier: Apache-2.0
/// @file core/StringRecords.cpp
/// @brief The occurrence sort and the blank-filled string.
#include "core/StringRecords.h"

#include "core/Alloc.h"

#include <functional>
#include <utility>

namespace KUtils {

namespace {

bool before(const Occurrence& a, const Occurrence& b)
{
    return std::less<const char*>()(a.position, b.position);
}

// Finishes a short range: the first smallest item of i..hi goes to i.
void selectionSort(Occurrence* items, int32_t lo, int32_t hi)
{
    for (int32_t i = lo; i < hi; ++i) {
        int32_t smallest = i;
        for (int32_t k = i + 1; k <= hi; ++k) {
            if (before(items[k], items[smallest])) smallest = k;
        }
        if (smallest != i) std::swap(items[i], items[smallest]);
    }
}

// Quicksort on lo..hi (inclusive) with the middle item as pivot. The smaller
// part is sorted by recursion and the larger one by the loop, which keeps the
// recursion depth logarithmic.
void sortRange(Occurrence* items, int32_t lo, int32_t hi)
{
    while (hi > lo) {
        if (hi - lo < 10) {
            selectionSort(items, lo, hi);
            return;
        }
        std::swap(items[(lo + hi) / 2], items[hi]);
        const Occurrence& pivot = items[hi];
        int32_t i = lo;
        int32_t j = hi - 1;
        for (;;) {
            while (before(items[i], pivot)) ++i;
            while (j >= 0 && before(pivot, items[j])) --j;
            if (j <= i) break;
            std::swap(items[i], items[j]);
            ++i;
            --j;
        }
        std::swap(items[i], items[hi]);
        if (i - lo < hi - i) {
            sortRange(items, lo, i - 1);
            lo = i + 1;
        } else {
            sortRange(items, i + 1, hi);
            hi = i - 1;
        }
    }
}

} // namespace

void sortOccurrences(Occurrence* items, int32_t n)
{
    if (items != nullptr && n > 1) sortRange(items, 0, n - 1);
}

CharString blankString(int32_t n)
{
    CharString blanks;
    if (n <= 0) return blanks;
    if (blanks.reserve(n, false)) {
        char* text = blanks.data();
        fillChars(text, ' ', static_cast<size_t>(n));
        text[n] = '\0';
    }
    return blanks;
}

} // namespace KUtils
