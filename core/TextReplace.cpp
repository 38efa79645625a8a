// SPDX-License-Identifier: Apache-2.0
/// @file core/TextReplace.cpp
/// @brief Replacing every occurrence of a pattern in a caller's buffer, in
///        place or while copying.
#include "core/TextReplace.h"

#include "core/Log.h"

#include <cstring>

namespace KUtils {

namespace {

// Output into a caller's buffer that stops at its last byte.
class BoundedOutput {
public:
    BoundedOutput(char* dst, int size) : dst_(dst), room_(size - 1) {}

    /// Writes n bytes; false (with the buffer full) when not all of them fit.
    bool put(const char* text, std::size_t n)
    {
        const std::size_t free = static_cast<std::size_t>(room_ - used_);
        const std::size_t taken = n < free ? n : free;
        std::memcpy(dst_ + used_, text, taken);
        used_ += static_cast<int>(taken);
        return taken == n;
    }
    bool put(char c) { return put(&c, 1); }
    /// Terminates the text written so far.
    void finish() { dst_[used_] = '\0'; }

private:
    char* dst_;
    int room_;
    int used_ = 0;
};

} // namespace

void replaceInPlace(char* text, int size, const char* pattern, const char* replacement)
{
    if (text == nullptr || text[0] == '\0' || pattern == nullptr || pattern[0] == '\0') return;
    if (size < 1) return;
    if (replacement == nullptr) replacement = "";
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t replacementLength = std::strlen(replacement);
    // Bytes of the buffer that text may use: all but its last one.
    const std::size_t usable = static_cast<std::size_t>(size) - 1;

    char* found = std::strstr(text, pattern);
    while (found != nullptr) {
        const std::size_t at = static_cast<std::size_t>(found - text);
        if (patternLength == replacementLength) {
            std::memcpy(found, replacement, replacementLength);
        } else {
            const std::size_t restAt = at + replacementLength;
            if (restAt >= usable) {
                // Not one byte of the rest fits: the replacement is cut and
                // ends the text.
                const std::size_t kept = usable > at ? usable - at : 0;
                std::memcpy(found, replacement, kept);
                text[usable] = '\0';
                return;
            }
            const char* rest = found + patternLength;
            const std::size_t restLength = std::strlen(rest) + 1;  // with its terminator
            const std::size_t moved = restLength < usable - restAt ? restLength : usable - restAt;
            std::memmove(text + restAt, rest, moved);
            std::memcpy(found, replacement, replacementLength);
            text[restAt + moved - (moved == restLength ? 1 : 0)] = '\0';
        }
        char* next = found + replacementLength;
        if (*next == '\0') break;
        found = std::strstr(next, pattern);
    }
}

bool replaceCopy(char* dst, int dstSize, const char* src, const char* pattern,
                 const char* replacement, bool dotBefore)
{
    if (dstSize < 1) return false;
    if (src == nullptr) src = "";
    if (pattern == nullptr || pattern[0] == '\0') {
        boundedCopy(dst, src, dstSize);
        return false;
    }
    if (replacement == nullptr) replacement = "";
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t replacementLength = std::strlen(replacement);
    const std::size_t srcLength = std::strlen(src);

    BoundedOutput out(dst, dstSize);
    bool replaced = false;
    std::size_t i = 0;
    for (; srcLength - i >= patternLength; ) {
        if (std::memcmp(src + i, pattern, patternLength) == 0) {
            const bool dot = dotBefore && i > 0 && src[i - 1] != '.';
            if ((dot && !out.put('.')) || !out.put(replacement, replacementLength)) {
                out.finish();
                return true;
            }
            replaced = true;
            i += patternLength;
        } else {
            if (!out.put(src[i])) {
                out.finish();
                return true;
            }
            ++i;
        }
    }
    const bool complete = out.put(src + i, srcLength - i);
    out.finish();
    return replaced || !complete;
}

} // namespace KUtils
