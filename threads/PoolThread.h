// SPDX-License-Identifier: Apache-2.0
/// @file threads/PoolThread.h
/// @brief One thread of the thread pool: its work of the moment, its state and
///        its private message queue.
#pragma once

#include "platform/Event.h"
#include "platform/Thread.h"
#include "threads/ChunkedList.h"
#include "threads/CriticalSection.h"
#include "threads/ThreadManager.h"

#include <atomic>
#include <cstdint>

namespace KUtils {

class WinThreadManager;
struct ThreadLatch;

/// The orders a pool thread serves.
enum ThreadMessage : int32_t {
    ThreadRun = 0x1000,        ///< run the current multi-thread procedure
    ThreadTerminate = 0x1001,  ///< end the thread
    ThreadRunSingle = 0x1002,  ///< run the current single procedure
};

/// States of a pool thread, changed only atomically.
enum PoolThreadState : int32_t {
    PoolThreadIdle = 0,
    PoolThreadRunning = 1,
    PoolThreadTerminated = 2,  ///< gone (or never started)
    PoolThreadReserved = 3,    ///< handed to a caller, no work yet
    PoolThreadStarting = 4,    ///< created, its thread has not begun
};

/// A first-in first-out queue of message codes. Records are taken from
/// storage in blocks of 100 and reused through a spent list; none is freed
/// singly. Not locked: the owning PoolThread guards it with its threadLock.
class ThreadMessageQueue {
public:
    ThreadMessageQueue() = default;
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    void push(int32_t code);
    /// Takes the oldest message; false when none is pending.
    bool pop(int32_t& code);
    int32_t pending() const { return pending_; }

private:
    struct Record {
        int32_t code = 0;
        Record* next = nullptr;
    };
    ChunkedList<Record> storage_{100};
    Record* head_ = nullptr;
    Record* tail_ = nullptr;
    Record* spent_ = nullptr;
    int32_t pending_ = 0;
};

/// One pool thread. Allocated 128-byte aligned (each on its own cache lines)
/// and freed by whichever of the pool and the thread drops the last reference.
struct alignas(128) PoolThread {
    MultiThreadProcedure* procedure = nullptr;  ///< of the current multi-thread run
    int32_t* abortPointer = nullptr;            ///< &procedure->abortCode
    int32_t progressCounter = 0;                ///< raised by the procedure (atomically)
    int32_t index = 0;                          ///< index within the run; 0 for single runs
    std::atomic<int32_t> state{PoolThreadIdle};
    platform::ThreadHandle threadHandle;
    ThreadLatch* latch = nullptr;               ///< of the current multi-thread run
    int32_t threadCount = 0;
    WinThreadManager* manager = nullptr;
    ThreadProcedure* singleProcedure = nullptr;
    intptr_t singleArgument = 0;
    ThreadMessageQueue queue;
    platform::Event wakeEvent{false};           ///< auto reset
    SpinCriticalSection threadLock;             ///< guards `queue`
    std::atomic<int32_t> refCount{1};           ///< the pool's; the running thread holds another
    /// The priority last given to the thread (1 low, 0 normal, -1 none yet),
    /// written by the caller that holds the thread reserved.
    int32_t appliedLowPriority = -1;
    /// The name last given to the thread by the thread itself (the
    /// procedure's text, compared by address).
    const char* appliedName = nullptr;

    /// A new record from newAligned128; throws std::bad_alloc when none.
    static PoolThread* create(WinThreadManager* owner);
    /// Drops one reference and frees the record with the last.
    void release();

    /// Queues `code` and wakes the thread.
    void post(int32_t code);
    /// Waits for and takes the next message.
    int32_t takeMessage();
    /// Names the calling thread (this record's) with `name` unless it has
    /// that name already; nothing for null.
    void applyName(const char* name);
};

} // namespace KUtils
