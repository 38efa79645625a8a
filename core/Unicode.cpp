// SPDX-License-Identifier: Apache-2.0
/// @file core/Unicode.cpp
/// @brief UTF-8 / UTF-16 conversions with escaped invalid bytes.
#include "core/Unicode.h"

#include <cstdint>

namespace KUtils {

namespace {

/// The reserved range that carries escaped bytes.
constexpr uint32_t kEscapeBase = 0x100000;
constexpr uint32_t kEscapeLast = 0x1000FF;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

/// A decoded value must exceed the limit of its sequence length, indexed by
/// the number of continuation bytes minus one.
constexpr uint64_t kOverlongLimit[7] = {0x7F,      0x7FF,      0xFFFF,    0x1FFFFF,
                                        0x3FFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/// Number of leading 1 bits of a byte.
inline int leadingOnes(unsigned char b)
{
    int k = 0;
    while (k < 8 && (b & (0x80 >> k))) ++k;
    return k;
}

/// Writes UTF-16 units under the output limits of `utf8ToUtf16`.
class Utf16Out {
public:
    Utf16Out(char16_t* dst, int size) : dst_(dst), size_(size) {}

    /// Writes one code point; false when the conversion must stop.
    bool put(uint32_t cp)
    {
        if (!dst_) {
            count_ += cp >= 0x10000 ? 2 : 1;
            return true;
        }
        if (count_ >= size_) return false;  // full: stop without a terminator
        if (cp < 0x10000) {
            dst_[count_++] = static_cast<char16_t>(cp);
            return true;
        }
        if (size_ - count_ < 3) {  // a pair needs room for a terminator too
            dst_[count_] = 0;
            return false;
        }
        dst_[count_++] = static_cast<char16_t>((cp >> 10) + 0xD7C0);
        dst_[count_++] = static_cast<char16_t>((cp & 0x3FF) + 0xDC00);
        return true;
    }
    bool putEscaped(unsigned char b) { return put(kEscapeBase + b); }
    int finish()
    {
        if (dst_ && count_ < size_) dst_[count_] = 0;
        return count_;
    }

private:
    char16_t* dst_;
    int size_;
    int count_ = 0;
};

/// Writes UTF-8 bytes under the output limits of `utf16ToUtf8`.
class Utf8Out {
public:
    Utf8Out(char* dst, int size) : dst_(dst), size_(size) {}

    bool put(uint32_t cp)
    {
        unsigned char seq[4];
        int n;
        if (cp >= kEscapeBase && cp <= kEscapeLast) {
            seq[0] = static_cast<unsigned char>(cp & 0xFF);
            n = 1;
        } else if (cp < 0x80) {
            seq[0] = static_cast<unsigned char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            seq[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            seq[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            seq[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            seq[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            seq[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            seq[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            seq[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            seq[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            seq[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        if (!dst_) {
            count_ += n;
            return true;
        }
        if (count_ >= size_) return false;
        if (size_ - count_ < n) {
            dst_[count_] = 0;
            return false;
        }
        for (int i = 0; i < n; ++i) dst_[count_++] = static_cast<char>(seq[i]);
        return true;
    }
    int finish()
    {
        if (dst_ && count_ < size_) dst_[count_] = 0;
        return count_;
    }

private:
    char* dst_;
    int size_;
    int count_ = 0;
};

} // namespace

int utf8ToUtf16(const char* src, char16_t* dst, int dstSize)
{
    Utf16Out out(dst, dstSize);
    if (!src) return out.finish();
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    while (*p) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (!out.put(lead)) return out.finish();
            ++p;
            continue;
        }
        const int k = leadingOnes(lead);
        if (k == 1) {  // a stray continuation byte
            if (!out.putEscaped(lead)) return out.finish();
            ++p;
            continue;
        }
        uint64_t value = lead & (0x3F >> (k - 1));
        int read = 1;
        while (read < k && isContinuation(p[read])) {
            value = (value << 6) | (p[read] & 0x3F);
            ++read;
        }
        const bool complete = read == k;
        const bool valid = complete && value > kOverlongLimit[k - 2] &&
                           !(value >= kEscapeBase && value <= kEscapeLast) &&
                           value <= kMaxCodePoint;
        if (valid) {
            if (!out.put(static_cast<uint32_t>(value))) return out.finish();
        } else {
            // Every byte read is escaped; a byte that broke the sequence is
            // not consumed and starts the next character.
            for (int i = 0; i < read; ++i) {
                if (!out.putEscaped(p[i])) return out.finish();
            }
        }
        p += read;
    }
    return out.finish();
}

int utf16ToUtf8(const char16_t* src, char* dst, int dstSize)
{
    Utf8Out out(dst, dstSize);
    if (!src) return out.finish();
    for (const char16_t* p = src; *p; ++p) {
        uint32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = (cp << 10) + p[1] - 0x35FDC00u;
            ++p;
        }
        if (!out.put(cp)) return out.finish();
    }
    return out.finish();
}

} // namespace KUtils
