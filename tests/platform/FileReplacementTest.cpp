// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileReplacementTest.cpp
/// @brief New files beside a target under names of their own, and the
///        rename over it.
#include "platform/FileReplacement.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each new file sits in the target's folder under a hidden name made from
// the target's, a different one each time, with the bits of a plain create.
TEST(FileReplacement, CreatesNewFilesBesideTheTarget)
{
    trxtest::TempFolder dir;
    const std::string target = dir.file("out.vdb");
    const std::string stem = dir.path() + "/.out.vdb.";
    const mode_t saved = ::umask(027);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        std::FILE* f = platform::createFileBeside(target.c_str(), name);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(name.rfind(stem, 0), 0u) << name;
        EXPECT_EQ(name.size(), stem.size() + 12) << name;
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_size, 0);
        names.insert(name);
    }
    ::umask(saved);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_FALSE(::access(target.c_str(), F_OK) == 0);
}

// A target whose name is as long as a name may be still gets a new file: the
// new name keeps only the start of the target's.
TEST(FileReplacement, LongTargetNameStillGetsAFile)
{
    trxtest::TempFolder dir;
    const std::string target = dir.file(std::string(255, 'n'));
    std::string name;
    std::FILE* f = platform::createFileBeside(target.c_str(), name);
    ASSERT_NE(f, nullptr) << errno;
    std::fclose(f);
    EXPECT_EQ(platform::replaceFile(name.c_str(), target.c_str()), 0);
    EXPECT_EQ(::access(target.c_str(), F_OK), 0);
}

TEST(FileReplacement, FolderThatIsMissingGivesNoFile)
{
    trxtest::TempFolder dir;
    std::string name = "left over";
    errno = 0;
    EXPECT_EQ(platform::createFileBeside(dir.file("missing/out.vdb").c_str(), name), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(name.empty());
}

// The target of a link is the file it leads to; a name that does not exist
// is its own target.
TEST(FileReplacement, TargetFollowsLinks)
{
    trxtest::TempFolder dir;
    dir.makeFolder("real");
    dir.touch("real/out.vdb", "x");
    ASSERT_EQ(::symlink("real/out.vdb", dir.file("link.vdb").c_str()), 0);
    char resolved[4096];
    ASSERT_NE(::realpath(dir.file("real/out.vdb").c_str(), resolved), nullptr);
    EXPECT_EQ(platform::replacementTarget(dir.file("link.vdb").c_str()), resolved);
    EXPECT_EQ(platform::replacementTarget(dir.file("new.vdb").c_str()), dir.file("new.vdb"));
}

} // namespace
