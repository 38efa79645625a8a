// SPDX-License-Identifier: Apache-2.0
/// @file threads/PoolThread.cpp
/// @brief The pool thread's record, its references and its message queue.
#include "threads/PoolThread.h"

#include "core/RawMemory.h"
#include "threads/ThreadHelpers.h"

#include <mutex>
#include <new>

namespace KUtils {

void ThreadMessageQueue::push(int32_t code)
{
    Record* record = spent_;
    if (record) {
        spent_ = record->next;
    } else {
        record = &storage_.append();
    }
    record->code = code;
    record->next = nullptr;
    if (tail_) {
        tail_->next = record;
    } else {
        head_ = record;
    }
    tail_ = record;
    ++pending_;
}

bool ThreadMessageQueue::pop(int32_t& code)
{
    Record* record = head_;
    if (!record) return false;
    head_ = record->next;
    if (!head_) tail_ = nullptr;
    --pending_;
    code = record->code;
    record->next = spent_;
    spent_ = record;
    return true;
}

PoolThread* PoolThread::create(WinThreadManager* owner)
{
    void* storage = newAligned128(sizeof(PoolThread));
    if (!storage) throw std::bad_alloc();
    PoolThread* record = new (storage) PoolThread();
    record->manager = owner;
    return record;
}

void PoolThread::release()
{
    if (refCount.fetch_sub(1) != 1) return;
    this->~PoolThread();
    deleteAligned128(this);
}

void PoolThread::post(int32_t code)
{
    {
        std::lock_guard<SpinCriticalSection> guard(threadLock);
        queue.push(code);
    }
    wakeEvent.set();
}

int32_t PoolThread::takeMessage()
{
    for (;;) {
        {
            std::lock_guard<SpinCriticalSection> guard(threadLock);
            int32_t code = 0;
            if (queue.pop(code)) return code;
            wakeEvent.reset();
        }
        wakeEvent.wait();
    }
}

void PoolThread::applyName(const char* name)
{
    // Each run names its thread: a system call per thread and run, saved
    // when the thread serves the same work again.
    if (!name || name == appliedName) return;
    setThreadName(name);
    appliedName = name;
}

} // namespace KUtils
