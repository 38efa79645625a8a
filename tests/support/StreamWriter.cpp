// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/StreamWriter.cpp
/// @brief Writers of compressed float streams for tests and tools.
#include "tests/support/StreamWriter.h"

#include "cache/SGCompressor.h"
#include "cache/SymbolCoder.h"
#include "cache/ZoneEncoding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace trxtest {

using TRXUtils::TrxArray;

ByteWriter& ByteWriter::u8(uint8_t v)
{
    bytes_.push_back(v);
    return *this;
}

// Writes the low byte first, so kZoneMagic 0xFC01 lands in the stream as 0x01 then 0xFC, the order
// that the readers in streamZones and patchU16 assume.
ByteWriter& ByteWriter::u16(uint16_t v)
{
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

// Shifts by 0, 8, 16 and 24 bits so that the least significant byte comes first, matching u16.
ByteWriter& ByteWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }

// memcpy copies the float's bit pattern into the integer without any numeric conversion, so NaNs,
// infinities and negative zero reach the stream unchanged.
ByteWriter& ByteWriter::f32(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return u32(b);
}

ByteWriter& ByteWriter::bytes(const Bytes& b)
{
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

ByteWriter& ByteWriter::floats(const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i) f32(v[i]);
    return *this;
}

// at() throws std::out_of_range when pos + 1 lies past the end, rather than writing outside the
// buffer.
void patchU16(Bytes& b, size_t pos, uint16_t v)
{
    b.at(pos) = static_cast<uint8_t>(v);
    b.at(pos + 1) = static_cast<uint8_t>(v >> 8);
}

void patchI32(Bytes& b, size_t pos, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) b.at(pos + i) = static_cast<uint8_t>(u >> (8 * i));
}

// The zone holds a pointer to the local output array, so output must outlive codec.encodeZone; the
// bytes are copied out before both go out of scope.
template <int N>
Bytes encodeZone(const float* values, int count, const ZoneParams& params)
{
    TRXUtils::SGCompressor<N> codec;
    TrxArray<char, long long> output;
    typename TRXUtils::SGCompressor<N>::Zone zone;
    zone.output = &output;
    zone.values = const_cast<float*>(values);  // the encoder only reads them
    zone.count = count;
    zone.bits = params.bits;
    zone.step = params.step;
    zone.passes = params.passes;
    zone.rangeMin = params.rangeMin;
    zone.rangeMax = params.rangeMax;
    codec.encodeZone(zone);
    // Fewer than magic and method byte: the encoder failed.
    if (output.count < 3) return {};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(output.data);
    return Bytes(p, p + output.count);
}

template Bytes encodeZone<1>(const float*, int, const ZoneParams&);
template Bytes encodeZone<3>(const float*, int, const ZoneParams&);

Bytes writeZone(const float* values, int count, const ZoneParams& params)
{
    return encodeZone<1>(values, count, params);
}

// Method byte 0, then the count, then count floats; a negative count still writes its header but
// no floats.
Bytes rawZone(const float* values, int count)
{
    ByteWriter w;
    w.u16(kZoneMagic).u8(0).i32(count).floats(values, count > 0 ? static_cast<size_t>(count) : 0);
    return w.data();
}

// Method byte 1, then the count, then the single value that every element takes.
Bytes constantZone(int count, float value)
{
    ByteWriter w;
    w.u16(kZoneMagic).u8(1).i32(count).f32(value);
    return w.data();
}

namespace {

// One forward-difference pass of order p over the block, the exact inverse
// of the decoder's pass p (running sums along axes 0, 1, 2 in that order):
// so the axes are taken here in the reverse order, 2, 1, 0.
void differenceBlock(int* q, int64_t d0, int64_t d1, int64_t d2, int p)
{
    const int64_t dims[3] = {d0, d1, d2};
    const int64_t strides[3] = {1, d0, d0 * d1};
    for (int axis = 2; axis >= 0; --axis) {
        const int64_t len = dims[axis];
        const int64_t stride = strides[axis];
        // Lines along `axis`: every combination of the other two coordinates.
        const int a = axis == 0 ? 1 : 0;
        const int b = axis == 2 ? 1 : 2;
        for (int64_t j = 0; j < dims[b]; ++j) {
            for (int64_t i = 0; i < dims[a]; ++i) {
                TRXUtils::differenceLine(q + i * strides[a] + j * strides[b], len, stride, p);
            }
        }
    }
}

} // namespace

// The choice follows a fixed order: a constant zone wins even when bits is 20 or more, and bits 20
// or more give raw before any quantisation is tried.
Bytes blockZone(const float* values, int d0, int d1, int d2, const ZoneParams& params)
{
    if (d0 < 0 || d1 < 0 || d2 < 0) return {};
    const int64_t count64 = static_cast<int64_t>(d0) * d1 * d2;
    // The product is formed in 64 bits before narrowing, so 2000 x 2000 x 1000 (4e9) returns empty
    // instead of wrapping.
    if (count64 > std::numeric_limits<int32_t>::max()) return {};
    const int count = static_cast<int>(count64);

    float lo = 0.0f;
    float hi = 0.0f;
    TRXUtils::scanZoneRange(values, count, lo, hi);
    if (TRXUtils::isConstantZone(lo, hi)) return constantZone(count, lo);
    if (params.bits >= TRXUtils::kRawZoneBits) return rawZone(values, count);

    float rangeMin = params.rangeMin;
    float rangeMax = params.rangeMax;
    // Either sentinel alone is enough to take the range from the data, so a half-preset range is
    // ignored.
    if (rangeMin == FLT_MAX || rangeMax == -FLT_MAX) {
        rangeMin = lo;
        rangeMax = hi;
    }
    const float g = TRXUtils::quantisationScale(params.bits, params.step, rangeMin, rangeMax);
    std::vector<int> q(static_cast<size_t>(count));
    // Quantisation, the shift to zero and symbol coding can each fail; the first two fall back to
    // a raw zone, while a coder failure returns empty.
    if (!TRXUtils::quantiseValues(values, count, rangeMin, g, q.data())) {
        return rawZone(values, count);
    }
    const uint8_t passes = static_cast<uint8_t>(params.passes);
    // Passes run in ascending order 1..passes, and each one walks the axes 2, 1, 0. passes is
    // narrowed to 8 bits, so the header byte and the loop agree.
    for (int p = 1; p <= passes; ++p) differenceBlock(q.data(), d0, d1, d2, p);
    int shift = 0;
    if (!TRXUtils::shiftToZero(q.data(), count, shift)) return rawZone(values, count);
    const int64_t symbols = TRXUtils::markRuns(q.data(), count);

    ByteWriter w;
    // The header is 28 bytes: 2 for the magic, 1 for method 2, 12 for the three dimensions, then 4
    // each for the scale, range minimum and shift, and 1 for passes. That is codedBlockOffset(3),
    // where the symbol block begins.
    w.u16(kZoneMagic).u8(2).i32(d0).i32(d1).i32(d2).f32(g).f32(rangeMin).i32(shift).u8(passes);
    TrxArray<char, long long> block;
    TRXUtils::SymbolCoder coder;
    if (TRXUtils::Encode(coder, q.data(), static_cast<uint64_t>(symbols), &block) == 0) return {};
    Bytes zone = w.data();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.data);
    zone.insert(zone.end(), p, p + block.count);
    return zone;
}

// Layout: magic, zone count, table A (first output float; 0 where firstIndex is short), table B
// (byte offsets counted from the first zone), then the zones back to back.
Bytes assembleStream(const std::vector<Bytes>& zones, const std::vector<int32_t>& firstIndex,
                     uint16_t magic)
{
    ByteWriter w;
    w.u16(magic).u16(static_cast<uint16_t>(zones.size()));
    for (size_t i = 0; i < zones.size(); ++i) w.i32(i < firstIndex.size() ? firstIndex[i] : 0);
    int64_t offset = 0;
    for (const Bytes& z : zones) {
        w.i32(static_cast<int32_t>(offset));
        offset += static_cast<int64_t>(z.size());
    }
    for (const Bytes& z : zones) w.bytes(z);
    return w.data();
}

// The loop condition still emits one zone when count is 0. With count 10 and zoneSize 4, zones
// start at 0, 4 and 8 and hold 4, 4 and 2 floats.
Bytes writeStream(const float* values, int64_t count, int zoneSize, const ZoneParams& params)
{
    if (zoneSize <= 0 || count < 0) return {};
    std::vector<Bytes> zones;
    std::vector<int32_t> first;
    for (int64_t at = 0; at < count || (count == 0 && zones.empty()); at += zoneSize) {
        // 65535 is the largest count that the u16 count field can hold.
        if (zones.size() == 65535) return {};
        const int n = static_cast<int>(std::min<int64_t>(zoneSize, count - at));
        zones.push_back(encodeZone<1>(values + at, n, params));
        if (zones.back().empty()) return {};
        first.push_back(static_cast<int32_t>(at));
    }
    return assembleStream(zones, first);
}

Bytes writeBlockStream(const float* values, int d0, int d1, int d2, int slabDepth,
                       const ZoneParams& params)
{
    if (slabDepth <= 0 || d0 < 0 || d1 < 0 || d2 < 0) return {};
    const int64_t plane = static_cast<int64_t>(d0) * d1;
    std::vector<Bytes> zones;
    std::vector<int32_t> first;
    // With d2 = 5 and slabDepth 2, the slabs are 2, 2 and 1 planes deep, starting at planes 0, 2
    // and 4. d2 = 0 still gives one empty slab.
    for (int z = 0; z < d2 || (d2 == 0 && zones.empty()); z += slabDepth) {
        if (zones.size() == 65535) return {};
        const int depth = std::min(slabDepth, d2 - z);
        const int64_t at = plane * z;
        // Table A stores each slab's first float index as int32, so a slab that starts beyond that
        // range fails the whole stream.
        if (at > std::numeric_limits<int32_t>::max()) return {};
        zones.push_back(blockZone(values + at, d0, d1, depth, params));
        if (zones.back().empty()) return {};
        first.push_back(static_cast<int32_t>(at));
    }
    return assembleStream(zones, first);
}

size_t codedBlockOffset(int dims)
{
    // magic, method, count or three dimensions, scale, offset, shift, passes
    return 2 + 1 + (dims == 3 ? 12 : 4) + 4 + 4 + 4 + 1;
}

// Byte 2 is the method byte; only method 2 (coded) has a symbol block, and the zone must be long
// enough to hold its first byte.
int codedBlockMode(const Bytes& zone, int dims)
{
    const size_t at = codedBlockOffset(dims);
    if (zone.size() <= at || zone[2] != 2) return -1;
    return zone[at];
}

// A stream that opens with the single-zone magic is returned whole. Otherwise, with n = 2, the
// tables fill bytes 4..19 and the zones start at byte 20.
std::vector<Bytes> streamZones(const Bytes& stream)
{
    auto u16At = [&](size_t at) { return static_cast<uint16_t>(stream[at] | stream[at + 1] << 8); };
    auto i32At = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(stream[at + i]) << (8 * i);
        return static_cast<int32_t>(v);
    };
    if (stream.size() < 2) return {};
    if (u16At(0) == kZoneMagic) return {stream};
    if (stream.size() < 4) return {};
    const size_t n = u16At(2);
    const size_t zonesStart = 4 + 8 * n;
    if (stream.size() < zonesStart) return {};
    const size_t rest = stream.size() - zonesStart;
    std::vector<Bytes> zones;
    for (size_t i = 0; i < n; ++i) {
        const int64_t from = i32At(4 + 4 * n + 4 * i);
        // The last zone runs to the end of the stream. Offsets must not decrease, and none may
        // exceed the zone area.
        const int64_t to = i + 1 < n ? i32At(4 + 4 * n + 4 * (i + 1)) : static_cast<int64_t>(rest);
        if (from < 0 || to < from || static_cast<size_t>(to) > rest) return {};
        zones.emplace_back(stream.begin() + static_cast<long>(zonesStart + from),
                           stream.begin() + static_cast<long>(zonesStart + to));
    }
    return zones;
}

// The two random phases make the signal differ per seed. sin(x * 0.01) repeats about every 628
// samples, slowly enough that neighbouring values differ by little.
std::vector<float> smoothValues(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    const float a = phase(rng);
    const float b = phase(rng);
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i);
        v[i] = std::sin(x * 0.01f + a) + 0.5f * std::cos(x * 0.003f + b) + x * 1e-4f;
    }
    return v;
}

std::vector<float> noiseValues(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v) x = u(rng);
    return v;
}

} // namespace trxtest
