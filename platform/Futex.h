// SPDX-License-Identifier: Apache-2.0
/// @file platform/Futex.h
/// @brief Blocking a thread on a 32-bit word until another thread wakes it.
///
/// The word is an ordinary atomic that the caller changes with its own atomic
/// operations; these calls only put threads to sleep on it and wake them. The
/// waits are private to the process.
///
/// Threads blocked on one word may be told apart by channels (bits of a
/// mask): a wake reaches only threads whose wait shares a channel with it,
/// so that one word can keep separate lines of sleepers. Within a channel
/// the threads blocked longest are woken first.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

/// Every channel: a wait on it is reached by any wake, a wake on it reaches
/// any wait.
constexpr uint32_t kAllFutexChannels = 0xffffffffu;

/// Blocks the calling thread while `word` holds `expected`, until
/// `futexWake` on the same word and a shared channel wakes it or
/// `timeoutNanoseconds` have passed (negative: no limit). Returns at once
/// when the word holds another value (compared atomically with going to
/// sleep, so a change followed by a wake can never be missed).
/// @param channels the channels the wait listens on (not 0).
/// @return true when a wake ended the wait (the system rarely also returns so
///         without one), false when the word held another value, the time
///         ran out or a signal interrupted the wait.
bool futexWait(std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNanoseconds = -1,
               uint32_t channels = kAllFutexChannels);

/// Wakes up to `count` threads blocked in `futexWait` on `word` that listen
/// on one of `channels` (not 0).
/// @return the number of threads woken.
int futexWake(std::atomic<int32_t>& word, int count, uint32_t channels = kAllFutexChannels);

} // namespace platform
