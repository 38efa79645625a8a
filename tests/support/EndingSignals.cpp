// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/EndingSignals.cpp
/// @brief The table of signal(7) for Linux, by hand.
#include "tests/support/EndingSignals.h"

#include <csignal>

namespace trxtest {

std::vector<EndingSignal> endingSignals()
{
    // SIGSTKFLT is listed only where the headers define it.
    std::vector<EndingSignal> signals = {
        {SIGHUP, "Sighup"},   {SIGINT, "Sigint"},       {SIGQUIT, "Sigquit"}, {SIGUSR1, "Sigusr1"},
        {SIGUSR2, "Sigusr2"}, {SIGPIPE, "Sigpipe"},     {SIGALRM, "Sigalrm"}, {SIGTERM, "Sigterm"},
#ifdef SIGSTKFLT
        {SIGSTKFLT, "Sigstkflt"},
#endif
        {SIGXCPU, "Sigxcpu"}, {SIGXFSZ, "Sigxfsz"},     {SIGVTALRM, "Sigvtalrm"}, {SIGPROF, "Sigprof"},
        {SIGIO, "Sigio"},     {SIGPWR, "Sigpwr"},
    };
    // The real-time signals are named by their offset from SIGRTMIN: SIGRTMIN itself is
    // "Sigrtmin", SIGRTMIN + 3 is "SigrtminPlus3", up to SIGRTMAX.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        const int above = signal - SIGRTMIN;
        signals.push_back({signal, above == 0 ? "Sigrtmin" : "SigrtminPlus" + std::to_string(above)});
    }
    return signals;
}

std::vector<EndingSignal> faultSignals()
{
    // The faults are kept out of endingSignals and listed here.
    return {{SIGSEGV, "Sigsegv"}, {SIGBUS, "Sigbus"}, {SIGFPE, "Sigfpe"},  {SIGILL, "Sigill"},
            {SIGTRAP, "Sigtrap"}, {SIGSYS, "Sigsys"}, {SIGABRT, "Sigabrt"}};
}

} // namespace trxtest
