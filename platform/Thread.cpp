// SPDX-License-Identifier: Apache-2.0
/// @file platform/Thread.cpp
/// @brief Linux threads: ids from gettid, names through pthread, priority
///        through the per-thread nice value, affinity through sched_setaffinity.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

ThreadHandle currentThread()
{
    ThreadHandle handle;
    handle.tid = static_cast<int>(::syscall(SYS_gettid));
    return handle;
}

void closeThreadHandle(ThreadHandle& handle) { handle.tid = 0; }

uint64_t currentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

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
    return ::sched_setaffinity(thread.tid, sizeof set, &set) == 0;
}

// Linux threads have their own nice value, set through the thread id.
// Below normal is nice 1 (the step Windows takes below normal).
bool setThreadLowPriority(const ThreadHandle& thread, bool low)
{
    if (!thread.isOpen()) return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread.tid), low ? 1 : 0) == 0;
}

bool isThreadLowPriority(const ThreadHandle& thread)
{
    if (!thread.isOpen()) return false;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread.tid));
    return errno == 0 && nice > 0;
}

} // namespace platform
