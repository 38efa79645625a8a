// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadManagerRegistry.h
/// @brief The process-wide stack of thread managers lent to the library.
///
/// The registry borrows the managers: it never creates, uses or destroys one.
/// It has no lock; it is changed and read by one thread at a time (the thread
/// that calls the loader and sets up parallel jobs).
#pragma once

#include "threads/ThreadManager.h"

/// Puts `manager` on top of the registry (the same manager may be pushed more
/// than once). When the registry cannot grow it stays as it was.
void pushThreadManager(KUtils::ThreadManager* manager);

/// Removes the top manager without touching it; nothing when the registry is
/// empty. Jobs that already took that manager keep it.
void popThreadManager();

/// The most recently pushed manager still registered; null when empty.
KUtils::ThreadManager* topThreadManager();
