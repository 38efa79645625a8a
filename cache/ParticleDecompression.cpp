// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleDecompression.cpp
/// @brief Lazy decompression of a particle channel by its stored method.
#include "cache/PGroup.h"
#include "cache/Inflate.h"
#include "cache/PRTIN.h"
#include "cache/ParticleChannelTable.h"
#include "core/Log.h"
#include "threads/ScopedEnter.h"

#include <cstring>
#include <new>

PRTIN::PRTIN(TRXUtils::TrxArray<char, long long>* decompressed_, const uint32_t* planes_, int channel_)
    : TrxParallel(nullptr, TRXUtils::JobThreads::PerPass), decompressed(decompressed_),
      planes(planes_), channel(channel_)
{
}

PRTIN::~PRTIN() = default;

void PRTIN::processJob(TRXUtils::Job* /*job*/) {}

const char* PRTIN::name() { return "MT PRTIN"; }

bool PRTIN::installReassembly()
{
    delete jobProcHolder;
    jobProcHolder = new (std::nothrow) TRXUtils::TMTJobProcHolder<PRTIN>(this, &PRTIN::reassemble);
    return jobProcHolder != nullptr;
}

void PRTIN::reassemble(TRXUtils::Job* job)
{
    const int w = wordsPerParticle(channel);
    if (w <= 0) return;
    const int64_t n = decompressed->count / (static_cast<int64_t>(w) * 4);
    const int64_t planeWords = (n + 31) / 32;
    const int64_t end = job->rangeEnd < n ? job->rangeEnd : n;
    char* out = decompressed->data;
    for (int64_t p = job->rangeStart; p < end; ++p) {
        const uint32_t mask = 1u << (p % 32);
        const int64_t wordIndex = p / 32;
        for (int k = 0; k < w; ++k) {
            uint32_t word = 0;
            const uint32_t* plane = planes + static_cast<int64_t>(k) * 32 * planeWords + wordIndex;
            for (int b = 0; b < 32; ++b) {
                if (plane[b * planeWords] & mask) word |= 1u << b;
            }
            std::memcpy(out + (p * w + k) * 4, &word, 4);
        }
    }
}

namespace {

/// A thread of the bit-plane reassembly rebuilds at least this many words
/// (particles x words per particle). A pass on idle pool threads costs
/// 30-150 us, and rebuilding a word about 10-15 ns, so that a thread pays for
/// itself from about 100 us of work. Measured on 8 jobs with 3 words a
/// particle, inflating included (loaded machine): 4000 particles took 413 us
/// on the pool against 290 us inline, 16000 took 704 us against 1211 us.
constexpr int64_t kMinWordsPerThread = 8192;

// Method 4: inflate the planes, then rebuild the words in parallel.
bool decodeBitPlanes(PGroupChannel& ch, int channel, int64_t n, int w, int64_t bytes)
{
    const int64_t planeWords = (n + 31) / 32;
    const int64_t planeBytes = static_cast<int64_t>(w) * 32 * planeWords * 4;
    TRXUtils::TrxArray<uint32_t, int64_t> planes;
    if (!planes.SetSize(planeBytes / 4, nullptr, true)) return false;
    int64_t produced = 0;
    if (!inflateBuffer(ch.compressed.data, ch.compressed.count, planes.data, planeBytes, &produced) ||
        produced != planeBytes) {
        return false;
    }
    if (bytes == 0) return true;
    PRTIN job(&ch.decompressed, planes.data, channel);
    job.setupJobs(-1, nullptr, nullptr);
    job.splitRange(n, (kMinWordsPerThread + w - 1) / w);
    if (!job.installReassembly()) return false;
    job.runJobProc(nullptr);
    return true;
}

// Method 3: decode component-major, then transpose to particle-major.
bool decodeComponentMajor(PGroupChannel& ch, int64_t n, int w, int64_t bytes)
{
    const int64_t values = bytes / 4;
    TRXUtils::TrxArray<float, int64_t> work;
    if (!work.SetSize(values, nullptr, true)) return false;
    if (!TRXUtils::decodeStreamExactly(ch.compressed.data, ch.compressed.count, work.data, values)) {
        return false;
    }
    char* out = ch.decompressed.data;
    for (int k = 0; k < w; ++k) {
        for (int64_t p = 0; p < n; ++p) {
            std::memcpy(out + (p * w + k) * 4, work.data + k * n + p, 4);
        }
    }
    return true;
}

} // namespace

bool PGroup::decompressChannel(int channel, bool releaseCompressed)
{
    if (channel < 0 || channel > 31) return false;
    PGroupChannel& ch = channels[channel];
    if (ch.ready.load(std::memory_order_acquire)) return true;

    KUtils::ScopedEnter<KUtils::SpinCriticalSection> hold(ch.lock);
    if (ch.ready.load(std::memory_order_relaxed) || ch.decompressed.count > 0) {
        // Filled directly by the reader: nothing to decode or release.
        ch.ready.store(true, std::memory_order_release);
        return true;
    }
    if (ch.compressed.count == 0) {
        KUtils::logPrintf("PGroup::decompressChannel failed: no compression data!\n");
        return false;
    }
    const int w = wordsPerParticle(channel);
    const int64_t n = particleCount;
    const int64_t bytes = expectedBytes(channel);
    // What the stored bytes decode to is fixed, so a decode that fails would
    // fail again: a method that is not known, a negative count or storage
    // that cannot be had fail the channel as a bad stream does, before any
    // storage is sized for them.
    const bool known = ch.method >= 0 && ch.method <= 4;
    bool ok = false;
    if (known && bytes >= 0 && (bytes == 0 || ch.decompressed.SetSize(bytes, nullptr, true))) {
        try {
            switch (ch.method) {
            case 0:
                ok = ch.compressed.count == bytes;
                if (ok && bytes > 0) std::memcpy(ch.decompressed.data, ch.compressed.data, bytes);
                break;
            case 1: {
                int64_t produced = 0;
                ok = inflateBuffer(ch.compressed.data, ch.compressed.count, ch.decompressed.data, bytes,
                                   &produced) &&
                     produced == bytes;
                break;
            }
            case 2:
                ok = TRXUtils::decodeStreamExactly(ch.compressed.data, ch.compressed.count,
                                                   reinterpret_cast<float*>(ch.decompressed.data), bytes / 4);
                break;
            case 3:
                ok = decodeComponentMajor(ch, n, w, bytes);
                break;
            case 4:
                ok = decodeBitPlanes(ch, channel, n, w, bytes);
                break;
            }
        } catch (...) {
            // An exception comes from the host's thread manager or the
            // run-time, not from the stored bytes: storage that was sized but
            // not filled would pass for bytes the reader stored, so it is
            // dropped and a later request decodes again from the stored bytes.
            ch.decompressed.FreeMemory();
            throw;
        }
    }
    if (!ok) {
        // The channel answers as absent from now on: requests find no bytes
        // and fail at once, without sizing or decoding anything again.
        KUtils::logPrintf("Error decompressing particle channel %d with method %d\n", channel, ch.method);
        ch.empty();
        ch.failed = true;
        return false;
    }
    if (releaseCompressed) ch.compressed.FreeMemory();
    ch.ready.store(true, std::memory_order_release);
    return true;
}
