// SPDX-License-Identifier: Apache-2.0
/// @file core/WildcardMatch.cpp
/// @brief Shell-style wildcard match of file names and paths whose separator
///        is the backslash.
#include "core/WildcardMatch.h"

#include <cctype>
#include <cstring>

namespace KUtils {

namespace {

constexpr char kSeparator = '\\';
constexpr int kMatch = 0;
constexpr int kNoMatch = 1;

char lowered(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A '.' that only a literal '.' may match: at the start of the name or, with
// wildcardPathName, right after a separator.
bool isHiddenPeriod(const char* name, const char* nameStart, unsigned flags)
{
    if (*name != '.' || (flags & wildcardPeriod) == 0) return false;
    return name == nameStart || ((flags & wildcardPathName) != 0 && name[-1] == kSeparator);
}

// Matches test against the bracket expression that begins at pattern (just
// after the '['). Sets `next` to the byte after the closing ']'.
// @return true when the set takes the byte; false for no match, an
//         unterminated set or a 0 byte inside it.
bool matchBracket(const char* pattern, char test, unsigned flags, const char*& next)
{
    const bool escaping = (flags & wildcardNoEscape) == 0;
    const bool folding = (flags & wildcardCaseFold) != 0;
    const bool negate = *pattern == '!' || *pattern == '^';
    if (negate) ++pattern;
    if (folding) test = lowered(test);

    bool ok = false;
    for (char c; (c = *pattern++) != ']';) {
        if (c == kSeparator && escaping) c = *pattern++;
        if (c == '\0') return false;
        if (folding) c = lowered(c);
        if (*pattern == '-' && pattern[1] != '\0' && pattern[1] != ']') {
            char c2 = pattern[1];
            pattern += 2;
            if (c2 == kSeparator && escaping) c2 = *pattern++;
            if (c2 == '\0') return false;
            if (folding) c2 = lowered(c2);
            const auto low = static_cast<unsigned char>(c);
            const auto high = static_cast<unsigned char>(c2);
            const auto byte = static_cast<unsigned char>(test);
            if (low <= byte && byte <= high) ok = true;
        } else if (c == test) {
            ok = true;
        }
    }
    next = pattern;
    return ok != negate;
}

} // namespace

int matchPattern(const char* pattern, const char* name, unsigned flags)
{
    const char* const nameStart = name;
    const bool pathName = (flags & wildcardPathName) != 0;

    for (;;) {
        char c = *pattern++;
        switch (c) {
        case '\0':
            if ((flags & wildcardLeadingDir) != 0 && *name == kSeparator) return kMatch;
            return *name == '\0' ? kMatch : kNoMatch;

        case '?':
            if (*name == '\0') return kNoMatch;
            if (*name == kSeparator && pathName) return kNoMatch;
            if (isHiddenPeriod(name, nameStart, flags)) return kNoMatch;
            ++name;
            break;

        case '*': {
            c = *pattern;
            while (c == '*') c = *++pattern;
            if (isHiddenPeriod(name, nameStart, flags)) return kNoMatch;

            // A trailing star takes the rest of the name, up to a separator
            // when separators are special.
            if (c == '\0') {
                if (!pathName || (flags & wildcardLeadingDir) != 0) return kMatch;
                return std::strchr(name, kSeparator) == nullptr ? kMatch : kNoMatch;
            }
            // A star before a separator stops at the name's next separator;
            // the pattern's backslash is then read as usual (as an escape
            // unless wildcardNoEscape).
            if (c == kSeparator && pathName) {
                name = std::strchr(name, kSeparator);
                if (name == nullptr) return kNoMatch;
                break;
            }
            // Otherwise try the rest of the pattern at every position.
            const unsigned restFlags = flags & ~wildcardPeriod;
            for (char test; (test = *name) != '\0'; ++name) {
                if (matchPattern(pattern, name, restFlags) == kMatch) return kMatch;
                if (test == kSeparator && pathName) break;
            }
            return kNoMatch;
        }

        case '[': {
            if (*name == '\0') return kNoMatch;
            if (*name == kSeparator && pathName) return kNoMatch;
            const char* next = nullptr;
            if (!matchBracket(pattern, *name, flags, next)) return kNoMatch;
            pattern = next;
            ++name;
            break;
        }

        case kSeparator:
            if ((flags & wildcardNoEscape) == 0) {
                c = *pattern++;
                // A backslash that ends the pattern stands for itself.
                if (c == '\0') {
                    c = kSeparator;
                    --pattern;
                }
            }
            [[fallthrough]];

        default:
            if (c == *name) {
                // equal
            } else if ((flags & wildcardCaseFold) != 0 && lowered(c) == lowered(*name)) {
                // equal without regard to case
            } else if ((flags & wildcardPrefixDirs) != 0 && *name == '\0' &&
                       ((c == kSeparator && name != nameStart) ||
                        (name == nameStart + 1 && *nameStart == kSeparator))) {
                return kMatch;
            } else {
                return kNoMatch;
            }
            ++name;
            break;
        }
    }
}

bool wildcardMatch(const char* pattern, const char* name, bool caseSensitive)
{
    if (pattern == nullptr || name == nullptr) return false;
    return matchPattern(pattern, name, caseSensitive ? 0u : wildcardCaseFold) == kMatch;
}

} // namespace KUtils
