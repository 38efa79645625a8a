// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/EndingSignals.h
/// @brief The signals whose default action ends a process and that a
///        program's termination handlers clean up after, written out here
///        from the system's table of default actions rather than taken from
///        the library, with names that a test's name may carry.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace trxtest {

struct EndingSignal {
    int number;
    std::string name;  ///< "Sigterm", "Sigrtmin", "SigrtminPlus1", ...
};

inline void PrintTo(const EndingSignal& signal, std::ostream* os) { *os << signal.name; }

/// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
/// SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO and SIGPWR, then
/// SIGRTMIN to SIGRTMAX: every signal that ends a process by default except
/// SIGKILL and the faults of a program's own code.
std::vector<EndingSignal> endingSignals();

/// The faults of a program's own code (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
/// SIGTRAP, SIGSYS, SIGABRT), which a program leaves to end it as the system
/// does.
std::vector<EndingSignal> faultSignals();

} // namespace trxtest
