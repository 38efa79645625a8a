// SPDX-License-Identifier: Apache-2.0
/// @file platform/SignalCleanup.h
/// @brief What a program that writes files does when SIGINT, SIGTERM or
///        SIGHUP ends it: the new file it is writing is removed, a file it
///        writes in place is cut to length 0, and the program then ends by
///        the same signal, as it would have without the handlers.
///
/// The handlers are a program's choice: a library leaves a host's signals
/// alone, so only a program's main installs them. Without them the calls
/// that name a file do nothing. The files are named one at a time, from the
/// thread that installed the handlers; a signal that another thread receives
/// is passed on to that thread, so the handler always sees the names as that
/// thread left them.
#pragma once

namespace platform {

/// Installs the handlers for SIGINT, SIGTERM and SIGHUP on the calling
/// thread, which is then the one that names files. A signal that the program
/// was started with ignored (nohup, a background job) stays ignored.
/// @return 0 or the error number.
int installTerminationCleanup();

/// Holds SIGINT, SIGTERM and SIGHUP back on the calling thread for the
/// object's lifetime; one that arrives meanwhile is handled when it ends. A
/// file is created or renamed and named to the handlers while they are held,
/// so that the handlers never miss a file that exists.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    bool released_[3] = {false, false, false};  // held here, not before
};

/// Names the new file that a termination removes; null for none. The name
/// is copied. Call it with the signals held.
void removeOnTermination(const char* name);

/// Names the descriptor of a file written in place that a termination cuts
/// to length 0; -1 for none.
void cutOnTermination(int descriptor);

} // namespace platform
