// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/FuzzInput.h
/// @brief The input layout of the decoder fuzz target, shared with the seed
///        generator: a 3-byte prefix, then the stream.
///
/// Byte 0, bit 0: 0 decodes with `SGCompressor<1>`, 1 with `SGCompressor<3>`.
/// Bytes 1-2: u16 output capacity in floats, taken modulo kMaxOutCount + 1 so
/// that one input never needs more than 64 KB of output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trxfuzz {

constexpr size_t kPrefixBytes = 3;
constexpr int64_t kMaxOutCount = 16384;

struct FuzzInput {
    int dims;
    int64_t outCount;
    const uint8_t* stream;
    size_t size;
};

/// Splits a fuzz input; false when it is shorter than the prefix.
inline bool splitInput(const uint8_t* data, size_t size, FuzzInput& in)
{
    if (size < kPrefixBytes) return false;
    in.dims = (data[0] & 1) ? 3 : 1;
    in.outCount = static_cast<int64_t>(data[1] | data[2] << 8) % (kMaxOutCount + 1);
    in.stream = data + kPrefixBytes;
    in.size = size - kPrefixBytes;
    return true;
}

} // namespace trxfuzz
