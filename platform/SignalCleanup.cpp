// SPDX-License-Identifier: Apache-2.0
/// @file platform/SignalCleanup.cpp
/// @brief sigaction handlers that unlink or ftruncate, then re-raise with the
///        default action; pthread_sigmask holds the signals back; SIGXFSZ
///        ignored.
#include "platform/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// The signals whose default action does not end a process: it ignores them
// (SIGCHLD, SIGURG, SIGWINCH), stops (SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU) or
// continues (SIGCONT). Every other signal ends it, the real-time ones too.
constexpr int kNotEnding[] = {SIGCHLD, SIGURG, SIGWINCH, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

// The faults of the program's own code, left to end it as the system does: a
// program in that state is not trusted to clean up. SIGKILL cannot be caught.
constexpr int kLeftAlone[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGKILL};

template <size_t N>
bool listed(int signal, const int (&list)[N])
{
    for (int entry : list) {
        if (entry == signal) return true;
    }
    return false;
}

// Every signal from 1 to SIGRTMAX that ends a process by default, less those
// left alone and those the C library keeps for itself (its sigaction refuses
// the numbers between the kernel's first real-time signal and SIGRTMIN).
// Made once, on first use.
const sigset_t& terminationSignals()
{
    static const sigset_t signals = [] {
        sigset_t set;
        ::sigemptyset(&set);
        for (int signal = 1; signal <= SIGRTMAX; ++signal) {
            if (listed(signal, kNotEnding) || listed(signal, kLeftAlone)) continue;
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0) continue;
            ::sigaddset(&set, signal);
        }
        return set;
    }();
    return signals;
}

// What the handler reads. Only the installing thread writes it, and the
// handler runs only on that thread, so a write is never seen half done by
// the handler; the flags are sig_atomic_t as the handler's view of them.
std::atomic<bool> gInstalled{false};
pthread_t gOwner;
char gRemovedName[NAME_MAX + 1];  // in gRemovedFolder; the system refuses longer names
volatile std::sig_atomic_t gRemovedFolder = -1;  // -1: nothing to remove
volatile std::sig_atomic_t gCutDescriptor = -1;
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: pthread_self, pthread_kill, unlinkat,
// ftruncate, sigaction, sigemptyset, sigaddset, pthread_sigmask, raise.
extern "C" void onTerminationSignal(int signal)
{
    if (!pthread_equal(::pthread_self(), gOwner)) {
        // Handled where the names are kept; held there, it waits until
        // that thread has finished naming a file.
        const int savedErrno = errno;
        ::pthread_kill(gOwner, signal);
        errno = savedErrno;
        return;
    }
    // By the folder's descriptor, not its path: a path may be longer than the
    // system takes, and the folder may have been moved meanwhile.
    const int folder = gRemovedFolder;
    if (folder >= 0) ::unlinkat(folder, gRemovedName, 0);
    const int cut = gCutDescriptor;
    if (cut >= 0) (void)::ftruncate(cut, 0);

    // End by the same signal, so that the parent sees it in the status (and
    // SIGQUIT and SIGXCPU dump core, as they do by default).
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t self;
    ::sigemptyset(&self);
    ::sigaddset(&self, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    ::raise(signal);
}

// Names are kept only for the handlers' thread, and only once they exist.
bool namesAreKept() { return gInstalled.load() && pthread_equal(::pthread_self(), gOwner); }

} // namespace

int installTerminationCleanup()
{
    gOwner = ::pthread_self();
    struct sigaction cleanup {};
    cleanup.sa_handler = onTerminationSignal;
    cleanup.sa_flags = SA_RESTART;
    cleanup.sa_mask = terminationSignals();
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (::sigismember(&cleanup.sa_mask, signal) != 1) continue;
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0) return errno;
        if (previous.sa_handler == SIG_IGN) continue;
        if (::sigaction(signal, &cleanup, nullptr) != 0) return errno;
    }
    gInstalled.store(true);
    return 0;
}

int failWritesPastFileSizeLimit()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGXFSZ, &ignore, nullptr) == 0 ? 0 : errno;
}

TerminationSignalsHeld::TerminationSignalsHeld()
{
    ::sigemptyset(&released_);
    const sigset_t& signals = terminationSignals();
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &before) != 0) return;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (::sigismember(&signals, signal) == 1 && ::sigismember(&before, signal) == 0) {
            ::sigaddset(&released_, signal);
        }
    }
}

TerminationSignalsHeld::~TerminationSignalsHeld() { ::pthread_sigmask(SIG_UNBLOCK, &released_, nullptr); }

void removeOnTermination(int folder, const char* name)
{
    if (!namesAreKept()) return;
    gRemovedFolder = -1;
    if (folder < 0 || name == nullptr) return;
    const size_t length = std::strlen(name);
    if (length >= sizeof gRemovedName) return;
    // The name is complete before the handler may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(gRemovedName, name, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gRemovedFolder = folder;
}

void cutOnTermination(int descriptor)
{
    if (namesAreKept()) gCutDescriptor = descriptor;
}

} // namespace platform
