// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/BitReader.h
/// @brief The bounded bit reader of the symbol decoder (internal).
///
/// Bits live in a 64-bit buffer, next bit at bit 0, `readCount` of them valid.
/// The buffer is refilled from the current byte window [cursor, end); a file
/// source refills the window from the file, never past the block's length.
///
/// Entry assumptions of the fast refill: at least 8 bytes are left in the
/// window. It then loads 8 bytes at once and keeps the bytes it did not count
/// as bits above `readCount`; those bits equal the stream's next bits, so a
/// later refill ORs identical values over them. Near the end of the window the
/// careful refill adds single bytes, so no byte beyond the block is loaded and
/// the bits above the block's last byte stay 0.
#pragma once

#include "cache/SymbolCoder.h"

#include <cassert>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the fast refill loads little-endian words directly");

namespace TRXUtils {
namespace detail {

/// Fetches the next piece of a file block into the coder's window.
/// @return false when the block has no byte left (or the file came short).
bool fetchFileWindow(SymbolCoder& c);

/// Refills up to 57 bits or to the end of the block (careful path).
void refillCareful(SymbolCoder& c);

/// Loads 8 bytes: afterwards at least 56 bits are valid.
inline void refillFast(SymbolCoder& c)
{
    assert(c.end - c.cursor >= 8 && c.readCount < 64);
    uint64_t word;
    std::memcpy(&word, c.cursor, sizeof word);  // little-endian host
    c.readBuffer |= word << c.readCount;
    c.cursor += (63 - c.readCount) >> 3;
    c.readCount |= 56;
}

/// Refills by the fast path when the window allows it.
inline void refill(SymbolCoder& c)
{
    if (c.end - c.cursor >= 8) {
        refillFast(c);
    } else {
        refillCareful(c);
    }
}

/// Drops n valid bits (n <= readCount, n < 64).
inline void consume(SymbolCoder& c, int n)
{
    assert(n >= 0 && n <= c.readCount && n < 64);
    c.readBuffer >>= n;
    c.readCount -= n;
}

/// Drops n bits, refilling as needed; bits past the block read as 0 and mark
/// the coder as overrun.
inline void take(SymbolCoder& c, int n)
{
    if (n > c.readCount) {
        refillCareful(c);
        if (n > c.readCount) {
            c.overrun = true;
            c.readBuffer = 0;
            c.readCount = 0;
            return;
        }
    }
    consume(c, n);
}

/// The next single bit (0 past the end of the block, marking overrun).
inline unsigned takeBit(SymbolCoder& c)
{
    if (c.readCount == 0) {
        refill(c);
        if (c.readCount == 0) {
            c.overrun = true;
            return 0;
        }
    }
    const unsigned bit = static_cast<unsigned>(c.readBuffer & 1u);
    consume(c, 1);
    return bit;
}

/// Bits left in the block, counting those already buffered.
inline int64_t bitsLeft(const SymbolCoder& c)
{
    return c.readCount + 8 * ((c.end - c.cursor) + c.fileLeft);
}

} // namespace detail
} // namespace TRXUtils
