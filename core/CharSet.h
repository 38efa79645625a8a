// SPDX-License-Identifier: Apache-2.0
/// @file core/CharSet.h
/// @brief A 256-bit membership table of byte values, built once from the
///        bytes of a set text so that each test costs one table look-up.
#pragma once

#include <cstdint>

namespace KUtils {

class CharSet {
public:
    /// The empty set.
    CharSet() = default;
    /// The bytes of a zero-terminated text (null: the empty set).
    explicit CharSet(const char* members)
    {
        if (members == nullptr) return;
        for (const char* p = members; *p != '\0'; ++p) add(*p);
    }
    /// The set of the one byte c (the empty set for 0).
    static CharSet single(char c)
    {
        CharSet set;
        if (c != '\0') set.add(c);
        return set;
    }

    void add(char c)
    {
        const unsigned b = static_cast<unsigned char>(c);
        words_[b >> 6] |= uint64_t{1} << (b & 63u);
    }
    bool contains(char c) const
    {
        const unsigned b = static_cast<unsigned char>(c);
        return (words_[b >> 6] >> (b & 63u) & 1u) != 0;
    }
    /// True when some byte is in both sets.
    bool intersects(const CharSet& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if ((words_[i] & other.words_[i]) != 0) return true;
        }
        return false;
    }
    /// True when every byte of this set is in other.
    bool isSubsetOf(const CharSet& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if ((words_[i] & ~other.words_[i]) != 0) return false;
        }
        return true;
    }

private:
    uint64_t words_[4] = {0, 0, 0, 0};
};

} // namespace KUtils
