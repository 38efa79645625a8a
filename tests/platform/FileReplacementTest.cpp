// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileReplacementTest.cpp
/// @brief New files beside a target under names of their own, and the
///        rename over it, in a folder held open.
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
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Each new file sits in the target's folder under a hidden name made from
// the target's, a different one each time, with the bits of a plain create.
TEST(FileReplacement, CreatesNewFilesBesideTheTarget)
{
    trxtest::TempFolder dir;
    const OpenFolder folder(dir.path());
    ASSERT_GE(folder.fd(), 0);
    const std::string stem = ".out.vdb.";
    const mode_t saved = ::umask(027);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        const int fd = platform::createFileBeside(folder.fd(), "out.vdb", name);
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
    const OpenFolder folder(dir.path());
    const std::string target(255, 'n');
    std::string name;
    const int fd = platform::createFileBeside(folder.fd(), target, name);
    ASSERT_GE(fd, 0) << errno;
    ::close(fd);
    EXPECT_EQ(platform::replaceFileIn(folder.fd(), name, target), 0);
    EXPECT_EQ(::access(dir.file(target).c_str(), F_OK), 0);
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
