// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/StreamWriter.h
/// @brief Writers of compressed float streams for tests, benchmarks, fuzzer
///        seeds and sample caches: encoder zones, multi-zone streams,
///        three-dimensional blocks and hand-made byte sequences.
///
/// Layout written (little-endian): a single-zone stream is one zone, i.e. the
/// magic 0xFC01 and a zone body; a multi-zone stream is the magic 0xFC02, a
/// u16 zone count N, int32 A[N] (first output float of each zone), int32 B[N]
/// (byte offset of each zone counted from the first byte after B) and the
/// zones, each beginning with its own 0xFC01.
#pragma once

#include "cache/SGCompressor.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trxtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kZoneMagic = TRXUtils::kZoneStreamMagic;
constexpr uint16_t kMultiZoneMagic = TRXUtils::kMultiZoneStreamMagic;

/// Encoder parameters of a zone, as `SGCompressor<N>::Zone` takes them.
struct ZoneParams {
    int bits = 16;              ///< 1..19: 2^bits steps over the range; >= 20: raw
    float step = 1.0f;          ///< quantisation step when bits is 0 or less
    int passes = 1;             ///< difference passes (0..255)
    float rangeMin = FLT_MAX;   ///< preset range; FLT_MAX / -FLT_MAX: from the data
    float rangeMax = -FLT_MAX;
};

/// Little-endian byte writer for hand-assembled streams.
class ByteWriter {
public:
    ByteWriter& u8(uint8_t v);
    ByteWriter& u16(uint16_t v);
    ByteWriter& u32(uint32_t v);
    ByteWriter& i32(int32_t v);
    ByteWriter& f32(float v);
    ByteWriter& bytes(const Bytes& b);
    ByteWriter& floats(const float* v, size_t n);

    const Bytes& data() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

/// Overwrites the little-endian field at pos (which must lie inside b).
void patchU16(Bytes& b, size_t pos, uint16_t v);
void patchI32(Bytes& b, size_t pos, int32_t v);

// --- Zones (each begins with 0xFC01) ----------------------------------------

/// One zone from `count` floats through `SGCompressor<N>::encodeZone`.
/// N = 3 gives the encoder's own zone form (one-dimensional header, each
/// difference pass three times), which `SGCompressor<3>` does not decode; use
/// `blockZone` for that decoder.
/// @return the zone's bytes, empty when the encoder failed.
template <int N>
Bytes encodeZone(const float* values, int count, const ZoneParams& params);

/// `encodeZone<1>`.
Bytes writeZone(const float* values, int count, const ZoneParams& params);

/// A raw zone (method 0): count and the floats as they are.
Bytes rawZone(const float* values, int count);

/// A constant zone (method 1).
Bytes constantZone(int count, float value);

/// A zone for `SGCompressor<3>`: the block d0 x d1 x d2 (axis 0 fastest),
/// chosen as the encoder chooses (constant, raw from bits 20 on, else coded
/// with the three-dimensional header). Forward differences run per axis so
/// that the decoder's per-axis running sums give the quantised values back.
/// @return empty when the dimensions are negative or their product does not
///         fit in 32 bits, or the symbol coder failed.
Bytes blockZone(const float* values, int d0, int d1, int d2, const ZoneParams& params);

// --- Streams -----------------------------------------------------------------

/// Multi-zone stream of the given zones; firstIndex[i] is the first output
/// float of zone i (table A). The zones are taken as they are (each should
/// begin with its own 2-byte magic).
Bytes assembleStream(const std::vector<Bytes>& zones, const std::vector<int32_t>& firstIndex,
                     uint16_t magic = kMultiZoneMagic);

/// Multi-zone stream for `SGCompressor<1>`: the floats cut into zones of
/// zoneSize (the last one shorter), each encoded with `encodeZone<1>`.
/// @return empty when a zone failed or there are more than 65535 zones.
Bytes writeStream(const float* values, int64_t count, int zoneSize, const ZoneParams& params);

/// Multi-zone stream for `SGCompressor<3>`: the block cut along axis 2 into
/// slabs of slabDepth planes (the last one thinner), each a `blockZone`.
/// @return empty when a zone failed or there are more than 65535 zones.
Bytes writeBlockStream(const float* values, int d0, int d1, int d2, int slabDepth,
                       const ZoneParams& params);

// --- Inspection and data ------------------------------------------------------

/// Offset, from the zone's magic, of the coded symbol block of a coded zone
/// (20 for one dimension, 28 for three).
size_t codedBlockOffset(int dims);

/// The mode byte of a coded zone's symbol block: 0 for the tree form, the
/// bit width for the fixed-width form; -1 when the zone is not coded.
int codedBlockMode(const Bytes& zone, int dims);

/// The zones of a stream: the stream itself when it is a single zone, else
/// the byte ranges that table B gives.
/// @return empty when the stream is too short for its tables or an offset is
///         out of order or out of range.
std::vector<Bytes> streamZones(const Bytes& stream);

/// A smooth signal (slow waves plus a ramp): with a difference pass its
/// symbols are few and skewed, so larger zones take the tree form.
std::vector<float> smoothValues(size_t count, uint32_t seed);

/// Uniform noise in [0, 1): its symbols spread over the whole range, so
/// zones without passes take the fixed-width form.
std::vector<float> noiseValues(size_t count, uint32_t seed);

} // namespace trxtest
