// SPDX-License-Identifier: Apache-2.0
/// @file threads/DefaultThreadManager.cpp
/// @brief Creation and destruction of the default thread pool.
#include "threads/DefaultThreadManager.h"

#include "threads/WinThreadManager.h"

KUtils::ThreadManager* createDefaultThreadManager() { return KUtils::newThreadManager(); }

void destroyDefaultThreadManager(KUtils::ThreadManager* manager)
{
    if (manager) KUtils::deleteThreadManager(manager);
}
