// SPDX-License-Identifier: Apache-2.0
/// @file cache/TarvelFrameData.cpp
/// @brief The frame's lifecycle and its `IUlv` operations other than expansion.
#include "cache/TarvelFrameData.h"

#include "cache/FloatBits.h"
#include "cache/ParticleBoundsJob.h"
#include "cache/ParticleChannelTable.h"
#include "threads/ScopedEnter.h"

#include <climits>
#include <cstring>

namespace {

// Identity rows and a zero translation.
void setIdentity(float m[12])
{
    for (int i = 0; i < 12; ++i) m[i] = 0.0f;
    m[0] = m[4] = m[8] = 1.0f;
}


} // namespace

TarvelFrameData::TarvelFrameData() : frameNumber(INT_MIN), fileVersion(INT_MAX)
{
    setIdentity(transform);
    for (int m = 0; m < 2; ++m) {
        for (float& v : headerMatrices[m]) v = 0.0f;
    }
    setIdentity(headerMatrices[2]);
    for (int64_t& v : channelValues) v = -1;
    for (int a = 0; a < 3; ++a) {
        particleBoundsMin[a] = 1e20f;
        particleBoundsMax[a] = -1e20f;
    }
}

TarvelFrameData::~TarvelFrameData()
{
    clearContents();
    for (ChannelSlot& slot : channels) slot.clearData();
    delete gridDecoder1;
    delete gridDecoder3;
    delete boundsJob;
    gridDecoder1 = nullptr;
    gridDecoder3 = nullptr;
    boundsJob = nullptr;
    for (GridHolder* holder : retiredHolders) {
        holder->values.FreeMemory();
        delete holder;
    }
    // The slots release their holders as members.
}

void TarvelFrameData::reset(bool infoOnly)
{
    flags = infoOnly ? 4 : 0;
    for (int m = 0; m < 2; ++m) {
        for (float& v : headerMatrices[m]) v = 0.0f;
    }
    setIdentity(headerMatrices[2]);
    tag5Value = floatFromBits(0x3D088889u);  // 1/30
    std::memset(settingsBlock, 0, sizeof settingsBlock);
    tag9Value = floatFromBits(0x3A83126Fu);  // 0.001
    for (int a = 0; a < 3; ++a) {
        particleBoundsMin[a] = 1e20f;
        particleBoundsMax[a] = -1e20f;
    }
    for (ChannelSlot& slot : channels) slot.clearData();
    failedGrids = 0;
    for (int64_t& v : channelValues) v = -1;
    channelMask = 0;
    reservedFlag = false;
    // A read that follows fills the groups anew.
    forgetListedGroups();
}

void TarvelFrameData::clearContents()
{
    delete[] gridBlob;
    gridBlob = nullptr;
    gridBlobInts = 0;
    failedGrids = 0;  // the failures were of that blob
    particleGroups.FreeMemory();
    forgetListedGroups();
    infoText.assign("");
    for (TRXUtils::TrxArray<int, int>& list : channelLists) list.FreeMemory();
}

void TarvelFrameData::dropIncompleteVelocity()
{
    bool complete = true;
    for (int c = kGridVelocityX; c <= kGridVelocityZ; ++c) {
        if (!channels[c].present.load() && !hasChannel(c)) complete = false;
    }
    if (complete) return;
    channelMask &= ~((1u << 4) | (1u << 5) | (1u << 6));
    for (int c = kGridVelocityX; c <= kGridVelocityZ; ++c) channels[c].clearData();
}

float* TarvelFrameData::getChannel(int channel)
{
    if (channel < 0 || channel > 31) return nullptr;
    // The pointer is read under the lock: another thread's colour production
    // may replace the holder of channels 7 to 9.
    KUtils::ScopedEnter<RecursiveSpinLock> hold(expandLock);
    const ChannelSlot* slot = expandChannel(channel);
    return slot->holder ? slot->holder->values.data : nullptr;
}

bool TarvelFrameData::hasChannel(int channel)
{
    // No mask bit stands for an id outside the channels, as getChannel has
    // no slot for one.
    if (channel < 0 || channel > 31) return false;
    const uint32_t m = channelMask & ~kChannelMaskFlagBit;
    if (channel == kGridPackedColor) return false;
    bool present = ((m >> channel) & 1u) != 0;
    if (channel >= kGridColorR && channel <= kGridColorB && (m & (1u << kGridPackedColor))) {
        present = true;
    }
    if (present) return true;
    if (channel == kGridSpeed) {
        return hasChannel(kGridVelocityX) && hasChannel(kGridVelocityY) &&
               hasChannel(kGridVelocityZ);
    }
    return false;
}

void TarvelFrameData::getResolution(int out[3])
{
    if (!out) return;
    for (int a = 0; a < 3; ++a) out[a] = resolution[a];
}

void TarvelFrameData::getTransform(float out[12])
{
    if (!out) return;
    for (int i = 0; i < 12; ++i) out[i] = transform[i];
}

// The listed groups are those whose positions the file stores. A failed
// decode of the positions empties the channel, but does not take the group
// out of the list: indices handed out stay valid for the frame's life.
int TarvelFrameData::countListedGroups()
{
    int count = 0;
    for (PGroup& group : particleGroups) {
        if (group.storesPositions()) ++count;
    }
    return count;
}

const TRXUtils::TrxArray<int, int>* TarvelFrameData::listedGroups()
{
    if (listedGroupsKnown.load(std::memory_order_acquire)) return &listedGroupIndices;
    KUtils::ScopedEnter<KUtils::SpinCriticalSection> hold(listedGroupsLock);
    if (listedGroupsKnown.load(std::memory_order_relaxed)) return &listedGroupIndices;
    if (!listedGroupIndices.SetSize(countListedGroups(), nullptr, true)) return nullptr;
    int next = 0;
    for (int i = 0; i < particleGroups.count; ++i) {
        if (particleGroups[i].storesPositions()) listedGroupIndices[next++] = i;
    }
    listedGroupsKnown.store(true, std::memory_order_release);
    return &listedGroupIndices;
}

void TarvelFrameData::forgetListedGroups()
{
    listedGroupsKnown.store(false, std::memory_order_relaxed);
    listedGroupIndices.FreeMemory();
}

int TarvelFrameData::getNumParticleGroups()
{
    if (const TRXUtils::TrxArray<int, int>* listed = listedGroups()) return listed->count;
    return countListedGroups();
}

ITarvelPrtGroup* TarvelFrameData::getParticleGroup(int index)
{
    if (index < 0) return nullptr;
    if (const TRXUtils::TrxArray<int, int>* listed = listedGroups()) {
        return index < listed->count ? &particleGroups[(*listed)[index]] : nullptr;
    }
    for (PGroup& group : particleGroups) {
        if (group.storesPositions() && index-- == 0) return &group;
    }
    return nullptr;
}

ITarvelPrtGroup* TarvelFrameData::findParticleGroup(const char* name)
{
    for (PGroup& group : particleGroups) {
        if (group.name.equals(name)) return &group;
    }
    return nullptr;
}
