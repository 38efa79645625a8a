// SPDX-License-Identifier: Apache-2.0
/// @file platform/Sleep.h
/// @brief Suspending the calling thread, with a replaceable sleep for tests.
///
/// Retry loops that wait between attempts sleep through `sleepMilliseconds`,
/// so tests can install a sleep that returns at once (and counts or acts on
/// each wait) instead of spending real seconds.
#pragma once

namespace platform {

/// Suspends the calling thread for at least `ms` milliseconds (none when
/// `ms` is 0 or negative).
void sleepMilliseconds(int ms);

/// A replacement sleep (tests); it follows the contract above or returns
/// early.
using SleepFunction = void (*)(int ms);

/// Installs fn as the sleep (null restores the system's). Not meant for
/// concurrent use with sleeps on other threads.
void setSleepFunction(SleepFunction fn);

} // namespace platform
