// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileRewriteTest.cpp
/// @brief A rewrite's commit (the new file's data synced before the rename,
///        the folder after it), a rename or a sync that fails, the old
///        file's attributes given to the new file before its content, a
///        failure or a refusal while they are read or given, two writers in
///        place, a lock of either kind that another holder keeps (and a
///        file it replaces or removes meanwhile), the file that must not be
///        written, what a watcher of the old file sees, and an append-only
///        folder. The failures are injected through the replacement calls of
///        FileReplacement.h and the attribute calls of FileAttributes.h.
#include "platform/Descriptor.h"
#include "platform/FileLock.h"
#include "platform/FileOpen.h"
#include "platform/FileReplacement.h"
#include "platform/FileRewrite.h"
#include "platform/SignalCleanup.h"
#include "tests/support/FailingAttributeCalls.h"
#include "tests/support/FolderRestrictions.h"
#include "tests/support/LockWait.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

std::string textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Rewrites `path` with `content`.
// @return the error of open or finish; 0 when both succeeded.
int rewrite(const std::string& path, const std::string& content)
{
    platform::FileRewrite output;
    if (const int error = output.open(path.c_str())) return error;
    if (std::fputs(content.c_str(), output.stream()) < 0) return EIO;
    return output.finish();
}

// Every name in the folder, sorted.
std::vector<std::string> namesIn(const trxtest::TempFolder& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Hidden names left in the folder: new files that were not cleaned up.
std::vector<std::string> hiddenNames(const trxtest::TempFolder& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// The replacement calls, recorded, or failing with a chosen error.
std::vector<std::string> gCalls;
int gRenameError = 0;
int gSyncError = 0;        // of every sync
int gFolderSyncError = 0;  // of a folder's sync only

std::string kindOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "?";
    if (S_ISDIR(st.st_mode)) return "folder";
    return "file of " + std::to_string(st.st_size) + " bytes";
}

int recordedRename(int fromFolder, const char* from, int toFolder, const char* to)
{
    gCalls.push_back("rename");
    if (gRenameError != 0) {
        errno = gRenameError;
        return -1;
    }
    return ::renameat(fromFolder, from, toFolder, to);
}

int recordedSync(int fd)
{
    const std::string kind = kindOf(fd);
    gCalls.push_back("sync " + kind);
    const int error = kind == "folder" && gFolderSyncError != 0 ? gFolderSyncError : gSyncError;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return ::fsync(fd);
}

class FileRewriteCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCalls.clear();
        gRenameError = 0;
        gSyncError = 0;
        gFolderSyncError = 0;
        platform::setReplacementCalls(recordedRename, recordedSync);
    }
    void TearDown() override { platform::setReplacementCalls(nullptr, nullptr); }

    trxtest::TempFolder dir_;
};

// The new file's data reaches the disk before the rename that puts it under
// the name, and the rename before the rewrite reports success; a file
// written in place is synced before it is closed.
TEST_F(FileRewriteCommit, SyncsTheDataBeforeTheRenameAndTheFolderAfter)
{
    const std::string path = dir_.file("out.vdb");
    using Calls = std::vector<std::string>;
    const Calls beside{"sync file of 11 bytes", "rename", "sync folder"};
    EXPECT_EQ(rewrite(path, "new content"), 0);
    EXPECT_EQ(gCalls, beside) << "a new file";
    gCalls.clear();
    EXPECT_EQ(rewrite(path, "new content"), 0);
    EXPECT_EQ(gCalls, beside) << "a replacement";
    gCalls.clear();
    ASSERT_EQ(::link(path.c_str(), dir_.file("second").c_str()), 0);
    EXPECT_EQ(rewrite(path, "in place"), 0);
    EXPECT_EQ(gCalls, Calls{"sync file of 8 bytes"}) << "in place";
    EXPECT_EQ(textOf(dir_.file("second")), "in place");
}

// A rename that fails keeps the old file, whatever the reason: the new file
// is removed, and nothing is copied over the old one (a mount point, which
// cannot be renamed over, is found before the content is written).
TEST_F(FileRewriteCommit, FailedRenameKeepsTheOldFile)
{
    for (const int error : {EBUSY, EXDEV, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        const std::string path = dir_.file("out.vdb");
        std::ofstream(path) << "earlier";
        const ino_t before = inodeOf(path);
        gRenameError = error;
        EXPECT_EQ(rewrite(path, "new content"), error);
        EXPECT_EQ(textOf(path), "earlier");
        EXPECT_EQ(inodeOf(path), before);
        EXPECT_TRUE(hiddenNames(dir_).empty()) << testing::PrintToString(hiddenNames(dir_));
    }
}

// A sync that fails is a failed write: a new file is removed and the old one
// kept; a file written in place is cut to length 0, as after any failed
// write in place.
TEST_F(FileRewriteCommit, FailedSyncFailsTheWrite)
{
    gSyncError = EIO;
    const std::string path = dir_.file("out.vdb");
    std::ofstream(path) << "earlier";
    EXPECT_EQ(rewrite(path, "new content"), EIO);
    EXPECT_EQ(textOf(path), "earlier");
    EXPECT_TRUE(hiddenNames(dir_).empty()) << testing::PrintToString(hiddenNames(dir_));

    ASSERT_EQ(::link(path.c_str(), dir_.file("second").c_str()), 0);
    EXPECT_EQ(rewrite(path, "new content"), EIO);
    EXPECT_EQ(textOf(path), "");
}

// A folder that fails to sync after the rename fails the rewrite, but the
// new content is under the name then, and the rewrite says so (named()): the
// old file is gone, and nothing is left beside the new one. Any earlier
// failure leaves named() false.
TEST_F(FileRewriteCommit, FailedFolderSyncLeavesTheNewFileNamed)
{
    const std::string path = dir_.file("out.vdb");
    std::ofstream(path) << "earlier";
    gFolderSyncError = EIO;
    platform::FileRewrite output;
    ASSERT_EQ(output.open(path.c_str()), 0);
    ASSERT_GE(std::fputs("new content", output.stream()), 0);
    EXPECT_EQ(output.finish(), EIO);
    EXPECT_TRUE(output.named());
    EXPECT_EQ(textOf(path), "new content");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.vdb"});

    gFolderSyncError = 0;
    gSyncError = EIO;
    ASSERT_EQ(output.open(path.c_str()), 0);
    ASSERT_GE(std::fputs("third", output.stream()), 0);
    EXPECT_EQ(output.finish(), EIO);
    EXPECT_FALSE(output.named());
    EXPECT_EQ(textOf(path), "new content");
}

// The new file takes the old file's attributes while it is still empty:
// owner, group, extended attributes and bits are decided before the content.
TEST(FileRewrite, NewFileTakesTheAttributesBeforeTheContent)
{
    trxtest::TempFolder dir;
    const std::string path = dir.file("out.vdb");
    std::ofstream(path) << "earlier file";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (::setxattr(path.c_str(), "user.frame", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    platform::FileRewrite output;
    ASSERT_EQ(output.open(path.c_str()), 0);
    const std::vector<std::string> hidden = hiddenNames(dir);
    ASSERT_EQ(hidden.size(), 1u);
    const std::string beside = dir.file(hidden[0]);
    struct stat st {};
    ASSERT_EQ(::stat(beside.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    char value[16];
    EXPECT_EQ(::getxattr(beside.c_str(), "user.frame", value, sizeof value), 4);
    ASSERT_GE(std::fputs("new content", output.stream()), 0);
    ASSERT_EQ(output.finish(), 0);
    EXPECT_EQ(textOf(path), "new content");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

class FileRewriteAttributes : public ::testing::Test {
protected:
    trxtest::FailingAttributeCalls calls_;
    trxtest::TempFolder dir_;
};

// Only a refusal (the process may not, the file system does not take it)
// sends the content in place; any other failure while the old file's
// attributes are read or given to the new file fails the rewrite, with the
// old file untouched and the new file removed. Each call fails every time.
TEST_F(FileRewriteAttributes, OnlyARefusalWritesInPlace)
{
    using trxtest::AttributeCall;
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        AttributeCall call;
        int error;
        bool inPlace;  // else failed with `error`
    } cases[] = {
        {"list", AttributeCall::List, EIO, false},       {"list", AttributeCall::List, EACCES, true},
        {"get", AttributeCall::Get, EIO, false},         {"get", AttributeCall::Get, EPERM, true},
        {"set", AttributeCall::Set, ENOSPC, false},      {"set", AttributeCall::Set, EDQUOT, false},
        {"set", AttributeCall::Set, EIO, false},         {"set", AttributeCall::Set, EPERM, true},
        {"set", AttributeCall::Set, ENOTSUP, true},      {"set", AttributeCall::Set, E2BIG, true},
        {"chown", AttributeCall::Chown, EIO, false},     {"chown", AttributeCall::Chown, EPERM, true},
        {"chown", AttributeCall::Chown, EINVAL, true},  // an id the namespace cannot map
        {"chmod", AttributeCall::Chmod, EIO, false},     {"chmod", AttributeCall::Chmod, EPERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::strerror(c.error));
        // Another owner, so that the new file is given one (root only).
        if (c.call == AttributeCall::Chown && !root) continue;
        const std::string path = dir_.file("out.vdb");
        std::ofstream(path) << "earlier";
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        if (::setxattr(path.c_str(), "user.frame", "kept", 4, 0) != 0) {
            GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
        }
        const ino_t before = inodeOf(path);
        calls_.fail(c.call, c.error);
        EXPECT_EQ(rewrite(path, "new content"), c.inPlace ? 0 : c.error);
        calls_.fail(c.call, 0);
        EXPECT_EQ(textOf(path), c.inPlace ? "new content" : "earlier");
        EXPECT_EQ(inodeOf(path), before);
        EXPECT_EQ(hiddenNames(dir_), std::vector<std::string>{});
        std::filesystem::remove(path);
    }
}

// A file with a second hard link, so that it is written in place.
std::string fileWrittenInPlace(const trxtest::TempFolder& dir)
{
    const std::string path = dir.file("out.vdb");
    std::ofstream(path) << "earlier file";
    EXPECT_EQ(::link(path.c_str(), dir.file("second").c_str()), 0);
    return path;
}

// A writer in place takes the file's lock before it cuts the file, and
// holds it to the end: while another holds it, the writer waits, says so,
// and the file stays as it was; once it is released, the writer goes on.
TEST(FileRewrite, WritersInPlaceTakeTurns)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::minutes(2)});
    trxtest::TempFolder dir;
    const std::string path = fileWrittenInPlace(dir);
    std::FILE* holder = std::fopen(path.c_str(), "r+");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(platform::tryLockWholeFile(holder, true));

    std::promise<void> waiting;
    int result = -1;
    std::thread writer([&] {
        platform::FileRewrite output;
        int error = output.open(path.c_str(), [&] { waiting.set_value(); });
        if (error == 0) error = std::fputs("second writer", output.stream()) < 0 ? EIO : output.finish();
        result = error;
    });
    std::future<void> told = waiting.get_future();
    EXPECT_EQ(told.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the writer did not wait";
    EXPECT_EQ(textOf(path), "earlier file");
    std::fclose(holder);
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(textOf(path), "second writer");
}

// A lock that another holder keeps past the limit ends the wait: the
// rewrite fails (ETIMEDOUT), the waiter having been told once, and the file
// stays as it was.
TEST(FileRewrite, LockWaitEndsAtItsLimit)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::milliseconds(200)});
    trxtest::TempFolder dir;
    const std::string path = fileWrittenInPlace(dir);
    const ino_t before = inodeOf(path);
    trxtest::ReadLockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    int told = 0;
    platform::FileRewrite output;
    EXPECT_EQ(output.open(path.c_str(), [&] { ++told; }), ETIMEDOUT);
    EXPECT_EQ(output.stream(), nullptr);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(textOf(path), "earlier file");
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
}

// A lock of either kind that another holds is waited for; the holder may
// change any part of the name before it lets the lock go: replace the file
// by rename, remove its names, point the link that the name is, or the link
// that is its folder, elsewhere, or rename the folder away and make it
// anew. The lock then taken is on a file that the name no longer leads to:
// the name is walked again and the content reaches what it now leads to (by
// a replacement, or as a new file), and the old file, reached by its second
// link, is not cut.
TEST(FileRewrite, LockedFileChangedByItsHolderIsWalkedAgain)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::minutes(2)});
    using trxtest::LockKind;
    using Change = trxtest::HolderChange;
    const struct {
        const char* name;
        LockKind kind;
        Change change;
        const char* second;  // the second link's content after; null: gone
    } cases[] = {
        {"fcntl, released", LockKind::Posix, Change::None, "new content"},
        {"flock, released", LockKind::Flock, Change::None, "new content"},
        {"fcntl, replaced by rename", LockKind::Posix, Change::Replaced, "earlier file"},
        {"flock, replaced by rename", LockKind::Flock, Change::Replaced, "earlier file"},
        {"fcntl, both names removed", LockKind::Posix, Change::Removed, nullptr},
        {"flock, both names removed", LockKind::Flock, Change::Removed, nullptr},
        {"fcntl, link retargeted", LockKind::Posix, Change::LinkRetargeted, "earlier file"},
        {"flock, link retargeted", LockKind::Flock, Change::LinkRetargeted, "earlier file"},
        {"fcntl, folder renamed and made anew", LockKind::Posix, Change::FolderRenamed, "earlier file"},
        {"flock, folder renamed and made anew", LockKind::Flock, Change::FolderRenamed, "earlier file"},
        {"fcntl, folder link switched", LockKind::Posix, Change::FolderLinkSwitched, "earlier file"},
        {"flock, folder link switched", LockKind::Flock, Change::FolderLinkSwitched, "earlier file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::TempFolder dir;
        trxtest::LockedDestination destination;
        ASSERT_EQ(trxtest::makeLockedDestination(c.change, dir.path(), destination), 0);
        trxtest::ReadLockHolder holder(destination.name, c.kind);
        ASSERT_TRUE(holder.locked());
        int told = 0;
        // Runs while the rewrite waits for the lock: the holder's change,
        // then its release.
        const auto holderLetsGo = [&] {
            ++told;
            EXPECT_EQ(trxtest::changeLockedFile(c.change, destination), 0);
            holder.release();
        };
        platform::FileRewrite output;
        ASSERT_EQ(output.open(destination.name.c_str(), holderLetsGo), 0);
        ASSERT_GE(std::fputs("new content", output.stream()), 0);
        ASSERT_EQ(output.finish(), 0);
        EXPECT_EQ(told, 1) << "the rewrite did not wait for the lock";
        EXPECT_EQ(textOf(destination.name), "new content");
        if (c.second != nullptr) {
            EXPECT_EQ(textOf(destination.second), c.second);
        } else {
            EXPECT_FALSE(std::filesystem::exists(destination.second));
        }
        EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
    }
}

// A change that the test makes from inside the write: run once, by the
// write's own sync of a file written in place, or just before the rename
// that puts a new file under the name.
std::function<int()> gChangeInTheWrite;
int gChangeError = 0;

void changeOnce()
{
    if (gChangeInTheWrite) gChangeError = std::exchange(gChangeInTheWrite, nullptr)();
}

int renameAfterTheChange(int fromFolder, const char* from, int toFolder, const char* to)
{
    changeOnce();
    return ::renameat(fromFolder, from, toFolder, to);
}

int syncAfterTheChange(int fd)
{
    changeOnce();
    return ::fsync(fd);
}

// The name may be changed while the content is written, by any program:
// moved away with another file put in its place, removed, a link on the way
// pointed elsewhere, the folder renamed away and made anew. Once complete
// and synced, the name is walked once more; where it no longer leads to the
// file written, the rewrite fails (ESTALE, nameMoved()) and leaves alone
// both what is under the name now and the file written, which holds the
// whole content (reached by its other link, or in the folder renamed away).
// A change that leaves the name leading to the file written is no failure.
TEST(FileRewrite, NameChangedDuringTheWriteIsFound)
{
    using Change = trxtest::HolderChange;
    const struct {
        const char* name;
        Change change;
        bool inPlace;               // else written beside; out/out.vdb
        bool existing;              // beside: a file was there (replaced)
        const char* underTheName;   // what the name leads to after; null: none
        const char* writtenFile;    // where the content went, in the folder
    } cases[] = {
        {"in place, unchanged", Change::None, true, true, "new content", "second"},
        {"in place, another file renamed over the name", Change::Replaced, true, true, "holder's bytes", "second"},
        {"in place, both names removed", Change::Removed, true, true, nullptr, nullptr},
        {"in place, the link that the name is retargeted", Change::LinkRetargeted, true, true, "holder's bytes",
         "second"},
        {"in place, the folder renamed and made anew", Change::FolderRenamed, true, true, "holder's bytes",
         "out.prev/out.vdb"},
        {"in place, the folder link switched", Change::FolderLinkSwitched, true, true, "holder's bytes", "second"},
        {"replaced, unchanged", Change::None, false, true, "new content", "out/out.vdb"},
        {"replaced, the folder renamed and made anew", Change::FolderRenamed, false, true, "holder's bytes",
         "out.prev/out.vdb"},
        {"a new name, the folder renamed and made anew", Change::FolderRenamed, false, false, "holder's bytes",
         "out.prev/out.vdb"},
    };
    platform::setReplacementCalls(renameAfterTheChange, syncAfterTheChange);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::TempFolder dir;
        trxtest::LockedDestination destination;
        if (c.inPlace) {
            ASSERT_EQ(trxtest::makeLockedDestination(c.change, dir.path(), destination), 0);
        } else {
            dir.makeFolder("out");
            destination.name = dir.file("out/out.vdb");
            if (c.existing) dir.touch("out/out.vdb", "earlier file");
        }
        gChangeError = 0;
        gChangeInTheWrite = [&] { return trxtest::changeLockedFile(c.change, destination); };
        platform::FileRewrite output;
        ASSERT_EQ(output.open(destination.name.c_str()), 0);
        ASSERT_GE(std::fputs("new content", output.stream()), 0);
        const bool moved = c.change != Change::None;
        EXPECT_EQ(output.finish(), moved ? ESTALE : 0);
        EXPECT_FALSE(gChangeInTheWrite) << "the write made no sync or rename that the change could run in";
        EXPECT_EQ(gChangeError, 0) << std::strerror(gChangeError);
        EXPECT_EQ(output.nameMoved(), moved);
        if (moved) {
            EXPECT_FALSE(output.named()) << "the name holds another file";
        }
        if (c.underTheName != nullptr) {
            EXPECT_EQ(textOf(destination.name), c.underTheName);
        } else {
            EXPECT_FALSE(std::filesystem::exists(destination.name));
        }
        if (c.writtenFile != nullptr) {
            EXPECT_EQ(textOf(dir.file(c.writtenFile)), "new content");
        }
        EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
    }
    gChangeInTheWrite = nullptr;
    platform::setReplacementCalls(nullptr, nullptr);
}

// The descriptor of a file written in place is opened before the wait for
// its lock, with the rights of that moment. A holder that makes the file
// read-only (here its owner, chmod 444) before it lets the lock go takes
// the write away: the file is refused (EACCES) once the lock is taken, and
// keeps its bytes and its mode. Run in a child process as another user than
// root, whose rights the system would not check.
TEST(FileRewrite, LockedFileMadeReadOnlyByItsHolderIsRefused)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::minutes(2)});
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    for (const trxtest::LockKind kind : {trxtest::LockKind::Posix, trxtest::LockKind::Flock}) {
        SCOPED_TRACE(kind == trxtest::LockKind::Posix ? "fcntl" : "flock");
        trxtest::TempFolder dir;
        const std::string path = fileWrittenInPlace(dir);
        ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        if (root) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
                ::_exit(100);
            }
            if (::access(path.c_str(), R_OK | W_OK) != 0) ::_exit(101);
            trxtest::ReadLockHolder holder(path, kind);
            if (!holder.locked()) ::_exit(102);
            int told = 0;
            const auto holderLetsGo = [&] {
                ++told;
                if (::chmod(path.c_str(), 0444) != 0) ::_exit(103);
                holder.release();
            };
            platform::FileRewrite output;
            const int error = output.open(path.c_str(), holderLetsGo);
            if (told != 1) ::_exit(104);
            ::_exit(error);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "user " << kNobody << " cannot reach the temporary folder";
        EXPECT_EQ(WEXITSTATUS(status), EACCES) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(textOf(path), "earlier file");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
    }
}

// An fcntl write lock on the whole file by `command` (F_SETLK, F_OFD_SETLK,
// F_OFD_SETLKW). @return 0 or the error number.
int wholeFileWriteLock(int fd, int command)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from 0, length 0: the whole file
    return ::fcntl(fd, command, &lock) == 0 ? 0 : errno;
}

// A file written in place holds a lock of each kind until it is finished:
// another writer that asks for either, or for a POSIX lock, is refused until
// then.
TEST(FileRewrite, WriterInPlaceHoldsEveryKindOfLock)
{
    const struct {
        const char* name;
        int (*tryLock)(int fd);  // 0, or the error of a refused lock
    } kinds[] = {
        {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }},
        {"fcntl F_SETLK", [](int fd) { return wholeFileWriteLock(fd, F_SETLK); }},
        {"fcntl F_OFD_SETLK", [](int fd) { return wholeFileWriteLock(fd, F_OFD_SETLK); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        trxtest::TempFolder dir;
        const std::string path = fileWrittenInPlace(dir);
        platform::FileRewrite output;
        ASSERT_EQ(output.open(path.c_str()), 0);
        {
            const platform::Descriptor other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_GE(other.get(), 0);
            const int refused = kind.tryLock(other.get());
            EXPECT_TRUE(refused == EAGAIN || refused == EACCES) << std::strerror(refused);
        }
        ASSERT_GE(std::fputs("new content", output.stream()), 0);
        ASSERT_EQ(output.finish(), 0);
        const platform::Descriptor other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        EXPECT_EQ(kind.tryLock(other.get()), 0);
    }
}

// A holder of a flock lock that then waits for an fcntl lock, while the
// rewrite waits for it: the rewrite holds neither kind while it waits, so
// the holder gets its second lock, finishes and lets both go, and the
// rewrite then takes its turn. A rewrite that kept its fcntl lock while it
// waited for flock would wait for the holder until its limit, and the holder
// for it.
TEST(FileRewrite, HolderOfOneKindWaitingForTheOtherTakesItsTurn)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::minutes(2)});
    trxtest::TempFolder dir;
    const std::string path = fileWrittenInPlace(dir);
    platform::Descriptor holder(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(holder.get(), 0);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

    // Whether the rewrite waited: told from its wait, or once it has opened
    // without one.
    std::promise<bool> waited;
    int result = -1;
    std::thread writer([&] {
        bool told = false;
        platform::FileRewrite output;
        int error = output.open(path.c_str(), [&] {
            told = true;
            waited.set_value(true);
        });
        if (!told) waited.set_value(false);
        if (error == 0) error = std::fputs("rewrite", output.stream()) < 0 ? EIO : output.finish();
        result = error;
    });
    if (!waited.get_future().get()) {
        ADD_FAILURE() << "the rewrite did not wait for the flock lock";
        holder.reset();
        writer.join();
        return;
    }
    int taken;
    while ((taken = wholeFileWriteLock(holder.get(), F_OFD_SETLKW)) == EINTR) {
    }
    EXPECT_EQ(taken, 0) << std::strerror(taken);
    EXPECT_EQ(::pwrite(holder.get(), "holder", 6, 0), 6);
    holder.reset();
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(textOf(path), "rewrite");
}

// The file that the caller names as not to be written (a converter's
// source) is refused however the name reaches it: by its own name, another
// spelling, a link as the last part or as a folder, or another hard link of
// it (which would be written in place). It keeps its bytes, and nothing is
// left beside it.
TEST(FileRewrite, NeverWritesTheFileNamedNotThis)
{
    trxtest::TempFolder dir;
    const std::string source = dir.file("a.ulv");
    std::ofstream(source) << "source";
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a.ulv", dir.file("link.vdb").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.file("in/up").c_str()), 0);
    ASSERT_EQ(::link(source.c_str(), dir.file("hard.vdb").c_str()), 0);
    platform::FileSet notThese;
    ASSERT_TRUE(notThese.add(source.c_str()));
    for (const std::string& name : {source, dir.file("./a.ulv"), dir.file("link.vdb"), dir.file("in/up/a.ulv"),
                                    dir.file("hard.vdb")}) {
        SCOPED_TRACE(name);
        platform::FileRewrite output;
        EXPECT_EQ(output.open(name.c_str(), {}, &notThese), EINVAL);
        EXPECT_EQ(output.stream(), nullptr);
        EXPECT_EQ(textOf(source), "source");
        EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
    }
    // Any other file is written.
    platform::FileRewrite output;
    ASSERT_EQ(output.open(dir.file("b.vdb").c_str(), {}, &notThese), 0);
    ASSERT_EQ(output.finish(), 0);
}

// Replacing a file reads its attributes without opening it for writing: a
// watcher of the old file sees no write to it.
TEST(FileRewrite, ReplacingDoesNotWriteTheOldFile)
{
    trxtest::TempFolder dir;
    const std::string path = dir.file("out.vdb");
    std::ofstream(path) << "earlier file";
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    EXPECT_EQ(rewrite(path, "new content"), 0);
    // Each report; the one that the watch has ended (the old file is gone)
    // aside.
    alignas(struct inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        EXPECT_EQ(event->mask & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << "the old file was written";
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
    ::close(watch);
    EXPECT_EQ(textOf(path), "new content");
}

// A new file may take an access control list from its folder's default;
// the file it replaces had none, and neither has the new one then.
TEST(FileRewrite, ReplacementTakesNoAccessControlListFromItsFolder)
{
    trxtest::TempFolder dir;
    const std::string path = dir.file("out.vdb");
    std::ofstream(path) << "earlier file";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // user::rw-, user:65534:rw-, group::r--, mask::rw-, other::---
    const unsigned char entries[][8] = {
        {0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff}, {0x02, 0, 6, 0, 0xfe, 0xff, 0, 0},
        {0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff}, {0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff},
        {0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
    };
    std::string acl("\x02\x00\x00\x00", 4);
    for (const auto& entry : entries) acl.append(reinterpret_cast<const char*>(entry), sizeof entry);
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    }
    EXPECT_EQ(rewrite(path, "new content"), 0);
    EXPECT_EQ(textOf(path), "new content");
    char value[256];
    EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An append-only folder lets files be added but none removed or renamed
// over: a rewrite there leaves no file that it cannot remove. An existing
// file is written in place. A new name is given to the file only once it is
// complete: nothing is there while it is written, nor after a rewrite given
// up or failed, and a name that something else took meanwhile stays its.
TEST(FileRewrite, AppendOnlyFolderKeepsNoFileItCannotRemove)
{
    trxtest::TempFolder dir;
    const std::string old = dir.file("old.vdb");
    std::ofstream(old) << "earlier file";
    const ino_t before = inodeOf(old);
    const trxtest::AppendOnlyFolder appendOnly(dir.path());
    if (!appendOnly.refused().empty()) GTEST_SKIP() << appendOnly.refused();
    using Names = std::vector<std::string>;

    EXPECT_EQ(rewrite(old, "new content"), 0);
    EXPECT_EQ(textOf(old), "new content");
    EXPECT_EQ(inodeOf(old), before);
    EXPECT_EQ(namesIn(dir), Names{"old.vdb"});

    const mode_t savedMask = ::umask(027);
    const std::string path = dir.file("new.vdb");
    {
        platform::FileRewrite output;
        ASSERT_EQ(output.open(path.c_str()), 0);
        ASSERT_GE(std::fputs("a part", output.stream()), 0);
        EXPECT_EQ(namesIn(dir), Names{"old.vdb"}) << "a name before the file is complete";
        output.abandon();
    }
    EXPECT_EQ(namesIn(dir), Names{"old.vdb"});
    {
        // A sync that fails fails the rewrite before the file is named.
        platform::setReplacementCalls(nullptr, [](int) {
            errno = EIO;
            return -1;
        });
        EXPECT_EQ(rewrite(path, "new content"), EIO);
        platform::setReplacementCalls(nullptr, nullptr);
        EXPECT_EQ(namesIn(dir), Names{"old.vdb"});
    }
    EXPECT_EQ(rewrite(path, "new content"), 0);
    ::umask(savedMask);
    EXPECT_EQ(textOf(path), "new content");
    EXPECT_EQ(namesIn(dir), (Names{"new.vdb", "old.vdb"}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);

    const std::string taken = dir.file("taken.vdb");
    platform::FileRewrite output;
    ASSERT_EQ(output.open(taken.c_str()), 0);
    ASSERT_GE(std::fputs("new content", output.stream()), 0);
    std::ofstream(taken) << "another program's";
    EXPECT_EQ(output.finish(), EEXIST);
    EXPECT_FALSE(output.named());
    EXPECT_EQ(textOf(taken), "another program's");
    EXPECT_EQ(namesIn(dir), (Names{"new.vdb", "old.vdb", "taken.vdb"}));
}

// A signal that ends a rewrite in an append-only folder, with the
// termination handlers installed, leaves nothing of it there: no new name
// (the file had none), and a file written in place cut to length 0. Each in
// a child process, which ends by the signal.
TEST(FileRewrite, SignalInAnAppendOnlyFolderLeavesNothing)
{
    trxtest::TempFolder dir;
    const std::string old = dir.file("old.vdb");
    std::ofstream(old) << "earlier file";
    const trxtest::AppendOnlyFolder appendOnly(dir.path());
    if (!appendOnly.refused().empty()) GTEST_SKIP() << appendOnly.refused();
    for (const std::string& name : {dir.file("new.vdb"), old}) {
        SCOPED_TRACE(name);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const struct rlimit noCore {0, 0};
            if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || platform::installTerminationCleanup() != 0) ::_exit(100);
            platform::FileRewrite output;
            if (output.open(name.c_str()) != 0 || std::fputs("a part", output.stream()) < 0) ::_exit(101);
            ::raise(SIGTERM);
            ::_exit(102);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old.vdb"});
    }
    EXPECT_EQ(textOf(old), "");
}

} // namespace
