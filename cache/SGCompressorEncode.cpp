// SPDX-License-Identifier: Apache-2.0
/// @file cache/SGCompressorEncode.cpp
/// @brief The zone encoder of `SGCompressor<N>`: one zone's floats to a
///        0xFC01 zone, stored raw, as a constant or quantised and coded.
#include "cache/SGCompressor.h"

#include "cache/ZoneEncoding.h"
#include "core/Log.h"

#include <cstdint>
#include <cstring>

namespace TRXUtils {

namespace {

constexpr uint16_t kZoneMagic = kZoneStreamMagic;
constexpr uint8_t kMethodRaw = static_cast<uint8_t>(ZoneMethod::Raw);
constexpr uint8_t kMethodConstant = static_cast<uint8_t>(ZoneMethod::Constant);
constexpr uint8_t kMethodCoded = static_cast<uint8_t>(ZoneMethod::Coded);

/// Little-endian appends to a zone's output. The first append that cannot
/// grow the output stops all later ones.
class ZoneSink {
public:
    explicit ZoneSink(TrxArray<char, long long>& out) : out_(out) {}

    void bytes(const void* p, int64_t n)
    {
        if (ok_) ok_ = out_.Append(static_cast<const char*>(p), n, true);
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v)
    {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        u32(b);
    }
    bool ok() const { return ok_; }

private:
    TrxArray<char, long long>& out_;
    bool ok_ = true;
};

void writeRaw(ZoneSink& sink, const float* values, int32_t count)
{
    sink.u8(kMethodRaw);
    sink.i32(count);
    for (int32_t i = 0; i < count; ++i) sink.f32(values[i]);
}

} // namespace

template <int N>
void SGCompressor<N>::encodeZone(Zone& zone)
{
    TrxArray<char, long long>* const out = zone.output;
    if (!out) return;
    out->SetSize(0);
    ZoneSink sink(*out);
    sink.u16(kZoneMagic);

    const int32_t count = zone.count;
    float lo = 0.0f;
    float hi = 0.0f;
    scanZoneRange(zone.values, count, lo, hi);

    if (isConstantZone(lo, hi)) {
        // Also every zone holding an infinity or a NaN: the scan gave 0, 0.
        sink.u8(kMethodConstant);
        sink.i32(count);
        sink.f32(lo);
    } else if (zone.bits >= kRawZoneBits) {
        writeRaw(sink, zone.values, count);
    } else {
        if (zone.rangeMin == FLT_MAX || zone.rangeMax == -FLT_MAX) {
            zone.rangeMin = lo;
            zone.rangeMax = hi;
        }
        if (!zone.ints.SetSize(count, nullptr, true)) {
            KUtils::logPrintf("Can't allocate %d MB for compression", count / 1048576);
            return;  // the output holds only the magic
        }
        int* const q = zone.ints.data;
        const float g = quantisationScale(zone.bits, zone.step, zone.rangeMin, zone.rangeMax);
        // The decoder undoes as many passes as the header's byte says.
        const uint8_t passes = static_cast<uint8_t>(zone.passes);
        // Each pass runs once over the sequence, three times for N = 3.
        constexpr int kRepeats = N == 3 ? 3 : 1;
        int shift = 0;
        bool coded = quantiseValues(zone.values, count, zone.rangeMin, g, q);
        for (int k = 0; coded && k < passes; ++k) {
            for (int r = 0; r < kRepeats; ++r) differenceLine(q, count, 1, k + 1);
        }
        coded = coded && shiftToZero(q, count, shift);

        if (!coded) {
            // Values the integers cannot hold (far outside a preset range, a
            // zero step): stored losslessly instead.
            writeRaw(sink, zone.values, count);
        } else {
            sink.u8(kMethodCoded);
            sink.i32(count);
            sink.f32(g);
            sink.f32(zone.rangeMin);
            sink.i32(shift);
            sink.u8(passes);
            const int64_t symbols = markRuns(q, count);
            if (sink.ok()) {
                SymbolCoder coder;
                if (Encode(coder, q, static_cast<uint64_t>(symbols), out) == 0) {
                    out->SetSize(0);
                    return;
                }
            }
        }
    }
    // A zone that could not be written whole is no zone at all.
    if (!sink.ok()) out->SetSize(0);
}

template void SGCompressor<1>::encodeZone(Zone& zone);
template void SGCompressor<3>::encodeZone(Zone& zone);

} // namespace TRXUtils
