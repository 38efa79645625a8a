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

// Methods 1 and 4: the stored bytes inflate to exactly `bytes` bytes.
DecodeOutcome inflateStored(const PGroupChannel& ch, void* out, int64_t bytes)
{
    return inflateExactly(ch.compressed.data, ch.compressed.count, out, bytes);
}

// Method 4: inflate the planes, then rebuild the words in parallel.
DecodeOutcome decodeBitPlanes(PGroupChannel& ch, int channel, int64_t n, int w, int64_t bytes)
{
    const int64_t planeWords = (n + 31) / 32;
    const int64_t planeBytes = static_cast<int64_t>(w) * 32 * planeWords * 4;
    TRXUtils::TrxArray<uint32_t, int64_t> planes;
    if (!planes.SetSize(planeBytes / 4, nullptr, true)) return DecodeOutcome::NoMemory;
    const DecodeOutcome inflated = inflateStored(ch, planes.data, planeBytes);
    if (inflated != DecodeOutcome::Decoded || bytes == 0) return inflated;
    PRTIN job(&ch.decompressed, planes.data, channel);
    if (!job.setupAndSplit(-1, nullptr, nullptr, n, (kMinWordsPerThread + w - 1) / w) || !job.installReassembly()) {
        return DecodeOutcome::NoMemory;
    }
    job.runJobProc(nullptr);
    return DecodeOutcome::Decoded;
}

// Method 3: decode component-major, then transpose to particle-major.
DecodeOutcome decodeComponentMajor(PGroupChannel& ch, int64_t n, int w, int64_t bytes)
{
    const int64_t values = bytes / 4;
    TRXUtils::TrxArray<float, int64_t> work;
    if (!work.SetSize(values, nullptr, true)) return DecodeOutcome::NoMemory;
    const DecodeOutcome decoded =
        TRXUtils::decodeStreamExactly(ch.compressed.data, ch.compressed.count, work.data, values);
    if (decoded != DecodeOutcome::Decoded) return decoded;
    char* out = ch.decompressed.data;
    for (int k = 0; k < w; ++k) {
        for (int64_t p = 0; p < n; ++p) {
            std::memcpy(out + (p * w + k) * 4, work.data + k * n + p, 4);
        }
    }
    return DecodeOutcome::Decoded;
}

// Decodes the stored bytes into the channel's words, sized to `bytes`.
DecodeOutcome decodeStored(PGroupChannel& ch, int channel, int64_t n, int w, int64_t bytes)
{
    switch (ch.method) {
    case 0:
        if (ch.compressed.count != bytes) return DecodeOutcome::BadData;
        if (bytes > 0) std::memcpy(ch.decompressed.data, ch.compressed.data, bytes);
        return DecodeOutcome::Decoded;
    case 1:
        return inflateStored(ch, ch.decompressed.data, bytes);
    case 2:
        return TRXUtils::decodeStreamExactly(ch.compressed.data, ch.compressed.count,
                                             reinterpret_cast<float*>(ch.decompressed.data), bytes / 4);
    case 3:
        return decodeComponentMajor(ch, n, w, bytes);
    case 4:
        return decodeBitPlanes(ch, channel, n, w, bytes);
    default:
        return DecodeOutcome::BadData;
    }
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
    const int64_t bytes = expectedBytes(channel);
    // What the stored bytes decode to is fixed, so a decode that fails on
    // them would fail again: a method that is not known or a negative count
    // fail the channel as a bad stream does, before any storage is sized for
    // them. Storage that cannot be had is the machine's doing: the channel
    // keeps its stored bytes and a later request decodes them again.
    DecodeOutcome outcome = DecodeOutcome::BadData;
    if (ch.method >= 0 && ch.method <= 4 && bytes >= 0) {
        if (bytes > 0 && !ch.decompressed.SetSize(bytes, nullptr, true)) {
            outcome = DecodeOutcome::NoMemory;
        } else {
            try {
                outcome = decodeStored(ch, channel, particleCount, wordsPerParticle(channel), bytes);
            } catch (...) {
                // An exception comes from the host's thread manager or the
                // run-time, not from the stored bytes: the channel is left as
                // for storage that cannot be had.
                ch.decompressed.FreeMemory();
                throw;
            }
        }
    }
    if (outcome == DecodeOutcome::NoMemory) {
        // Storage that was sized but not filled would pass for words the
        // reader stored: it goes, and the stored bytes stay.
        ch.decompressed.FreeMemory();
        return false;
    }
    if (outcome != DecodeOutcome::Decoded) {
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
