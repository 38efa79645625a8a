// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/HandStreams.h
/// @brief Coded symbol blocks and coded zones written field by field, for
///        tests that need exact control over every bit.
#pragma once

#include "tests/support/StreamWriter.h"

#include <cstdint>
#include <vector>

namespace trxtest {

/// Packs bit fields least significant bit first, bytes in order.
class BitPacker {
public:
    /// Appends the n low bits of value (n up to 64).
    void put(uint64_t value, int n)
    {
        for (int k = 0; k < n; ++k, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> k) & 1u) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int64_t bits_ = 0;
};

/// One table entry of a tree-form block: the flag bit is 1 when weight is
/// given (>= 0), 0 (repeat the previous weight) when it is -1.
struct TableEntry {
    int64_t weight;
    uint32_t value;
};

/// The header and table of a tree-form block; codes are put after it.
inline BitPacker treeHeader(int32_t base, int weightBits, int valueBits,
                            const std::vector<TableEntry>& table)
{
    BitPacker p;
    p.put(0, 8);
    p.put(table.size(), 32);
    p.put(static_cast<uint32_t>(base), 32);
    p.put(static_cast<uint64_t>(weightBits), 6);
    p.put(static_cast<uint64_t>(valueBits), 6);
    for (const TableEntry& e : table) {
        p.put(e.weight >= 0 ? 1 : 0, 1);
        if (e.weight >= 0) p.put(static_cast<uint64_t>(e.weight), weightBits);
        p.put(e.value, valueBits);
    }
    return p;
}

/// A complete fixed-width block.
inline Bytes fixedBlock(int width, int32_t base, const std::vector<int64_t>& values)
{
    BitPacker p;
    p.put(static_cast<uint64_t>(width), 8);
    p.put(static_cast<uint32_t>(base), 32);
    for (int64_t v : values) p.put(static_cast<uint64_t>(v - base), width);
    return p.bytes();
}

/// A coded zone of a sequence (method 2), its magic included.
inline Bytes codedZone(int32_t count, float scale, float offset, int32_t shift, uint8_t passes,
                       const Bytes& block)
{
    return ByteWriter().u16(kZoneMagic).u8(2).i32(count).f32(scale).f32(offset).i32(shift)
        .u8(passes).bytes(block).data();
}

/// A coded zone of a d0 x d1 x d2 block (method 2), its magic included.
inline Bytes codedBlockZone(int32_t d0, int32_t d1, int32_t d2, float scale, float offset,
                            int32_t shift, uint8_t passes, const Bytes& block)
{
    return ByteWriter().u16(kZoneMagic).u8(2).i32(d0).i32(d1).i32(d2).f32(scale).f32(offset)
        .i32(shift).u8(passes).bytes(block).data();
}

} // namespace trxtest
