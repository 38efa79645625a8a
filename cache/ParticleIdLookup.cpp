// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleIdLookup.cpp
/// @brief Lookup of a particle by its 64-bit ID and the order that sorts the IDs.
#include "cache/PGroup.h"
#include "cache/ParticleChannelTable.h"
#include "cache/detail/IdBisection.h"
#include "threads/ScopedEnter.h"

#include <cstring>

int64_t PGroup::idAt(const int64_t* ids, int index)
{
    int64_t id;
    std::memcpy(&id, ids + index, sizeof id);
    return id;
}

int PGroup::IDORD::Compare(const int* a, const int* b)
{
    return idAt(ids, *a) > idAt(ids, *b) ? 1 : 0;
}

void PGroup::IDORD::attachIds(PGroup& group)
{
    float first[2];
    group.getParticleChannel(0, kParticleId, first);
    PGroupChannel& ch = group.channels[kParticleId];
    const bool have = ch.hasBytes() && group.decompressChannel(kParticleId, true);
    ids = have ? reinterpret_cast<const int64_t*>(ch.decompressed.data) : nullptr;
}

bool PGroup::buildIdOrder()
{
    KUtils::ScopedEnter<KUtils::SpinCriticalSection> hold(lock);
    // Decided once: later lookups read the published order without the lock.
    if (idOrderState.load(std::memory_order_relaxed) != kIdOrderUndecided) return true;
    const int64_t* ids = static_cast<const int64_t*>(channelData(0, kParticleId));
    if (!ids) return true;
    const int n = particleCount;
    if (!idOrder.SetSize(n, nullptr, true)) return false;
    bool ascending = true;
    int64_t previous = 0;
    for (int i = 0; i < n; ++i) {
        idOrder[i] = i;
        const int64_t id = idAt(ids, i);
        if (id < previous) ascending = false;
        previous = id;
    }
    if (ascending) {
        idOrder.FreeMemory();
        idOrderState.store(kIdsAscend, std::memory_order_release);
    } else {
        idOrder.attachIds(*this);
        idOrder.Sort(0, 0);
        idOrderState.store(kIdOrderBuilt, std::memory_order_release);
    }
    return true;
}

void PGroup::resetIdOrder()
{
    idOrder.FreeMemory();
    idOrder.ids = nullptr;
    idOrderState.store(kIdOrderUndecided, std::memory_order_release);
}

int PGroup::findParticleById(int64_t id)
{
    if (!hasChannel(kParticleId)) return -1;
    if (idOrderState.load(std::memory_order_acquire) == kIdOrderUndecided) buildIdOrder();
    const int64_t* ids = static_cast<const int64_t*>(channelData(0, kParticleId));
    const int n = particleCount;
    if (!ids || n <= 0) return -1;

    // Only a built order is read; while the IDs ascend (or no order could be
    // sized) the IDs are searched as stored.
    const bool ordered = idOrderState.load(std::memory_order_acquire) == kIdOrderBuilt;
    const int* order = ordered ? idOrder.data : nullptr;
    auto indexAt = [order](int position) { return order ? order[position] : position; };

    const int position = detail::bisectIds(n, id, [ids, &indexAt](int p) { return idAt(ids, indexAt(p)); });
    return position < 0 ? -1 : indexAt(position);
}
