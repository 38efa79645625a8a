// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ReferenceDecoder.h
/// @brief A plain decoder of compressed float streams, the yardstick for the
///        library's fast one.
///
/// Everything is done the simple way: one bit at a time from a bounded byte
/// block, a code tree built by plain recursion and walked bit by bit, runs
/// expanded one integer at a time, each difference pass undone in its own
/// sweep, floats converted in a separate loop. It applies the same checks as
/// the library (every read inside its block, counts against capacities, a
/// block that runs out of bits fails), so on any input, damaged or not, both
/// must give the same result and the same output bytes. Memory sources only.
#pragma once

#include <cstdint>
#include <vector>

namespace trxtest {

/// Bit reader over a block of bytes: least significant bit first, bytes in
/// order; past the end it reads zero bits and records the overrun.
class ReferenceBitReader {
public:
    ReferenceBitReader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}

    /// n bits (0..64), the k-th read at bit k; bits from 32 on are dropped.
    uint32_t read(int n);
    /// One bit.
    unsigned bit();
    /// Bits not yet read.
    int64_t bitsLeft() const { return 8 * size_ - position_; }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;  // in bits
    bool overrun_ = false;
};

/// A coded symbol block's header, table and code tree.
class ReferenceSymbolBlock {
public:
    /// Reads the header and table from the reader; maxSymbols as for the
    /// library's InitDecoder.
    /// @return false where the library's InitDecoder fails.
    bool init(ReferenceBitReader& reader, int64_t maxSymbols = INT64_MAX);
    /// One symbol with base added.
    int32_t symbol(ReferenceBitReader& reader) const;
    /// The library's DecodeAndExpand, one integer at a time.
    bool expand(ReferenceBitReader& reader, int* ints, int count, int shift) const;

    int32_t mode = 0;
    int32_t base = 0;

private:
    struct Node {
        int32_t value = 0;
        int32_t child[2] = {-1, -1};  // -1: leaf
    };
    struct Entry {
        int32_t symbol;
        uint32_t weight;
    };
    bool build(int first, int n, int node, uint64_t total);

    std::vector<Entry> entries_;
    std::vector<Node> nodes_;
};

/// Decodes one coded symbol block of `size` bytes (the library's InitDecoder
/// followed by DecodeAndExpand).
bool referenceDecodeBlock(const uint8_t* block, int64_t size, int* ints, int count, int shift);

/// Decodes one zone body of `size` bytes into out (room for `capacity`
/// floats) as `SGCompressor<dims>::decodeZone` does; dims is 1 or 3.
/// @param count receives the count the zone's header gave (0 when none).
/// @return 1 or 0 as the library.
int referenceDecodeZone(int dims, const uint8_t* zone, int64_t size, float* out,
                        int64_t capacity, int32_t* count);

/// Decodes a whole stream as `SGCompressor<dims>::decompress` does from
/// memory. @return 1 or 0 as the library.
int referenceDecompress(int dims, const uint8_t* stream, int64_t size, float* out,
                        int64_t outCount);

} // namespace trxtest
