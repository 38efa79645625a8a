// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProcNameTest.cpp
/// @brief Destinations named through /proc, whose links the kernel resolves
///        to an object that their text does not name: the converter refuses
///        them, and writes neither that object nor a file named after the
///        text.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;
const std::string kWriteFailed =
    "An error has been encountered while converting frame 1: Unable to write to destination file\n";

class GridshiftProcName : public trxtest::ConverterTest {
protected:
    // Converts the frame frame.ulv, written first, to `destination`.
    trxtest::ProgramResult convertTo(const std::string& destination)
    {
        writeFrame("frame.ulv");
        return trxtest::runProgram({kProgram, "-silent", "-srcfile", at("frame.ulv"), "-dstfile", destination}, {});
    }
};

// The whole content of an open file.
std::string contentOf(int fd)
{
    char buffer[256];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// An open file that was deleted, named by its descriptor's link: the
// program's own (/proc/self/fd/N, the descriptor passed on to it) and this
// process's (/proc/PID/fd/N). The link's text, "victim (deleted)", would
// name a new file beside where the victim was.
TEST_F(GridshiftProcName, DeletedOpenFileIsRefused)
{
    const std::string victim = at("victim");
    trxtest::writeFileText(victim, "open file");
    // Without O_CLOEXEC: the program inherits it under the same number.
    const int fd = ::open(victim.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::unlink(victim.c_str()), 0);
    const std::string number = std::to_string(fd);
    for (const std::string& name :
         {"/proc/self/fd/" + number, "/proc/" + std::to_string(::getpid()) + "/fd/" + number}) {
        SCOPED_TRACE(name);
        const trxtest::ProgramResult r = convertTo(name);
        ASSERT_TRUE(r.finished) << r.output;
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.output, kWriteFailed);
        EXPECT_EQ(contentOf(fd), "open file");
        EXPECT_EQ(trxtest::folderEntries(dir_.string()), Names{"frame.ulv"});
    }
    ::close(fd);
}

// A process in a mount namespace of its own, with a file system mounted on
// ns/ that holds x, until its pipe closes.
class NamespaceHolder {
public:
    explicit NamespaceHolder(const std::string& folder)
    {
        const std::string file = folder + "/x";  // made before the fork
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            char made = 0;
            // Private, so that the mount stays in this namespace.
            if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("trx-ns", folder.c_str(), "tmpfs", 0, "size=1m") == 0) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                made = fd >= 0 && ::write(fd, "namespace file", 14) == 14 ? 1 : 0;
            }
            if (::write(ready[1], &made, 1) != 1) ::_exit(1);
            char end;
            while (::read(hold[0], &end, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        holdFd_ = hold[1];
        char made = 0;
        while (::read(ready[0], &made, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        mounted_ = made == 1;
    }
    ~NamespaceHolder()
    {
        if (holdFd_ >= 0) ::close(holdFd_);
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    NamespaceHolder(const NamespaceHolder&) = delete;
    NamespaceHolder& operator=(const NamespaceHolder&) = delete;

    int pid() const { return pid_; }
    bool mounted() const { return mounted_; }

private:
    int pid_ = -1;
    int holdFd_ = -1;
    bool mounted_ = false;
};

// A name through another process's root, /proc/PID/root/..., when that
// process has a mount namespace of its own: the link's text, "/", would lead
// to this namespace's folder, where nothing is mounted.
TEST_F(GridshiftProcName, AnotherMountNamespacesRootIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "makes a mount namespace, which takes root";
    const std::string folder = at("ns");
    std::filesystem::create_directory(folder);
    const NamespaceHolder holder(folder);
    ASSERT_GT(holder.pid(), 0);
    if (!holder.mounted()) GTEST_SKIP() << "the system refuses a mount namespace or a mount in it";
    const std::string throughRoot = "/proc/" + std::to_string(holder.pid()) + "/root" + folder + "/x";
    const trxtest::ProgramResult r = convertTo(throughRoot);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, kWriteFailed);
    // Neither this namespace's folder nor the other's file is written.
    EXPECT_EQ(trxtest::folderEntries(folder), Names{});
    const std::vector<char> kept = trxtest::readFileBytes(throughRoot);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "namespace file");
}

} // namespace
