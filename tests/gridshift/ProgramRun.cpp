// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramRun.cpp
/// @brief fork and exec with a pipe for the output, poll with a deadline,
///        SIGKILL when it passes.
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trxtest {
namespace {

// Takes the user and group id `id`, with no other groups, for good (a child
// of this root process).
bool becomeUser(uid_t id)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
}

// The processors a child may use: all of this process's, or one under
// ThreadSanitizer. OpenVDB gathers statistics with TBB while it writes a
// file, and TBB, built without the sanitizer, hides its synchronisation, so
// every such reduction on several threads reports as a race. TBB sizes its
// pool from the processors the process may use: on one it stays on the
// converter's own thread, and the sanitizer still sees all of the program's
// code.
cpu_set_t childProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return set;
#if TRX_TEST_UNDER_TSAN
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            break;
        }
    }
#endif
    return set;
}

// The child's side, between fork and exec: only calls that are safe there.
[[noreturn]] void execChild(char* const* argv, int outputFd, const ProgramLimits& limits,
                            const cpu_set_t& processors)
{
    if (CPU_COUNT(&processors) > 0 && ::sched_setaffinity(0, sizeof processors, &processors) != 0) ::_exit(126);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    if (nullFd < 0 || ::dup2(nullFd, 0) < 0 || ::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0) ::_exit(126);
    // The signals as a shell gives them to a job it starts, whatever this
    // process does with them: none ignored or blocked (SIGXFSZ too, as
    // `ulimit -f` leaves it: a write past the limit then ends the program
    // unless it ignores the signal itself). SIGKILL, SIGSTOP and the C
    // library's own signals are refused, and need nothing.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    sigset_t all;
    ::sigfillset(&all);
    if (::sigprocmask(SIG_UNBLOCK, &all, nullptr) != 0) ::_exit(126);
    // A signal that dumps core by default (SIGQUIT) leaves no core file in
    // the test's folder.
    const struct rlimit noCore {0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(126);
    if (limits.maxFileBytes >= 0) {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        limit.rlim_cur = static_cast<rlim_t>(limits.maxFileBytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (!limits.bindFrom.empty()) {
        // Private, so that the mount stays in the child's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(limits.bindFrom.c_str(), limits.bindOnto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(kMountRefused);
        }
    }
    if (limits.user >= 0 && !becomeUser(static_cast<uid_t>(limits.user))) ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
}

} // namespace

StartedProgram startProgram(const std::vector<std::string>& argv, const ProgramLimits& limits)
{
    StartedProgram program;
    std::vector<std::string> storage(argv);
    std::vector<char*> args;
    for (std::string& a : storage) args.push_back(a.data());
    args.push_back(nullptr);

    const cpu_set_t processors = childProcessors();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed: " << errno;
        return program;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return program;
    }
    if (pid == 0) execChild(args.data(), pipeFds[1], limits, processors);
    ::close(pipeFds[1]);
    using Clock = std::chrono::steady_clock;
    program.pid = pid;
    program.outputFd = pipeFds[0];
    program.deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
    return program;
}

ProgramResult finishProgram(StartedProgram& program)
{
    ProgramResult result;
    if (program.pid < 0) return result;
    const pid_t pid = program.pid;
    const int outputFd = program.outputFd;
    program.pid = -1;
    program.outputFd = -1;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = program.deadline;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        struct pollfd p {outputFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, killed ? -1 : static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end: every writer (the child) is gone
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(outputFd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.timedOut = killed;
    if (!killed && WIFEXITED(status)) {
        result.finished = true;
        result.exitCode = WEXITSTATUS(status);
    }
    if (!killed && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramLimits& limits)
{
    StartedProgram program = startProgram(argv, limits);
    return finishProgram(program);
}

bool programStartsAs(const std::string& program, int64_t user)
{
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::_exit(becomeUser(static_cast<uid_t>(user)) && ::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace trxtest
