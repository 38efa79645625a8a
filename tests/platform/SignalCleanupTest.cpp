// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/SignalCleanupTest.cpp
/// @brief The termination handlers, each case in a child process of its
///        own: the file they remove or cut, the signal that ends the child,
///        a signal that another thread receives, and one that stays ignored.
#include "platform/SignalCleanup.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Exit codes of a child that went wrong before its signal.
constexpr int kSetupFailed = 100;
constexpr int kGoneTooEarly = 101;
constexpr int kStillAlive = 102;

enum class Named { RemovedFile, CutFile };
enum class Sender { SameThread, OtherThreadWhileHeld, IgnoredAtStart };

struct CleanupCase {
    std::string name;
    int signal;
    Named named;
    Sender sender;
    int endedBy;      // the signal that ends the child; 0: it exits by itself
    long sizeAfter;   // of the file: -1 removed
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

// The signals that end a process by default and that the handlers clean up
// after.
struct EndingSignal {
    int signal;
    const char* name;
};
const EndingSignal kEndingSignals[] = {
    {SIGINT, "Sigint"},   {SIGTERM, "Sigterm"}, {SIGHUP, "Sighup"},   {SIGQUIT, "Sigquit"},
    {SIGALRM, "Sigalrm"}, {SIGUSR1, "Sigusr1"}, {SIGUSR2, "Sigusr2"}, {SIGXCPU, "Sigxcpu"},
    {SIGVTALRM, "Sigvtalrm"}, {SIGPROF, "Sigprof"}, {SIGPIPE, "Sigpipe"},
};

// Each signal removes the new file, cuts a file written in place, and waits
// while another thread receives it during a hold; one ignored at the start
// stays ignored.
std::vector<CleanupCase> cleanupCases()
{
    std::vector<CleanupCase> cases;
    for (const EndingSignal& s : kEndingSignals) {
        const std::string name = s.name;
        cases.push_back({name + "RemovesTheNewFile", s.signal, Named::RemovedFile, Sender::SameThread, s.signal, -1});
        cases.push_back({name + "CutsTheFileWrittenInPlace", s.signal, Named::CutFile, Sender::SameThread, s.signal, 0});
        cases.push_back({name + "FromOtherThreadWaitsForTheHold", s.signal, Named::RemovedFile,
                         Sender::OtherThreadWhileHeld, s.signal, -1});
    }
    cases.push_back({"IgnoredSignalStaysIgnored", SIGHUP, Named::RemovedFile, Sender::IgnoredAtStart, 0, 5});
    return cases;
}

class SignalCleanup : public ::testing::TestWithParam<CleanupCase> {};

// The child: names the file as the case says, then gets the signal.
[[noreturn]] void runChild(const CleanupCase& c, const std::string& file)
{
    if (c.sender == Sender::IgnoredAtStart) std::signal(c.signal, SIG_IGN);
    // SIGQUIT and SIGXCPU dump no core in the test's folder.
    const struct rlimit noCore {0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(kSetupFailed);
    if (platform::installTerminationCleanup() != 0) ::_exit(kSetupFailed);
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(kSetupFailed);
    {
        const platform::TerminationSignalsHeld held;
        if (c.named == Named::RemovedFile) platform::removeOnTermination(file.c_str());
        if (c.named == Named::CutFile) platform::cutOnTermination(fd);
        if (c.sender == Sender::OtherThreadWhileHeld) {
            // The other thread's handler passes the signal on to this one,
            // which holds it until the file is named. (A new thread starts
            // with its creator's mask: it lets the signal in itself.)
            std::thread([&c] {
                sigset_t own;
                sigemptyset(&own);
                sigaddset(&own, c.signal);
                ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
                ::raise(c.signal);
            }).join();
            if (::access(file.c_str(), F_OK) != 0) ::_exit(kGoneTooEarly);
            if (::creat((file + ".held").c_str(), 0600) < 0) ::_exit(kSetupFailed);
        }
    }
    if (c.sender != Sender::OtherThreadWhileHeld) ::raise(c.signal);
    ::_exit(kStillAlive);
}

TEST_P(SignalCleanup, EndsByTheSignalWithoutTheFile)
{
    const CleanupCase& c = GetParam();
    trxtest::TempFolder dir;
    const std::string file = dir.file("out.vdb");
    dir.touch("out.vdb", "frame");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runChild(c, file);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.endedBy != 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), c.endedBy);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kStillAlive);
    }
    struct stat st {};
    const long size = ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    EXPECT_EQ(size, c.sizeAfter);
    // The child lived on, holding the signal, until it let it in.
    if (c.sender == Sender::OtherThreadWhileHeld) {
        EXPECT_EQ(::access((file + ".held").c_str(), F_OK), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalCleanup, ::testing::ValuesIn(cleanupCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
