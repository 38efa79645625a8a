// SPDX-License-Identifier: Apache-2.0
/// @file threads/DefaultThreadManager.h
/// @brief The thread pool that the loader SDK offers its hosts (exported by
///        the SDK as it is).
#pragma once

#include "core/SdkExport.h"
#include "threads/ThreadManager.h"

/// A new thread pool (KUtils::WinThreadManager); null when memory runs out.
TRX_SDK_API KUtils::ThreadManager* createDefaultThreadManager();

/// Destroys a manager made by createDefaultThreadManager; nothing for null.
/// Threads still held by work (frames' decoders) are waited for up to 2000 ms
/// each and then left running.
TRX_SDK_API void destroyDefaultThreadManager(KUtils::ThreadManager* manager);
