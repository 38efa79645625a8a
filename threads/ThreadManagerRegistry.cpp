// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadManagerRegistry.cpp
/// @brief The registry as a heap array that exists only while it holds a manager.
#include "threads/ThreadManagerRegistry.h"

#include "core/TrxArray.h"
#include "threads/CriticalSection.h"

#include <mutex>
#include <new>

namespace {

using ManagerArray = TRXUtils::TrxArray<KUtils::ThreadManager*, int>;

// Null while empty: created by the first push, deleted by the pop that
// empties it.
ManagerArray* g_registry = nullptr;

// Every decode looks the top up, on whichever thread reads the frame, while
// the host's thread may push or pop.
KUtils::CriticalSection& registryLock()
{
    static KUtils::CriticalSection lock;
    return lock;
}

} // namespace

bool pushThreadManager(KUtils::ThreadManager* manager)
{
    std::lock_guard<KUtils::CriticalSection> guard(registryLock());
    const bool created = g_registry == nullptr;
    if (created) {
        g_registry = new (std::nothrow) ManagerArray();
        if (!g_registry) return false;
    }
    if (g_registry->Append(manager)) return true;
    if (created) {
        // Keep "a registry that exists holds a manager" true.
        delete g_registry;
        g_registry = nullptr;
    }
    return false;
}

void popThreadManager()
{
    std::lock_guard<KUtils::CriticalSection> guard(registryLock());
    if (!g_registry) return;
    g_registry->Pop();
    if (g_registry->count == 0) {
        delete g_registry;
        g_registry = nullptr;
    }
}

KUtils::ThreadManager* topThreadManager()
{
    std::lock_guard<KUtils::CriticalSection> guard(registryLock());
    if (!g_registry || g_registry->count == 0) return nullptr;
    return (*g_registry)[g_registry->count - 1];
}
