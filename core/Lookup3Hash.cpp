// SPDX-License-Identifier: Apache-2.0
/// @file core/Lookup3Hash.cpp
/// @brief lookup3's hashlittle, byte-wise.
#include "core/Lookup3Hash.h"

namespace KUtils {

namespace {

// Every call in this file passes k between 4 and 25, so neither shift reaches 32, where a shift of
// a 32-bit value would be undefined.
inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline uint32_t littleWord(const unsigned char* k)
{
    // Assembles the word from single bytes, so the host's byte order does not matter: bytes 01 02
    // 03 04 give 0x04030201.
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

} // namespace

uint32_t lookup3Hash(const void* bytes, size_t length, uint32_t initval)
{
    const unsigned char* k = static_cast<const unsigned char*>(bytes);
    uint32_t a = 0xDEADBEEFu + static_cast<uint32_t>(length) + initval;
    uint32_t b = a;
    uint32_t c = a;
    // The test is "more than 12", not "at least", so the final block of 1 to 12 bytes always goes
    // through the final mix below; 24 bytes make one pass here, then 12 tail bytes.
    while (length > 12) {
        a += littleWord(k);
        b += littleWord(k + 4);
        c += littleWord(k + 8);
        a -= c; a ^= rot(c, 4);  c += b;
        b -= a; b ^= rot(a, 6);  a += c;
        c -= b; c ^= rot(b, 8);  b += a;
        a -= c; a ^= rot(c, 16); c += b;
        b -= a; b ^= rot(a, 19); a += c;
        c -= b; c ^= rot(b, 4);  b += a;
        length -= 12;
        k += 12;
    }
    // Only an empty input gets here, and it returns the unmixed seed.
    if (length == 0) return c;
    // The last 1 to 12 bytes, zero-padded.
    uint32_t tail[3] = {0, 0, 0};
    // Byte i lands in word i / 4 at bit 8 * (i % 4); with 5 bytes, bytes 0 to 3 fill tail[0] and
    // byte 4 becomes the low byte of tail[1].
    for (size_t i = 0; i < length; ++i) tail[i / 4] += uint32_t(k[i]) << (8 * (i % 4));
    a += tail[0];
    b += tail[1];
    c += tail[2];
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
    return c;
}

} // namespace KUtils
