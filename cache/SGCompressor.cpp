// SPDX-License-Identifier: Apache-2.0
/// @file cache/SGCompressor.cpp
/// @brief Decoding of compressed float streams: stream tables, zones and the
///        parallel jobs.

#include "cache/SGCompressor.h"

#include "cache/detail/ZoneUndo.h"
#include "core/Alloc.h"
#include "core/Log.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace TRXUtils {
namespace {

/// A thread of a multi-zone stream's pass decodes at least this many coded
/// floats; a stream too small for two such threads decodes on the calling
/// thread. A pass on idle pool threads costs 30-150 us of hand-over and
/// wake-ups, more the more threads and the busier the machine, and coded
/// floats decode at 2-10 ns each. Measured with bench/PoolDecodeBench.cpp
/// (coded at 16 bits, zones of 1K to 8K floats, 8 jobs): two threads break
/// even at about 16K-32K floats, and 64K floats (16 zones of 4K) decode
/// faster on 4 threads than on 8 when the machine is busy.
constexpr int64_t kCodedFloatsPerThread = 16384;

template <class T>
T readLE(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);  // the stream is little-endian, as is the host
    return value;
}

// count > capacity, compared as unsigned so that a negative count fails too.
bool exceeds(int32_t count, int64_t capacity)
{
    return static_cast<uint64_t>(static_cast<int64_t>(count)) > static_cast<uint64_t>(capacity);
}

// A coded zone's work array could not be sized for its count.
int workSizingFailed(int32_t count)
{
    KUtils::logPrintf("Can't allocate %d MB for decompression", count / 1048576);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Zone.

template <int N>
SGCompressor<N>::Zone::Zone(const Zone& other)
    : output(other.output),
      ints(other.ints),
      cursor(other.cursor),
      fd(other.fd),
      fileOffset(other.fileOffset),
      values(other.values),
      count(other.count),
      rangeMin(other.rangeMin),
      rangeMax(other.rangeMax),
      bits(other.bits),
      step(other.step),
      passes(other.passes),
      consumed(other.consumed),
      size(other.size),
      capacity(other.capacity)
{
}

template <int N>
typename SGCompressor<N>::Zone& SGCompressor<N>::Zone::operator=(const Zone& other)
{
    if (this == &other) return *this;
    output = other.output;
    ints = other.ints;
    cursor = other.cursor;
    fd = other.fd;
    fileOffset = other.fileOffset;
    values = other.values;
    count = other.count;
    rangeMin = other.rangeMin;
    rangeMax = other.rangeMax;
    bits = other.bits;
    step = other.step;
    passes = other.passes;
    consumed = other.consumed;
    size = other.size;
    capacity = other.capacity;
    return *this;
}

template <int N>
bool SGCompressor<N>::Zone::readBytes(void* dst, int64_t n)
{
    if (n < 0 || n > size - consumed) return false;
    if (fd >= 0) {
        if (!platform::preadAll(fd, dst, n, fileOffset)) return false;
        fileOffset += n;
    } else if (n > 0) {
        std::memcpy(dst, cursor, static_cast<size_t>(n));
        cursor += n;
    }
    consumed += n;
    return true;
}

// ---------------------------------------------------------------------------
// Object.

template <int N>
SGCompressor<N>::SGCompressor(int threads_, KUtils::NumaTopology* numa_,
                              TrxArray<char, int>* nodeEnabled_)
    : TrxParallel(nullptr, JobThreads::PerPass), threads(threads_), numa(numa_),
      nodeEnabled(nodeEnabled_)
{
}

template <int N>
SGCompressor<N>::~SGCompressor()
{
    workInts.FreeMemory();
    zoneOutputs.FreeMemory();
    zones.FreeMemory();
}

template <int N>
const char* SGCompressor<N>::name()
{
    return "SGCompressor";
}

template <int N>
void SGCompressor<N>::processJob(Job* job)
{
    const int total = zones.count;  // read once: the zones do not change during a pass
    if (job->mode == 0) {
        const int stride = jobCount > 0 ? jobCount : 1;
        for (int z = job->index; z < total; z += stride) encodeZone(zones[z]);
    } else if (job->mode == 1) {
        const int64_t end = std::min<int64_t>(job->rangeEnd, total);
        if (job->rangeStart >= end) return;
        // A zone left undecoded keeps its result 0 and fails the stream.
        const int work = holdWork();
        if (work < 0) return;
        for (int64_t z = job->rangeStart; z < end; ++z) zoneResults[z] = decodeZone(zones[z], work);
        workHeld_[work].store(false, std::memory_order_release);
    }
}

template <int N>
int SGCompressor<N>::holdWork()
{
    for (int w = 0; w < workInts.count; ++w) {
        std::atomic<bool>& held = workHeld_[w];
        if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) {
            return w;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Stream.

template <int N>
bool SGCompressor<N>::readStream(void* dst, int64_t n, int64_t size)
{
    if (n > size - consumed) return false;
    if (fd >= 0) {
        // The stream starts at the file's first byte.
        if (!platform::preadAll(fd, dst, n, consumed)) return false;
    } else {
        std::memcpy(dst, cursor, static_cast<size_t>(n));
        cursor += n;
    }
    consumed += n;
    return true;
}

template <int N>
bool SGCompressor<N>::prepareWork(int arrays)
{
    // A work array is sized by the coded zones it decodes, at most to the
    // largest of them: nothing is reserved ahead of the stream's own needs.
    if (!workInts.SetSize(arrays, nullptr, true)) return false;
    workHeld_.reset(new (std::nothrow) std::atomic<bool>[static_cast<size_t>(arrays)]());
    return workHeld_ != nullptr;
}

template <int N>
int SGCompressor<N>::storageRefused()
{
    storageRefused_.store(true, std::memory_order_relaxed);
    return 0;
}

template <int N>
bool SGCompressor<N>::ranOutOfMemory() const
{
    // Written by the pass's threads before the pass returned to the caller.
    return storageRefused_.load(std::memory_order_relaxed);
}

template <int N>
void SGCompressor<N>::releaseStream()
{
    workInts.FreeMemory();
    workHeld_.reset();
    zoneResults.FreeMemory();
    zones.FreeMemory();
}

template <int N>
int64_t SGCompressor<N>::decodeOverheadBytes(const void* source, int64_t size)
{
    int64_t bytes = sizeof(SGCompressor<N>);
    if (!source || size < 4) return bytes;
    const auto* p = static_cast<const uint8_t*>(source);
    const uint16_t magic = readLE<uint16_t>(p);
    if (magic != kMultiZoneStreamMagic && magic != kMultiZoneStreamMagicAlt) return bytes;
    // The two tables, a zone record and a result per zone; the work-array
    // slots and their flags follow the threads, not the stream.
    const int64_t zoneCount = readLE<uint16_t>(p + 2);
    bytes += zoneCount * static_cast<int64_t>(2 * sizeof(int32_t) + sizeof(Zone) + sizeof(int));
    return bytes;
}

template <int N>
int SGCompressor<N>::decompress(const void* source, int64_t size, float* out, int64_t outCount,
                                bool fromFile, int64_t* written)
{
    // What the stream sized goes with the decode, on every path: a decoder
    // kept between decodes holds nothing that a stream asked for.
    struct ReleaseStream {
        SGCompressor& decoder;
        ~ReleaseStream() { decoder.releaseStream(); }
    } release{*this};
    // A frame keeps its decoder for its life, and its host may destroy the
    // manager once no decode of its own runs.
    const ManagerLease lease(*this);
    storageRefused_.store(false, std::memory_order_relaxed);
    int64_t floats = 0;
    const int result = decompressStream(source, size, out, outCount, fromFile, floats);
    if (written) *written = result == 1 ? floats : 0;
    return result;
}

template <int N>
int SGCompressor<N>::decompressStream(const void* source, int64_t size, float* out,
                                      int64_t outCount, bool fromFile, int64_t& written)
{
    consumed = 0;
    if (!source || size < 0 || outCount < 0) return 0;
    // Work array 0 serves the calling thread; a stream of several zones
    // sets up the jobs and their arrays once its tables are read.
    if (!prepareWork(1)) return storageRefused();

    cursor = nullptr;
    fd = -1;
    // One descriptor for the whole stream, closed on every path.
    struct StreamFile {
        int& fd;
        ~StreamFile()
        {
            platform::closeFile(fd);
            fd = -1;
        }
    } closeStream{fd};
    if (fromFile) {
        fd = platform::openForReading(static_cast<const char*>(source));
        if (fd < 0) return 0;
    } else {
        cursor = static_cast<const uint8_t*>(source);
    }

    uint8_t magicBytes[2];
    if (!readStream(magicBytes, 2, size)) return 0;
    const uint16_t magic = readLE<uint16_t>(magicBytes);
    if (magic == kZoneStreamMagic) {
        Zone zone;
        zone.cursor = cursor;
        zone.fd = fd;
        zone.fileOffset = consumed;
        zone.values = out;
        zone.size = size - consumed;
        zone.capacity = outCount;
        const int result = decodeZone(zone, 0);
        written = zone.count;
        return result;
    }
    if (magic != kMultiZoneStreamMagic && magic != kMultiZoneStreamMagicAlt) return 0;
    return decompressMulti(size, out, outCount, written);
}

template <int N>
int SGCompressor<N>::decompressMulti(int64_t size, float* out, int64_t outCount, int64_t& written)
{
    uint8_t countBytes[2];
    if (!readStream(countBytes, 2, size)) return 0;
    const int n = readLE<uint16_t>(countBytes);
    if (n == 0) return 0;  // a stream without zones produces nothing

    TrxArray<int32_t, int> tables;
    if (!tables.SetSize(2 * n, nullptr, true)) return storageRefused();
    if (!readStream(tables.data, 8 * int64_t{n}, size)) return 0;
    const int32_t* first = tables.data;   // A: first output float of each zone
    const int32_t* offset = first + n;    // B: byte offset of each zone
    const int64_t rest = size - consumed; // bytes after table B
    const int64_t zonesStart = consumed;

    // Every check before any zone is touched. The first zone starts at output
    // 0 and the tables do not decrease, so the zones cover the output without
    // gaps or overlaps.
    if (first[0] != 0) return 0;
    for (int i = 0; i < n; ++i) {
        const int64_t nextFirst = i + 1 < n ? first[i + 1] : outCount;
        const int64_t nextOffset = i + 1 < n ? offset[i + 1] : rest;
        if (offset[i] < 0 || offset[i] >= rest || first[i] < 0 || first[i] >= outCount) return 0;
        if (first[i] > nextFirst || offset[i] > nextOffset) return 0;
    }

    if (!zones.SetSize(n, nullptr, true) || !zoneResults.SetSize(n, nullptr, true)) {
        return storageRefused();
    }
    int64_t codedFloats = 0;  // what the coded zones decode: the stream's work
    for (int i = 0; i < n; ++i) {
        Zone& zone = zones[i];
        zone.cursor = nullptr;
        zone.fd = -1;
        zone.fileOffset = 0;
        zone.values = out + first[i];
        zone.count = 0;
        zone.consumed = 0;
        zone.size = (i + 1 < n ? int64_t{offset[i + 1]} : rest) - offset[i];
        zone.capacity = (i + 1 < n ? int64_t{first[i + 1]} : outCount) - first[i];
        zoneResults[i] = 0;
        // Skip the zone's own magic unread. A zone too short for it fails at
        // its method byte.
        const int64_t skip = zone.size >= 2 ? 2 : 0;
        if (fd >= 0) {
            // All zones read through the stream's descriptor at offsets of
            // their own, so jobs share no file position and a stream of any
            // number of zones needs one descriptor.
            zone.fd = fd;
            zone.fileOffset = zonesStart + offset[i] + skip;
            codedFloats += zone.capacity;  // not read ahead: counted as coded
        } else {
            zone.cursor = cursor + offset[i] + skip;
            if (zone.size > skip && zone.cursor[0] == static_cast<uint8_t>(ZoneMethod::Coded)) {
                codedFloats += zone.capacity;
            }
        }
        zone.consumed = 2;
    }

    // Threads pay only for coded floats (raw and constant zones are copies
    // and fills): a thread takes as many zones as hold kCodedFloatsPerThread
    // of them on average, so that there is never more than one thread per
    // zone. Each job decodes the run of zones the split gives it.
    // A stream worth one thread needs no jobs: the decoders of small streams
    // never make any.
    const int64_t minZonesPerThread =
        codedFloats > 0 ? (kCodedFloatsPerThread * n + codedFloats - 1) / codedFloats : n + 1;
    bool shared = threadsWorth(n, minZonesPerThread) > 1;
    // The jobs for the pool are made for each decode (none is kept between
    // decodes): memory that runs out while they are made fails this decode
    // only, as a refused work array does.
    if (shared) {
        if (!setupAndSplit(threads, numa, nodeEnabled, n, minZonesPerThread)) return storageRefused();
        shared = splitThreads() > 1;
    }
    if (shared) {
        // A work array for each thread of the pass: the jobs outnumber them
        // and take whichever is free.
        if (!prepareWork(splitThreads())) return storageRefused();
        run(1, nullptr);
    } else {
        for (int i = 0; i < n; ++i) zoneResults[i] = decodeZone(zones[i], 0);
    }

    for (int i = 0; i < n; ++i) {
        if (zoneResults[i] != 1) return 0;
        // Every zone but the last fills its whole range.
        if (i + 1 < n && zones[i].count != zones[i].capacity) return 0;
    }
    written = int64_t{first[n - 1]} + zones[n - 1].count;
    return 1;
}

// ---------------------------------------------------------------------------
// Zone body.

template <int N>
int SGCompressor<N>::decodeZone(Zone& zone, int workIndex)
{
    zone.count = 0;
    uint8_t methodByte;
    if (!zone.readBytes(&methodByte, 1)) return 0;
    const ZoneMethod method = static_cast<ZoneMethod>(methodByte);

    if (method == ZoneMethod::Raw || method == ZoneMethod::Constant) {
        uint8_t header[8];
        if (!zone.readBytes(header, method == ZoneMethod::Raw ? 4 : 8)) return 0;
        const int32_t count = readLE<int32_t>(header);
        if (exceeds(count, zone.capacity)) return 0;
        zone.count = count;
        if (method == ZoneMethod::Raw) {
            // Checked against the zone's size before anything is copied.
            return zone.readBytes(zone.values, int64_t{count} * 4) ? 1 : 0;
        }
        const float value = readLE<float>(header + 4);
        for (int32_t i = 0; i < count; ++i) zone.values[i] = value;
        return 1;
    }
    if (method != ZoneMethod::Coded) return 0;

    constexpr int kDimsBytes = 4 * N;
    uint8_t header[kDimsBytes + 13];
    if (!zone.readBytes(header, sizeof header)) return 0;
    int32_t dims[3] = {0, 1, 1};
    for (int a = 0; a < N; ++a) dims[a] = readLE<int32_t>(header + 4 * a);
    int32_t count = dims[0];
    if (N == 3) {
        // The block's size in 64 bits; it must fit in 32.
        if (dims[0] < 0 || dims[1] < 0 || dims[2] < 0) return 0;
        const int64_t plane = int64_t{dims[0]} * dims[1];
        if (plane > INT32_MAX) return 0;
        const int64_t block = plane * dims[2];
        if (block > INT32_MAX) return 0;
        count = static_cast<int32_t>(block);
    }
    const float scale = readLE<float>(header + kDimsBytes);
    float offset = readLE<float>(header + kDimsBytes + 4);
    const int32_t shift = readLE<int32_t>(header + kDimsBytes + 8);
    const int passes = header[kDimsBytes + 12];
    if (offset > 0.0f && offset < 1e-20f) offset = 0.0f;

    TrxArray<int, int>& work = workInts[workIndex];
    if (count < 0) {
        // The array reports the negative size itself; the sizing fails.
        work.SetSize(count, nullptr, true);
        return workSizingFailed(count);
    }
    // A count beyond the output fails the zone before anything is sized for
    // it; nothing failed to allocate, so nothing is logged.
    if (exceeds(count, zone.capacity)) return 0;
    zone.count = count;
    if (count == 0) return 1;
    if (!work.SetSize(count, nullptr, true)) {
        storageRefused();
        return workSizingFailed(count);
    }

    SymbolCoder coder;  // released by its destructor on every path
    const FileSpan span{zone.fd, zone.fileOffset};
    const bool fromFile = zone.fd >= 0;
    const void* source = fromFile ? static_cast<const void*>(&span) : static_cast<const void*>(zone.cursor);
    if (!InitDecoder(coder, source, zone.size - zone.consumed, fromFile, count)) {
        return coder.outOfMemory ? storageRefused() : 0;
    }
    if (!DecodeAndExpand(coder, work.data, count, shift)) return 0;

    const float reciprocal = 1.0f / scale;
    if (N == 1) {
        detail::undoAndDequantise(work.data, count, passes, reciprocal, offset, zone.values);
    } else {
        detail::undoBlockDifferences(work.data, dims, passes);
        detail::dequantise(work.data, count, reciprocal, offset, zone.values);
    }
    return 1;
}

template class SGCompressor<1>;
template class SGCompressor<3>;

DecodeOutcome decodeStreamExactly(const void* source, int64_t size, float* out, int64_t count)
{
    SGCompressor<1>* made = nullptr;
    if (!KUtils::newObject(made)) return DecodeOutcome::NoMemory;
    const std::unique_ptr<SGCompressor<1>> decoder(made);
    int64_t written = 0;
    if (decoder->decompress(source, size, out, count, false, &written) == 1) {
        return written == count ? DecodeOutcome::Decoded : DecodeOutcome::BadData;
    }
    return decoder->ranOutOfMemory() ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
}

} // namespace TRXUtils
