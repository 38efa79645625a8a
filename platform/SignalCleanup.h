// SPDX-License-Identifier: Apache-2.0
/// @file platform/SignalCleanup.h
/// @brief What a program that writes files does when a signal ends it: the
///        new file it is writing is removed, a file it writes in place is cut
///        to length 0, and the program then ends by the same signal, as it
///        would have without the handlers. A file size limit fails the write
///        instead of ending the program.
///
/// The handlers are a program's choice: a library leaves a host's signals
/// alone, so only a program's main installs them. Without them the calls
/// that name a file do nothing. The files are named one at a time, from the
/// thread that installed the handlers; a signal that another thread receives
/// is passed on to that thread, so the handler always sees the names as that
/// thread left them. SIGKILL cannot be caught: it leaves the files as they
/// are at that moment.
#pragma once

#include <csignal>

namespace platform {

/// Installs the handlers on the calling thread, which is then the one that
/// names files, for every signal whose default action ends the process, as
/// derived from the signal numbers 1 to SIGRTMAX: SIGINT, SIGTERM, SIGHUP,
/// SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM,
/// SIGPROF, SIGIO, SIGPWR, SIGSTKFLT on Linux, and the real-time signals
/// SIGRTMIN to SIGRTMAX that the C library lets a program catch. Left as they
/// are: SIGKILL, which cannot be caught, and the faults of the program's own
/// code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT). A signal
/// that the program was started with ignored (nohup, a background job) stays
/// ignored.
/// @return 0 or the error number.
int installTerminationCleanup();

/// Ignores SIGXFSZ, so that a write past the process's file size limit
/// (`ulimit -f`) fails with EFBIG, as on a full disk, and is cleaned up as
/// any failed write, instead of ending the program with the file half
/// written.
/// @return 0 or the error number.
int failWritesPastFileSizeLimit();

/// Holds the signals of installTerminationCleanup back on the calling thread
/// for the object's lifetime; one that arrives meanwhile is handled when it
/// ends. A file is created or renamed and named to the handlers while they
/// are held, so that the handlers never miss a file that exists.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t released_;  // held here, not before
};

/// Names the new file that a termination removes: `name` in the folder whose
/// descriptor is `folder` (removed by unlinkat, so that a folder path of any
/// length, or a folder moved meanwhile, still finds it); -1 or null for
/// none. The name is copied; the descriptor must stay open until the file is
/// named no more. Call it with the signals held.
void removeOnTermination(int folder, const char* name);

/// Names the descriptor of a file written in place that a termination cuts
/// to length 0; -1 for none.
void cutOnTermination(int descriptor);

} // namespace platform
