// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileReplacementTest.cpp
/// @brief New files beside a target under names of their own, a mount
///        point told from a file of its folder, and the rename over it, in a
///        folder held open; files without a name, named once, and
///        append-only folders told from others.
#include "platform/Descriptor.h"
#include "platform/FileReplacement.h"
#include "tests/support/FolderRestrictions.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The folder of a test, open as the rewrite holds it.
int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Each new file sits in the target's folder under a hidden name made from
// the target's, a different one each time, with the bits of a plain create.
TEST(FileReplacement, CreatesNewFilesBesideTheTarget)
{
    trxtest::TempFolder dir;
    const platform::Descriptor folder(openFolder(dir.path()));
    ASSERT_GE(folder.get(), 0);
    const std::string stem = ".out.vdb.";
    const mode_t saved = ::umask(027);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        const int fd = platform::createFileBeside(folder.get(), "out.vdb", name);
        ASSERT_GE(fd, 0) << errno;
        ::close(fd);
        EXPECT_EQ(name.rfind(stem, 0), 0u) << name;
        EXPECT_EQ(name.size(), stem.size() + 12) << name;
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_size, 0);
        names.insert(name);
    }
    ::umask(saved);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_FALSE(::access(dir.file("out.vdb").c_str(), F_OK) == 0);
}

// A target whose name is as long as a name may be still gets a new file: the
// new name keeps only the start of the target's.
TEST(FileReplacement, LongTargetNameStillGetsAFile)
{
    trxtest::TempFolder dir;
    const platform::Descriptor folder(openFolder(dir.path()));
    const std::string target(255, 'n');
    std::string name;
    const int fd = platform::createFileBeside(folder.get(), target, name);
    ASSERT_GE(fd, 0) << errno;
    ::close(fd);
    EXPECT_EQ(platform::replaceFileIn(folder.get(), name, target), 0);
    EXPECT_EQ(::access(dir.file(target).c_str(), F_OK), 0);
}

// A name that another file system is mounted on is told from a file of the
// folder itself, which a rename may replace.
TEST(FileReplacement, TellsAMountPointFromAFileOfItsFolder)
{
    trxtest::TempFolder dir;
    dir.touch("out.vdb", "earlier");
    const platform::Descriptor folder(openFolder(dir.path()));
    const platform::Descriptor root(openFolder("/"));
    const platform::Descriptor file(::open(dir.file("out.vdb").c_str(), O_RDONLY | O_CLOEXEC));
    const platform::Descriptor proc(openFolder("/proc"));
    ASSERT_GE(file.get(), 0);
    ASSERT_GE(proc.get(), 0) << "no /proc";
    bool mounted = true;
    EXPECT_EQ(platform::isMountPoint(folder.get(), file.get(), mounted), 0);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(platform::isMountPoint(root.get(), proc.get(), mounted), 0);
    EXPECT_TRUE(mounted);
    EXPECT_EQ(platform::isMountPoint(-1, file.get(), mounted), EBADF);
}

TEST(FileReplacement, FolderThatIsNotOpenGivesNoFile)
{
    std::string name = "left over";
    errno = 0;
    EXPECT_EQ(platform::createFileBeside(-1, "out.vdb", name), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(platform::createFileBeside(AT_FDCWD, "", name), -1);
    EXPECT_EQ(errno, EINVAL);
}

std::string textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file made without a name is not in its folder until it is named; a name
// that is taken is never replaced.
TEST(FileReplacement, NamesAFileWithoutANameOnceAndNeverOverAnother)
{
    trxtest::TempFolder dir;
    const platform::Descriptor folder(openFolder(dir.path()));
    const platform::Descriptor file(platform::createUnnamedFileIn(folder.get()));
    if (file.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        GTEST_SKIP() << "the file system makes no file without a name";
    }
    ASSERT_GE(file.get(), 0) << errno;
    ASSERT_EQ(::write(file.get(), "frame", 5), 5);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a name before the file is named";
    dir.touch("taken.vdb", "another's");
    EXPECT_EQ(platform::nameFileIn(folder.get(), file.get(), "taken.vdb"), EEXIST);
    EXPECT_EQ(textOf(dir.file("taken.vdb")), "another's");
    EXPECT_EQ(platform::nameFileIn(folder.get(), file.get(), "out.vdb"), 0);
    EXPECT_EQ(textOf(dir.file("out.vdb")), "frame");
}

// Naming a file by its descriptor alone is refused to a process that did not
// open it and lacks the capability (ENOENT): the file is then named through
// the process's own /proc entry of the descriptor. Here root makes the file,
// gives it to another user and names it as that user, in a child process.
TEST(FileReplacement, NamesAFileWithoutTheCapabilityToNameItByDescriptor)
{
    if (::geteuid() != 0) GTEST_SKIP() << "gives up root's rights, which takes root";
    trxtest::TempFolder dir;
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const platform::Descriptor folder(openFolder(dir.path()));
        const int fd = platform::createUnnamedFileIn(folder.get());
        if (fd < 0) ::_exit(errno == EOPNOTSUPP || errno == EISDIR ? 3 : 1);
        if (::fchown(fd, kNobody, kNobody) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(1);
        }
        ::_exit(platform::nameFileIn(folder.get(), fd, "out.vdb") == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the file system makes no file without a name";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(::access(dir.file("out.vdb").c_str(), F_OK), 0);
}

// An append-only folder is told from others, by a descriptor opened for
// reading or only to walk.
TEST(FileReplacement, TellsAnAppendOnlyFolder)
{
    trxtest::TempFolder dir;
    dir.makeFolder("plain");
    dir.makeFolder("append");
    for (const int flags : {O_RDONLY, O_PATH}) {
        const platform::Descriptor plain(::open(dir.file("plain").c_str(), flags | O_DIRECTORY | O_CLOEXEC));
        EXPECT_FALSE(platform::isAppendOnlyFolder(plain.get()));
    }
    const trxtest::AppendOnlyFolder appendOnly(dir.file("append"));
    if (!appendOnly.refused().empty()) GTEST_SKIP() << appendOnly.refused();
    for (const int flags : {O_RDONLY, O_PATH}) {
        const platform::Descriptor append(::open(dir.file("append").c_str(), flags | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(platform::isAppendOnlyFolder(append.get())) << (flags == O_PATH ? "O_PATH" : "O_RDONLY");
    }
    EXPECT_FALSE(platform::isAppendOnlyFolder(-1));
}

} // namespace
