// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadManagerRegistry.h
/// @brief The process-wide stack of thread managers lent to the library.
///
/// The registry borrows the managers: it never creates, uses or destroys one.
/// The host's thread pushes and pops while any thread that decodes reads the
/// top, each under the registry's lock.
#pragma once

#include "threads/ThreadManager.h"

/// Puts `manager` on top of the registry (the same manager may be pushed more
/// than once). @return false, with the registry as it was, when it cannot
/// grow: the caller must then not pop for this push.
bool pushThreadManager(KUtils::ThreadManager* manager);

/// Removes the top manager without touching it; nothing when the registry is
/// empty. Work that already took that manager keeps it until it returns.
void popThreadManager();

/// The most recently pushed manager still registered; null when empty.
KUtils::ThreadManager* topThreadManager();
