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
/// names files, for the signals that end a process by default and that a
/// handler may catch, sent by a user, a terminal, a timer or a limit, or met
/// on a closed pipe: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
/// SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF and SIGPIPE. A signal that the
/// program was started with ignored (nohup, a background job) stays ignored.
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

/// Names the new file that a termination removes; null for none. The name
/// is copied. Call it with the signals held.
void removeOnTermination(const char* name);

/// Names the descriptor of a file written in place that a termination cuts
/// to length 0; -1 for none.
void cutOnTermination(int descriptor);

} // namespace platform
