// SPDX-License-Identifier: Apache-2.0
/// @file platform/Thread.cpp
/// @brief Linux threads: ids from gettid (asked once per thread), names
///        through pthread, priority through the per-thread nice value,
///        affinity through sched_setaffinity.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<int> g_failingStarts{0};

// The calling thread's kernel id once asked for, 0 before. The child of a
// fork starts with a copy of its parent's, which the fork handler forgets.
thread_local int t_threadId = 0;

void forgetThreadId() { t_threadId = 0; }

// Hand-over between startThread and the thread it starts: the new thread
// publishes its id, then runs the body.
struct StartRecord {
    ThreadMain main;
    void* argument;
    std::mutex lock;
    std::condition_variable published;
    int tid = 0;
};

void* threadTrampoline(void* raw)
{
    StartRecord* start = static_cast<StartRecord*>(raw);
    const ThreadMain main = start->main;
    void* const argument = start->argument;
    {
        std::lock_guard<std::mutex> guard(start->lock);
        start->tid = currentThread().tid;
        start->published.notify_one();
    }
    // `start` belongs to the starting thread from here on.
    main(argument);
    return nullptr;
}

// The thread id a handle names; the pseudo-handle names the caller.
int targetTid(const ThreadHandle& handle)
{
    return handle.isPseudo() ? currentThread().tid : handle.tid;
}

bool takeInjectedFailure()
{
    int left = g_failingStarts.load();
    while (left > 0) {
        if (g_failingStarts.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

} // namespace

bool startThread(ThreadMain main, void* argument, int stackSize, ThreadHandle& handle)
{
    handle.tid = 0;
    if (!main || takeInjectedFailure()) return false;

    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        const size_t size = static_cast<size_t>(stackSize) < static_cast<size_t>(PTHREAD_STACK_MIN)
                                ? static_cast<size_t>(PTHREAD_STACK_MIN)
                                : static_cast<size_t>(stackSize);
        ::pthread_attr_setstacksize(&attr, size);
    }
    StartRecord start;
    start.main = main;
    start.argument = argument;
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, &threadTrampoline, &start) == 0;
    ::pthread_attr_destroy(&attr);
    if (!started) return false;

    std::unique_lock<std::mutex> guard(start.lock);
    start.published.wait(guard, [&] { return start.tid != 0; });
    handle.tid = start.tid;
    return true;
}

void injectThreadStartFailures(int count) { g_failingStarts.store(count > 0 ? count : 0); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0)); }

void sleepMicroseconds(int us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us > 0 ? us : 0));
}

void yieldThread() { ::sched_yield(); }

ThreadHandle currentThread()
{
    ThreadHandle handle;
    handle.tid = static_cast<int>(currentThreadId());
    return handle;
}

ThreadHandle currentThreadPseudoHandle()
{
    ThreadHandle handle;
    handle.tid = kCallingThreadTid;
    return handle;
}

void closeThreadHandle(ThreadHandle& handle) { handle.tid = 0; }

int kernelThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

uint64_t currentThreadId()
{
    int id = t_threadId;
    if (id == 0) {
        // Without the fork handler a child would go on with its parent's id:
        // then the kernel is asked every time.
        static const bool forgottenOnFork = ::pthread_atfork(nullptr, nullptr, &forgetThreadId) == 0;
        id = kernelThreadId();
        if (forgottenOnFork) t_threadId = id;
    }
    return static_cast<uint64_t>(id);
}

int currentProcessId() { return static_cast<int>(::getpid()); }

void setCurrentThreadName(const char* name)
{
    if (!name) return;
    char cut[16];  // the kernel keeps 15 characters and the terminator
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    ::pthread_setname_np(::pthread_self(), cut);
}

bool setThreadGroupAffinity(const ThreadHandle& thread, uint16_t group, uint64_t mask)
{
    if (!thread.isOpen() || mask == 0) return false;
    const int first = int{group} * kProcessorsPerGroup;
    if (first + kProcessorsPerGroup > CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int bit = 0; bit < kProcessorsPerGroup; ++bit) {
        if (mask & (uint64_t{1} << bit)) CPU_SET(first + bit, &set);
    }
    return ::sched_setaffinity(targetTid(thread), sizeof set, &set) == 0;
}

// Linux threads have their own nice value, set through the thread id.
// Below normal is nice 1 (the step Windows takes below normal).
bool setThreadLowPriority(const ThreadHandle& thread, bool low)
{
    if (!thread.isOpen()) return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(targetTid(thread)), low ? 1 : 0) == 0;
}

bool isThreadLowPriority(const ThreadHandle& thread)
{
    if (!thread.isOpen()) return false;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(targetTid(thread)));
    return errno == 0 && nice > 0;
}

} // namespace platform
