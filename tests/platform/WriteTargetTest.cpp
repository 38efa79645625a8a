// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/WriteTargetTest.cpp
/// @brief The folder and name a write reaches: links followed, and in a
///        sticky folder that every user may write only the links of the
///        user or of the folder's owner.
#include "platform/WriteTarget.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const bool kRoot = ::geteuid() == 0;
constexpr uid_t kNobody = 65534;

// The target of a name is where its links lead, the file there existing or
// not; a relative link is read from the link's own folder; a name that is no
// link is its own target.
TEST(WriteTarget, FollowsLinks)
{
    trxtest::TempFolder dir;
    dir.makeFolder("real");
    dir.makeFolder("links");
    dir.touch("real/out.vdb", "x");
    struct Case {
        const char* name;     // in dir
        std::string leadsTo;  // the link's content; empty: no link
        std::string target;
        bool exists;
    };
    const Case cases[] = {
        {"plain.vdb", "", dir.file("plain.vdb"), true},
        {"missing.vdb", "", dir.file("missing.vdb"), false},
        {"link.vdb", "real/out.vdb", dir.file("real/out.vdb"), true},
        {"links/up.vdb", "../real/out.vdb", dir.file("links/../real/out.vdb"), true},
        {"dangling.vdb", "real/new.vdb", dir.file("real/new.vdb"), false},
        {"absolute.vdb", dir.file("real/new.vdb"), dir.file("real/new.vdb"), false},
        {"chain.vdb", "links/up.vdb", dir.file("links/../real/out.vdb"), true},
        {"folderlink/out.vdb", "", dir.file("real/out.vdb"), true},
    };
    dir.touch("plain.vdb");
    ASSERT_EQ(::symlink("real", dir.file("folderlink").c_str()), 0);
    for (const Case& c : cases) {
        if (!c.leadsTo.empty()) {
            ASSERT_EQ(::symlink(c.leadsTo.c_str(), dir.file(c.name).c_str()), 0) << c.name;
        }
    }
    struct stat real {};
    ASSERT_EQ(::stat(dir.file("real/out.vdb").c_str(), &real), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WriteTarget target;
        ASSERT_EQ(target.resolve(dir.file(c.name).c_str()), 0);
        EXPECT_EQ(target.path(), c.target);
        EXPECT_EQ(target.exists(), c.exists);
        // The folder held open is the one the name is in.
        struct stat byName {}, held {};
        ASSERT_EQ(::stat(c.target.substr(0, c.target.rfind('/')).c_str(), &byName), 0);
        ASSERT_EQ(::fstat(target.folder(), &held), 0);
        EXPECT_EQ(held.st_ino, byName.st_ino);
        if (c.exists && c.target == dir.file("real/out.vdb")) {
            EXPECT_EQ(target.status().st_ino, real.st_ino);
        }
    }
    // A name without a folder keeps none.
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve("no-such-name.vdb"), 0);
    EXPECT_EQ(target.path(), "no-such-name.vdb");
}

// Links that lead to each other, or too many in a row, end with ELOOP as
// the system's own lookups do; 40 in a row are still followed.
TEST(WriteTarget, EndlessLinksAreALoop)
{
    trxtest::TempFolder dir;
    ASSERT_EQ(::symlink("b", dir.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.file("b").c_str()), 0);
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve(dir.file("a").c_str()), ELOOP);
    EXPECT_EQ(target.folder(), -1);
    for (int i = 0; i < 41; ++i) {
        ASSERT_EQ(::symlink(("n" + std::to_string(i + 1)).c_str(), dir.file("n" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(target.resolve(dir.file("n1").c_str()), 0);
    EXPECT_EQ(target.path(), dir.file("n41"));
    EXPECT_EQ(target.resolve(dir.file("n0").c_str()), ELOOP);
}

// Names that cannot be a file to write, with the system's error for each.
TEST(WriteTarget, RefusesWhatCannotBeAFile)
{
    trxtest::TempFolder dir;
    dir.touch("file");
    ASSERT_EQ(::symlink("sub/", dir.file("to-folder").c_str()), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.file("missing/out.vdb"), ENOENT},
        {dir.file("file/out.vdb"), ENOTDIR},
        {dir.file("out/"), EISDIR},
        {dir.path() + "/.", EISDIR},
        {dir.path() + "/..", EISDIR},
        {dir.file("to-folder"), EISDIR},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        platform::WriteTarget target;
        EXPECT_EQ(target.resolve(c.path.c_str()), c.error) << c.path;
        EXPECT_EQ(target.folder(), -1) << c.path;
    }
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve(nullptr), EINVAL);
}

// The sticky-folder rule, for the process's own user.
TEST(WriteTarget, TrustsInASharedFolderOnlyTheUsersAndTheOwners)
{
    const uid_t self = ::geteuid();
    const uid_t stranger = self + 1;
    const uid_t owner = self + 2;
    const struct {
        const char* name;
        unsigned folderMode;
        uid_t entryOwner;
        bool trusted;
    } cases[] = {
        {"a stranger's, in a folder that is not sticky", 0777, stranger, true},
        {"a stranger's, in a sticky folder that not everyone may write", 01775, stranger, true},
        {"a stranger's, in a shared folder", 01777, stranger, false},
        {"the user's, in a shared folder", 01777, self, true},
        {"the folder owner's, in a shared folder", 01777, owner, true},
    };
    for (const auto& c : cases) {
        struct stat folder {}, entry {};
        folder.st_mode = S_IFDIR | c.folderMode;
        folder.st_uid = owner;
        entry.st_mode = S_IFLNK | 0777;
        entry.st_uid = c.entryOwner;
        EXPECT_EQ(platform::trustedInFolder(folder, entry), c.trusted) << c.name;
    }
}

// Another user's link anywhere on the way through a shared folder is not
// followed, a link to a folder as much as one to the file.
TEST(WriteTarget, RefusesAnotherUsersLinkOnTheWay)
{
    if (!kRoot) GTEST_SKIP() << "plants another user's link, which takes root";
    trxtest::TempFolder dir;
    dir.makeFolder("shared");
    dir.makeFolder("real");
    ASSERT_EQ(::chmod(dir.file("shared").c_str(), 01777), 0);
    ASSERT_EQ(::symlink("../real", dir.file("shared/folder").c_str()), 0);
    ASSERT_EQ(::symlink("../real/out.vdb", dir.file("shared/out.vdb").c_str()), 0);
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve(dir.file("shared/folder/out.vdb").c_str()), 0);
    EXPECT_EQ(target.resolve(dir.file("shared/out.vdb").c_str()), 0);
    for (const char* link : {"shared/folder", "shared/out.vdb"}) {
        ASSERT_EQ(::lchown(dir.file(link).c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(target.resolve(dir.file("shared/folder/out.vdb").c_str()), EACCES);
    EXPECT_EQ(target.resolve(dir.file("shared/out.vdb").c_str()), EACCES);
    // The folder's owner's links are followed.
    ASSERT_EQ(::chown(dir.file("shared").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(target.resolve(dir.file("shared/folder/out.vdb").c_str()), 0);
    EXPECT_EQ(target.path(), dir.file("shared/../real/out.vdb"));
}

} // namespace
