// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FolderRestrictions.cpp
/// @brief FS_IOC_SETFLAGS with FS_APPEND_FL; fork, unshare(CLONE_NEWNS) and
///        a private root mount, with the child's findings sent through a
///        pipe.
#include "tests/support/FolderRestrictions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trxtest {
namespace {

// Sets or clears the append-only flag of `folder`.
// @return 0 or the error number.
int setAppendOnly(const std::string& folder, bool on)
{
    // With O_DIRECTORY, a path that is not a folder fails here with its errno before any flag is
    // touched.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    // The current flags are read first, so that only the append-only bit changes and the folder's
    // other inode flags stay as they were.
    int error = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (error == 0) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        error = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return error;
}

// Writes all of `text` to `fd`.
void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Any other error, or a write of zero bytes, ends the loop quietly, so the parent may
        // receive a shortened text.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

AppendOnlyFolder::AppendOnlyFolder(const std::string& folder) : folder_(folder)
{
    // Without root the flag is never tried, and refused_ gives the reason a test shows when it
    // skips.
    if (::geteuid() != 0) {
        refused_ = "makes a folder append-only, which takes root";
    } else if (const int error = setAppendOnly(folder, true)) {
        refused_ = "the file system of " + folder + " refuses the append-only flag: " + std::strerror(error);
    }
}

AppendOnlyFolder::~AppendOnlyFolder()
{
    // The flag is cleared only when the constructor set it, so a refused folder is left as it was.
    if (refused_.empty()) setAppendOnly(folder_, false);
}

PrivateMountsRun inPrivateMounts(const std::function<std::string(std::string& refused)>& body)
{
    PrivateMountsRun run;
    if (::geteuid() != 0) {
        run.refused = "mounts a file system, which takes root";
        return run;
    }
    int fds[2];
    // O_CLOEXEC keeps both ends of the pipe out of any program the child runs with exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.report = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.report = std::string("no child: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (pid == 0) {
        // The first byte tells a refusal ('R') from a report ('F').
        ::close(fds[0]);
        std::string refused;
        std::string report;
        if (::unshare(CLONE_NEWNS) != 0) {
            refused = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refused = std::string("the mounts cannot be made private: ") + std::strerror(errno);
        } else {
            report = body(refused);
        }
        // One marker byte and then the text: a refusal gives "R" followed by the reason, and a
        // body that found all held gives the single byte "F".
        writeAll(fds[1], refused.empty() ? "F" + report : "R" + refused);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string told;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        told.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // The child is reaped before its status is looked at, and waitpid is tried again when a signal
    // interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that sent nothing, died from a signal or exited with a nonzero code counts as a
    // failure and not a refusal, and its raw wait status is shown.
    if (told.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.report = "the child ended without a report (status " + std::to_string(status) + ")";
    } else if (told[0] == 'R') {
        // The marker byte is dropped from the text.
        run.refused = told.substr(1);
    } else {
        run.report = told.substr(1);
    }
    return run;
}

} // namespace trxtest
