// SPDX-License-Identifier: Apache-2.0
/// @file threads/DefaultThreadManager.cpp
/// @brief Creation and destruction of the default thread pool.
#include "threads/DefaultThreadManager.h"

#include "core/NoThrowCall.h"
#include "threads/WinThreadManager.h"

KUtils::ThreadManager* createDefaultThreadManager()
{
    // Memory that runs out gives the host null, not an exception.
    return KUtils::resultOrOnThrow<KUtils::ThreadManager*>(nullptr, [] {
        return KUtils::newThreadManager();
    });
}

void destroyDefaultThreadManager(KUtils::ThreadManager* manager)
{
    if (manager) KUtils::deleteThreadManager(manager);
}
