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

// The signals that end a process by default, other than a fault of the
// program's own code. The faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS) are left to end it as the system does: a program in that
// state is not trusted to clean up. SIGXFSZ is ignored instead, so that the
// write fails (see failWritesPastFileSizeLimit).
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                            SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE};

sigset_t terminationSignals()
{
    sigset_t signals;
    ::sigemptyset(&signals);
    for (int signal : kSignals) ::sigaddset(&signals, signal);
    return signals;
}

// What the handler reads. Only the installing thread writes it, and the
// handler runs only on that thread, so a write is never seen half done by
// the handler; the flags are sig_atomic_t as the handler's view of them.
std::atomic<bool> gInstalled{false};
pthread_t gOwner;
char gRemovedName[PATH_MAX];  // the system refuses longer names
volatile std::sig_atomic_t gRemoveNamed = 0;
volatile std::sig_atomic_t gCutDescriptor = -1;
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: pthread_self, pthread_kill, unlink,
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
    if (gRemoveNamed != 0) ::unlink(gRemovedName);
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
    for (int signal : kSignals) {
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
    const sigset_t signals = terminationSignals();
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &before) != 0) return;
    for (int signal : kSignals) {
        if (::sigismember(&before, signal) == 0) ::sigaddset(&released_, signal);
    }
}

TerminationSignalsHeld::~TerminationSignalsHeld() { ::pthread_sigmask(SIG_UNBLOCK, &released_, nullptr); }

void removeOnTermination(const char* name)
{
    if (!namesAreKept()) return;
    gRemoveNamed = 0;
    if (name == nullptr) return;
    const size_t length = std::strlen(name);
    if (length >= sizeof gRemovedName) return;
    std::memcpy(gRemovedName, name, length + 1);
    gRemoveNamed = 1;
}

void cutOnTermination(int descriptor)
{
    if (namesAreKept()) gCutDescriptor = descriptor;
}

} // namespace platform
