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

// The target of a name is where its links lead, the file there existing or
// not; a relative link is read from the link's own folder; a name that is no
// link is its own target.
TEST(FileReplacement, TargetFollowsLinks)
{
    trxtest::TempFolder dir;
    dir.makeFolder("real");
    dir.makeFolder("links");
    dir.touch("real/out.vdb", "x");
    struct Case {
        const char* name;     // in dir
        std::string leadsTo;  // the link's content; empty: no link
        std::string target;
    };
    const Case cases[] = {
        {"plain.vdb", "", dir.file("plain.vdb")},
        {"missing.vdb", "", dir.file("missing.vdb")},
        {"link.vdb", "real/out.vdb", dir.file("real/out.vdb")},
        {"links/up.vdb", "../real/out.vdb", dir.file("links/../real/out.vdb")},
        {"dangling.vdb", "real/new.vdb", dir.file("real/new.vdb")},
        {"absolute.vdb", dir.file("real/new.vdb"), dir.file("real/new.vdb")},
        {"chain.vdb", "links/up.vdb", dir.file("links/../real/out.vdb")},
    };
    dir.touch("plain.vdb");
    for (const Case& c : cases) {
        if (!c.leadsTo.empty()) {
            ASSERT_EQ(::symlink(c.leadsTo.c_str(), dir.file(c.name).c_str()), 0) << c.name;
        }
    }
    for (const Case& c : cases) {
        std::string target = "left over";
        EXPECT_EQ(platform::replacementTarget(dir.file(c.name).c_str(), target), 0) << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
    // A name without a folder keeps none.
    std::string target;
    EXPECT_EQ(platform::replacementTarget("no-such-name.vdb", target), 0);
    EXPECT_EQ(target, "no-such-name.vdb");
}

// Links that lead to each other, or too many in a row, end with ELOOP as
// the system's own lookups do; 40 in a row are still followed.
TEST(FileReplacement, EndlessLinksAreALoop)
{
    trxtest::TempFolder dir;
    ASSERT_EQ(::symlink("b", dir.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.file("b").c_str()), 0);
    std::string target;
    EXPECT_EQ(platform::replacementTarget(dir.file("a").c_str(), target), ELOOP);
    for (int i = 0; i < 41; ++i) {
        ASSERT_EQ(::symlink(("n" + std::to_string(i + 1)).c_str(), dir.file("n" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(platform::replacementTarget(dir.file("n1").c_str(), target), 0);
    EXPECT_EQ(target, dir.file("n41"));
    EXPECT_EQ(platform::replacementTarget(dir.file("n0").c_str(), target), ELOOP);
    EXPECT_EQ(platform::replacementTarget(nullptr, target), EINVAL);
}

} // namespace
