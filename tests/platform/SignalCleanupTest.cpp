// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/SignalCleanupTest.cpp
/// @brief The termination handlers, each case in a child process of its
///        own, for every signal that ends a process by default: the file
///        they remove (its folder moved meanwhile too) or cut, the signal
///        that ends the child, a signal that another thread receives, one
///        that stays ignored, and the faults that keep their action.
#include "platform/SignalCleanup.h"
#include "tests/support/EndingSignals.h"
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

enum class Named { RemovedFile, RemovedFileOfMovedFolder, CutFile };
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

// Each signal removes the new file, cuts a file written in place, and waits
// while another thread receives it during a hold; the new file is found by
// its folder's descriptor after the folder moved; one signal ignored at the
// start stays ignored.
std::vector<CleanupCase> cleanupCases()
{
    std::vector<CleanupCase> cases;
    for (const trxtest::EndingSignal& s : trxtest::endingSignals()) {
        const std::string& name = s.name;
        cases.push_back({name + "RemovesTheNewFile", s.number, Named::RemovedFile, Sender::SameThread, s.number, -1});
        cases.push_back(
            {name + "CutsTheFileWrittenInPlace", s.number, Named::CutFile, Sender::SameThread, s.number, 0});
        cases.push_back({name + "FromOtherThreadWaitsForTheHold", s.number, Named::RemovedFile,
                         Sender::OtherThreadWhileHeld, s.number, -1});
    }
    cases.push_back({"RemovesTheNewFileOfAMovedFolder", SIGTERM, Named::RemovedFileOfMovedFolder,
                     Sender::SameThread, SIGTERM, -1});
    cases.push_back({"IgnoredSignalStaysIgnored", SIGHUP, Named::RemovedFile, Sender::IgnoredAtStart, 0, 5});
    cases.push_back({"IgnoredRealTimeSignalStaysIgnored", SIGRTMAX, Named::RemovedFile, Sender::IgnoredAtStart, 0, 5});
    return cases;
}

class SignalCleanup : public ::testing::TestWithParam<CleanupCase> {};

// The child: names the file (out.vdb in `folder`) as the case says, then
// gets the signal.
[[noreturn]] void runChild(const CleanupCase& c, const std::string& folder, const std::string& movedTo)
{
    const std::string file = folder + "/out.vdb";
    if (c.sender == Sender::IgnoredAtStart) std::signal(c.signal, SIG_IGN);
    // SIGQUIT and SIGXCPU dump no core in the test's folder.
    const struct rlimit noCore {0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(kSetupFailed);
    if (platform::installTerminationCleanup() != 0) ::_exit(kSetupFailed);
    const int fd = ::open(file.c_str(), O_WRONLY);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || folderFd < 0) ::_exit(kSetupFailed);
    {
        const platform::TerminationSignalsHeld held;
        if (c.named == Named::CutFile) platform::cutOnTermination(fd);
        else platform::removeOnTermination(folderFd, "out.vdb");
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
    if (c.named == Named::RemovedFileOfMovedFolder && ::rename(folder.c_str(), movedTo.c_str()) != 0) {
        ::_exit(kSetupFailed);
    }
    if (c.sender != Sender::OtherThreadWhileHeld) ::raise(c.signal);
    ::_exit(kStillAlive);
}

TEST_P(SignalCleanup, EndsByTheSignalWithoutTheFile)
{
    const CleanupCase& c = GetParam();
    trxtest::TempFolder dir;
    dir.makeFolder("out");
    dir.touch("out/out.vdb", "frame");
    const std::string movedTo = dir.file("moved");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runChild(c, dir.file("out"), movedTo);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.endedBy != 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), c.endedBy);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kStillAlive);
    }
    const std::string file = (c.named == Named::RemovedFileOfMovedFolder ? movedTo : dir.file("out")) + "/out.vdb";
    if (c.named == Named::RemovedFileOfMovedFolder) {
        ASSERT_EQ(::access(movedTo.c_str(), F_OK), 0) << "the folder was not moved";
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

// The faults of the program's own code, and the signals that do not end a
// process by default, keep the action they had: the handlers leave them.
TEST(SignalCleanupSet, LeavesFaultsAndSignalsThatDoNotEndAProcess)
{
    std::vector<int> leftAlone = {SIGCHLD, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
    for (const trxtest::EndingSignal& s : trxtest::faultSignals()) leftAlone.push_back(s.number);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // What they had: the default, or a sanitizer's own fault handler.
        std::vector<struct sigaction> before(leftAlone.size());
        for (size_t i = 0; i < leftAlone.size(); ++i) {
            if (::sigaction(leftAlone[i], nullptr, &before[i]) != 0) ::_exit(kSetupFailed);
        }
        if (platform::installTerminationCleanup() != 0) ::_exit(kSetupFailed);
        for (size_t i = 0; i < leftAlone.size(); ++i) {
            struct sigaction now {};
            if (::sigaction(leftAlone[i], nullptr, &now) != 0 || now.sa_handler != before[i].sa_handler) {
                ::_exit(leftAlone[i]);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the handlers took signal " << WEXITSTATUS(status);
}

} // namespace
