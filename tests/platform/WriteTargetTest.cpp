// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/WriteTargetTest.cpp
/// @brief The folder and name a write reaches: links followed, in a sticky
///        folder that others may write only the links of the user or of the
///        folder's owner, never a link on /proc nor on a mount made
///        nosymfollow; and whether a write would reach a given file.
#include "platform/WriteTarget.h"
#include "tests/support/FolderRestrictions.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const bool kRoot = ::geteuid() == 0;
constexpr uid_t kNobody = 65534;

// Whether `target` holds the folder that `folder` names (the same device and
// inode, however reached) and the name `name` in it.
::testing::AssertionResult reaches(const platform::WriteTarget& target, const std::string& folder,
                                   const std::string& name)
{
    struct stat byName {}, held {};
    if (::stat(folder.c_str(), &byName) != 0) return ::testing::AssertionFailure() << "no folder " << folder;
    if (::fstat(target.folder(), &held) != 0) return ::testing::AssertionFailure() << "no folder held";
    if (held.st_dev != byName.st_dev || held.st_ino != byName.st_ino) {
        return ::testing::AssertionFailure() << "the folder held is not " << folder;
    }
    if (target.name() != name) return ::testing::AssertionFailure() << "name " << target.name() << ", not " << name;
    return ::testing::AssertionSuccess();
}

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
        const size_t slash = c.target.rfind('/');
        EXPECT_TRUE(reaches(target, c.target.substr(0, slash), c.target.substr(slash + 1)));
        EXPECT_EQ(target.exists(), c.exists);
        if (c.exists && c.target == dir.file("real/out.vdb")) {
            EXPECT_EQ(target.status().st_ino, real.st_ino);
        }
    }
    // A name without a folder is in the current folder.
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve("no-such-name.vdb"), 0);
    EXPECT_TRUE(reaches(target, ".", "no-such-name.vdb"));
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
    EXPECT_TRUE(reaches(target, dir.path(), "n41"));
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

// The sticky-folder rule, for the process's own user: in a sticky folder that
// its group or other users may write, another user's entry is refused unless
// it is the folder owner's; a sticky folder lets only the entry's owner or
// its own replace an entry, so the others write it in place.
TEST(WriteTarget, StickyFolderRule)
{
    using platform::InFolder;
    const uid_t self = ::geteuid();
    const uid_t stranger = self + 1;
    const uid_t owner = self + 2;
    const struct {
        const char* name;
        unsigned folderMode;
        uid_t folderOwner;
        uid_t entryOwner;
        InFolder expected;
    } cases[] = {
        {"a stranger's, in a folder that is not sticky", 0777, owner, stranger, InFolder::Replace},
        {"a stranger's, in a sticky folder only its owner writes", 01755, owner, stranger, InFolder::WriteOnly},
        {"a stranger's, in the user's sticky folder only the user writes", 01755, self, stranger,
         InFolder::Replace},
        {"a stranger's, in a sticky folder its group writes", 01770, owner, stranger, InFolder::Refused},
        {"a stranger's, in a sticky folder its group and others read", 01775, owner, stranger, InFolder::Refused},
        {"a stranger's, in a sticky folder only others write", 01703, owner, stranger, InFolder::Refused},
        {"a stranger's, in a shared folder", 01777, owner, stranger, InFolder::Refused},
        {"a stranger's, in the user's own shared folder", 01777, self, stranger, InFolder::Refused},
        {"a stranger's, in the user's own group folder", 01770, self, stranger, InFolder::Refused},
        {"the user's, in a shared folder", 01777, owner, self, InFolder::Replace},
        {"the user's, in a group folder", 01770, owner, self, InFolder::Replace},
        {"the folder owner's, in a shared folder", 01777, owner, owner, InFolder::WriteOnly},
        {"the folder owner's, in a group folder", 01770, owner, owner, InFolder::WriteOnly},
    };
    for (const auto& c : cases) {
        struct stat folder {}, entry {};
        folder.st_mode = S_IFDIR | c.folderMode;
        folder.st_uid = c.folderOwner;
        entry.st_mode = S_IFREG | 0666;
        entry.st_uid = c.entryOwner;
        EXPECT_EQ(platform::stickyFolderRule(folder, entry), c.expected) << c.name;
        EXPECT_EQ(platform::trustedInFolder(folder, entry), c.expected != InFolder::Refused) << c.name;
    }
}

// Another user's link anywhere on the way through a sticky folder that
// others may write is not followed, a link to a folder as much as one to the
// file, in a folder that every user may write as in one that a group may.
TEST(WriteTarget, RefusesAnotherUsersLinkOnTheWay)
{
    if (!kRoot) GTEST_SKIP() << "plants another user's link, which takes root";
    for (const unsigned mode : {01777u, 01770u}) {
        SCOPED_TRACE(mode == 01777u ? "a folder every user may write" : "a folder its group may write");
        trxtest::TempFolder dir;
        dir.makeFolder("shared");
        dir.makeFolder("real");
        ASSERT_EQ(::chmod(dir.file("shared").c_str(), mode), 0);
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
        EXPECT_TRUE(reaches(target, dir.file("real"), "out.vdb"));
    }
}

// A link on /proc is never walked by its text, which names no path: the
// process's own link (/proc/self), an open file's link whose file was
// deleted ("name (deleted)"), a folder's (cwd), and a link of the user's
// that leads there.
TEST(WriteTarget, RefusesLinksOnProc)
{
    trxtest::TempFolder dir;
    dir.touch("victim", "open");
    const int fd = ::open(dir.file("victim").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(dir.file("victim").c_str()), 0);
    const std::string viaPid = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    ASSERT_EQ(::symlink(viaPid.c_str(), dir.file("to-proc").c_str()), 0);
    for (const std::string& name : {"/proc/self/fd/" + std::to_string(fd), viaPid,
                                    "/proc/" + std::to_string(::getpid()) + "/cwd/out.vdb", dir.file("to-proc")}) {
        platform::WriteTarget target;
        EXPECT_EQ(target.resolve(name.c_str()), EACCES) << name;
        EXPECT_EQ(target.folder(), -1) << name;
    }
    ::close(fd);
}

// A mount made nosymfollow lets no link on it be followed: the kernel
// refuses one as the last part of a name and as a folder on the way (ELOOP),
// and so does the walk, for the same names. A link elsewhere that leads onto
// the mount is followed, and a name on it without a link is reached.
TEST(WriteTarget, RefusesLinksOnANoSymfollowMount)
{
    trxtest::TempFolder dir;
    dir.makeFolder("mount");
    const std::string mount = dir.file("mount");
    ASSERT_EQ(::symlink("mount/real/out.vdb", dir.file("onto").c_str()), 0);
    const trxtest::PrivateMountsRun run = trxtest::inPrivateMounts([&](std::string& refused) {
        if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSYMFOLLOW, "size=1m") != 0) {
            refused = std::string("no tmpfs mounted nosymfollow: ") + std::strerror(errno);
            return std::string();
        }
        if (::mkdir((mount + "/real").c_str(), 0755) != 0 ||
            ::close(::creat((mount + "/real/out.vdb").c_str(), 0644)) != 0 ||
            ::symlink("real/out.vdb", (mount + "/last.vdb").c_str()) != 0 ||
            ::symlink("real/new.vdb", (mount + "/dangling.vdb").c_str()) != 0 ||
            ::symlink("real", (mount + "/folder").c_str()) != 0) {
            return std::string("the mount's files cannot be made: ") + std::strerror(errno);
        }
        const struct {
            std::string name;
            int error;  // of the walk and of the kernel's own open
        } cases[] = {
            {mount + "/last.vdb", ELOOP},
            {mount + "/dangling.vdb", ELOOP},
            {mount + "/folder/out.vdb", ELOOP},
            {mount + "/folder/new.vdb", ELOOP},
            {mount + "/real/out.vdb", 0},
            {dir.file("onto"), 0},
        };
        std::string report;
        for (const auto& c : cases) {
            platform::WriteTarget target;
            const int walked = target.resolve(c.name.c_str());
            const int fd = ::open(c.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int opened = fd < 0 ? errno : 0;
            if (fd >= 0) ::close(fd);
            if (walked != c.error || opened != c.error || (walked != 0) != (target.folder() < 0)) {
                report += c.name + ": walked " + std::strerror(walked) + ", opened " + std::strerror(opened) +
                          ", not " + std::strerror(c.error) + "\n";
            }
        }
        return report;
    });
    if (!run.refused.empty()) GTEST_SKIP() << run.refused;
    EXPECT_EQ(run.report, "");
}

} // namespace
