// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileReplacementTest.cpp
/// @brief New files beside a target under names of their own, a mount
///        point told from a file of its folder, and the rename over it, in a
///        folder held open.
#include "platform/Descriptor.h"
#include "platform/FileReplacement.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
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

} // namespace
