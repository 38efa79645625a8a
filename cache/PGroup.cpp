// SPDX-License-Identifier: Apache-2.0
/// @file cache/PGroup.cpp
/// @brief A particle group's lifecycle, filling and interface queries.
#include "cache/PGroup.h"

#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "threads/ScopedEnter.h"

#include <cstring>

bool PGroupChannel::hasBytes()
{
    // Once ready is set the words are final, so the flag alone answers without the spin lock;
    // before that a decode may still be changing the arrays.
    if (ready.load(std::memory_order_acquire)) return true;
    KUtils::ScopedEnter<KUtils::SpinCriticalSection> hold(lock);
    return compressed.count > 0 || decompressed.count > 0;
}

bool PGroupChannel::stored()
{
    if (ready.load(std::memory_order_acquire)) return true;
    KUtils::ScopedEnter<KUtils::SpinCriticalSection> hold(lock);
    return compressed.count > 0 || decompressed.count > 0 || failed;
}

void PGroupChannel::empty()
{
    compressed.FreeMemory();
    decompressed.FreeMemory();
    work1.FreeMemory();
    work2.FreeMemory();
    ready.store(false, std::memory_order_release);
}

PGroup::PGroup() = default;

PGroup::PGroup(const PGroup& other)
    : ITarvelPrtGroup(),
      name(other.name),
      channelMask(other.channelMask),
      flags(other.flags),
      particleCount(other.particleCount),
      frame(other.frame)
{
    std::memcpy(storedValue, other.storedValue, sizeof storedValue);
    for (int c = 0; c < 32; ++c) {
        PGroupChannel& to = channels[c];
        const PGroupChannel& from = other.channels[c];
        to.method = from.method;
        to.compressed = from.compressed;
        to.decompressed = from.decompressed;
        to.work1 = from.work1;
        to.work2 = from.work2;
        to.failed = from.failed;
        // The copy is marked ready only when its decompressed array came out as long as the
        // source's, so lock-free readers never see a short copy.
        to.ready.store(from.ready.load() && to.decompressed.count == from.decompressed.count);
    }
    idOrder = other.idOrder;
    const int32_t state = other.idOrderState.load();
    if (state == kIdOrderBuilt && idOrder.count == other.idOrder.count) {
        // A built order must refer to the copy's own IDs, not to other's. It is kept only when all
        // its indices were copied; otherwise the state stays undecided.
        idOrder.ids = reinterpret_cast<const int64_t*>(channels[kParticleId].decompressed.data);
        idOrderState.store(state);
    } else if (state == kIdsAscend) {
        // Ascending IDs need no indices, so this state carries over as it is.
        idOrderState.store(state);
    }
}

PGroup::~PGroup()
{
    particleCount = 0;
    frame = nullptr;
}

const char* PGroup::getName() { return name.c_str(); }

int PGroup::getNumParticles()
{
    // A group whose position channel has no bytes reports no particles, whatever particleCount
    // holds.
    return channels[kParticlePosition].hasBytes() ? particleCount : 0;
}

bool PGroup::storesPositions() { return channels[kParticlePosition].stored(); }

int PGroup::getParticleChannel(int particle, int channel, float* out)
{
    if (!out) return 0;
    // An out-of-range channel or particle returns 0 and leaves out untouched.
    if (channel < 0 || channel > 31 || particle < 0 || particle >= particleCount) return 0;
    // A stored channel answers for itself also once its decode has failed:
    // the grid stands in only for velocities the file never stored, so that
    // every read gives the same answer whoever decoded first.
    if (channels[channel].stored()) {
        const void* words = channelData(particle, channel);
        if (!words) return 0;
        // out must hold wordsPerParticle(channel) floats, since that many 4-byte words are copied.
        std::memcpy(out, words, static_cast<size_t>(wordsPerParticle(channel)) * 4);
        return 1;
    }
    // Only a velocity the file never stored falls back to the grid.
    if (channel == kParticleVelocity) return gridVelocity(particle, out);
    return 0;
}

int PGroup::gridVelocity(int particle, float* out)
{
    if (!frame || !hasChannel(kParticleVelocity)) return 0;
    for (int c = 4; c <= 6; ++c) {
        // sampleGridChannels below reads three channels starting at 4, so channels 4, 5 and 6 must
        // all be present.
        if (!frame->expandChannel(c)->present.load(std::memory_order_acquire)) return 0;
    }
    float position[3];
    // Without a readable position there is nothing to sample at.
    if (!getParticleChannel(particle, kParticlePosition, position)) return 0;
    return frame->sampleGridChannels(position, 4, 3, out);
}

int PGroup::hasChannel(int channel)
{
    if (channel < 0 || channel > 31) return 0;
    if (channel == kParticleVelocity && frame && flags == kGridVelocityFlags) {
        // For a grid-velocity group the answer comes from the frame's grid channel 4, not from
        // stored bytes.
        return frame->hasChannel(4) ? 1 : 0;
    }
    return channels[channel].hasBytes() ? 1 : 0;
}

int PGroup::getChannelByteSize(int channel) { return wordsPerParticle(channel) * 4; }
int PGroup::getChannelType(int channel) { return particleChannelType(channel); }
int PGroup::getChannelComponents(int channel) { return particleChannelComponents(channel); }

int64_t PGroup::expectedBytes(int channel) const
{
    if (particleCount < 0) return -1;
    // The product is 64-bit: 300000000 particles of a 3-word channel need 3600000000 bytes, more
    // than an int holds.
    return static_cast<int64_t>(particleCount) * wordsPerParticle(channel) * 4;
}

void* PGroup::allocateChannelBytes(int channel)
{
    if (channel < 0 || channel > 31) return nullptr;
    const int64_t bytes = expectedBytes(channel);
    if (bytes < 0) return nullptr;
    PGroupChannel& ch = channels[channel];
    if (!ch.decompressed.SetSize(bytes, nullptr, true)) return nullptr;
    // New IDs make any order built over the old ones stale.
    if (channel == kParticleId) resetIdOrder();
    // ready is published only after the array is sized, so lock-free readers see the final
    // storage.
    ch.ready.store(true, std::memory_order_release);
    // An empty channel (no particles, or a channel of no words) is valid.
    static char noBytes;
    return ch.decompressed.data ? static_cast<void*>(ch.decompressed.data) : &noBytes;
}

bool PGroup::setChannelBytes(int channel, const void* src, int64_t size)
{
    const int64_t bytes = channel >= 0 && channel <= 31 ? expectedBytes(channel) : -1;
    if (bytes < 0) return false;
    // With 10 particles of a 3-word channel, only a size of 120 or -1 is accepted.
    if (size != -1 && size != bytes) return false;
    void* dst = allocateChannelBytes(channel);
    if (!dst) return false;
    // For zero bytes dst is the placeholder byte, so nothing is copied and src is not read.
    if (bytes > 0) std::memcpy(dst, src, static_cast<size_t>(bytes));
    return true;
}

void* PGroup::channelData(int particle, int channel)
{
    if (channel < 0 || channel > 31 || particle < 0) return nullptr;
    PGroupChannel& ch = channels[channel];
    // releaseCompressed is true, so the stored bytes are dropped once the first request has
    // decoded them.
    if (!ch.hasBytes() || !decompressChannel(channel, true)) return nullptr;
    const int64_t stride = static_cast<int64_t>(wordsPerParticle(channel)) * 4;
    // Words of fewer particles than the group counts are never read.
    if (ch.decompressed.count < expectedBytes(channel) || particle >= particleCount) return nullptr;
    // Each particle's words start at particle x stride: particle 2 of a 3-word channel starts at
    // byte 24.
    return ch.decompressed.data + particle * stride;
}
