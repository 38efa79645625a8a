// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/SharedFolderTest.cpp
/// @brief What the gridshift program does with a destination in a sticky
///        folder that others may write, one that every user may write (as
///        /tmp) or a group's shared folder (mode 1770), where another user
///        or member may have planted a link, a file or a named pipe under its
///        name: nothing is written anywhere, and neither the planted name nor
///        what it leads to is touched; the user's own link is still followed.
///        The rows hold whatever the system's link protections are set to:
///        the program refuses before the system is asked.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;
const std::string kWriteFailed =
    "An error has been encountered while converting frame 1: Unable to write to destination file\n";

const bool kRoot = ::geteuid() == 0;
constexpr uid_t kNobody = 65534;
// Another user when nobody converts: neither nobody nor the folder's owner.
constexpr uid_t kStranger = 65533;

enum class Who { User, Root };

// The sticky folder: every user may write it (01777), or its group (01770),
// the group being the unprivileged user's (the runner's, when it is not root,
// and the other user's in every case: a fellow member).
enum class Folder { World, Group };

// What is under the destination's name, shared/out.vdb.
enum class Planted {
    LinkToFile,     // a link to victim/existing.vdb, the user's file
    LinkToMissing,  // a link to victim/missing.vdb, which does not exist
    LinkToDevice,   // a link to victim/device, the user's null device
    File,           // a regular file
    NamedPipe,      // a named pipe
};

// Whose it is.
enum class By { Other, Runner, FolderOwner };

struct SharedFolderCase {
    const char* name;
    Planted planted;
    By by;
    int exitCode;
};

void PrintTo(const SharedFolderCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Who who, std::ostream* os) { *os << (who == Who::Root ? "as root" : "as user"); }
void PrintTo(Folder folder, std::ostream* os)
{
    *os << (folder == Folder::Group ? "in a group's folder" : "in a folder for all");
}

const SharedFolderCase kCases[] = {
    {"OthersLinkToAFile", Planted::LinkToFile, By::Other, 2},
    {"OthersLinkToAMissingFile", Planted::LinkToMissing, By::Other, 2},
    {"OthersLinkToADevice", Planted::LinkToDevice, By::Other, 2},
    {"OthersFile", Planted::File, By::Other, 2},
    {"OthersNamedPipe", Planted::NamedPipe, By::Other, 2},
    {"OwnLinkToAFile", Planted::LinkToFile, By::Runner, 0},
    {"OwnLinkToAMissingFile", Planted::LinkToMissing, By::Runner, 0},
    {"OwnLinkToADevice", Planted::LinkToDevice, By::Runner, 0},
    {"OwnFile", Planted::File, By::Runner, 0},
    // A writer that seeks cannot write a pipe: refused at once, whoever's.
    {"OwnNamedPipe", Planted::NamedPipe, By::Runner, 2},
    {"FolderOwnersLinkToAFile", Planted::LinkToFile, By::FolderOwner, 0},
};

bool isLink(Planted planted)
{
    return planted == Planted::LinkToFile || planted == Planted::LinkToMissing || planted == Planted::LinkToDevice;
}

// What the system reports of one file: opened, written, its attributes
// changed, removed or moved. A report is queued by the call that causes it,
// so once the writer has ended, all of its reports are there to count.
class FileTouches {
public:
    explicit FileTouches(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        constexpr uint32_t kMask = IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_DONT_FOLLOW;
        if (fd_ >= 0) {
            EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), kMask), 0) << path;
        }
    }
    ~FileTouches()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileTouches(const FileTouches&) = delete;
    FileTouches& operator=(const FileTouches&) = delete;

    /// The reports so far.
    int count()
    {
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
            if (n <= 0) return count_;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                ++count_;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    int count_ = 0;
};

std::string textOf(const std::string& path)
{
    const std::vector<char> bytes = trxtest::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class GridshiftSharedFolder
    : public trxtest::ConverterTest,
      public ::testing::WithParamInterface<std::tuple<SharedFolderCase, Who, Folder>> {
protected:
    static void SetUpTestSuite() { frame_ = trxtest::convertedProgramFrame(trxtest::fixtureFrame(16, 16, 16, 2)); }
    static void TearDownTestSuite() { frame_ = {}; }

    void SetUp() override
    {
        trxtest::ConverterTest::SetUp();
        ASSERT_GT(frame_.completeSize, 0);
        ::chmod(dir_.c_str(), 0755);
    }

    static trxtest::ProgramFrame frame_;
};

trxtest::ProgramFrame GridshiftSharedFolder::frame_;

TEST_P(GridshiftSharedFolder, FollowsAndWritesOnlyWhatIsTheUsers)
{
    const SharedFolderCase& c = std::get<0>(GetParam());
    const Who who = std::get<1>(GetParam());
    const Folder folder = std::get<2>(GetParam());
    if (who == Who::Root && !kRoot) GTEST_SKIP() << "runs as root";
    if (who == Who::User && kRoot && !trxtest::programStartsAs(kProgram, kNobody)) {
        GTEST_SKIP() << "user " << kNobody << " cannot reach the converter: the build lies in a folder closed to other users";
    }
    if (c.by == By::Other && !kRoot) GTEST_SKIP() << "plants another user's name, which takes root";
    if (c.planted == Planted::LinkToDevice && !kRoot) GTEST_SKIP() << "makes a device, which takes root";
    const uid_t runner = who == Who::Root ? 0 : kRoot ? kNobody : ::getuid();
    const uid_t folderOwner = kRoot ? 0 : ::getuid();
    const uid_t other = who == Who::Root ? kNobody : kStranger;
    const uid_t plantedBy = c.by == By::Other ? other : c.by == By::Runner ? runner : folderOwner;
    // The group that the folder's members share.
    const gid_t group = kRoot ? kNobody : ::getgid();
    const gid_t folderGroup = folder == Folder::Group ? group : folderOwner;
    const gid_t plantedGroup = folder == Folder::Group ? group : plantedBy;

    // shared/ is the sticky folder; victim/ holds the user's files that a
    // planted link may lead to.
    const std::string shared = at("shared");
    const std::string victim = at("victim");
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(victim);
    ASSERT_EQ(::chown(shared.c_str(), folderOwner, folderGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), folder == Folder::Group ? 01770 : 01777), 0);
    ASSERT_EQ(::chown(victim.c_str(), runner, runner), 0);
    const std::string existing = victim + "/existing.vdb";
    const std::string missing = victim + "/missing.vdb";
    const std::string device = victim + "/device";
    trxtest::writeFileText(existing, "earlier file");
    ASSERT_EQ(::chown(existing.c_str(), runner, runner), 0);
    ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
    if (c.planted == Planted::LinkToDevice) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(device.c_str(), runner, runner), 0);
    }

    const std::string name = shared + "/out.vdb";
    std::string leadsTo;  // what a planted link leads to
    switch (c.planted) {
    case Planted::LinkToFile: leadsTo = "existing.vdb"; break;
    case Planted::LinkToMissing: leadsTo = "missing.vdb"; break;
    case Planted::LinkToDevice: leadsTo = "device"; break;
    case Planted::File: trxtest::writeFileText(name, "planted file"); break;
    case Planted::NamedPipe: ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); break;
    }
    if (isLink(c.planted)) {
        ASSERT_EQ(::symlink(("../victim/" + leadsTo).c_str(), name.c_str()), 0);
        leadsTo = victim + "/" + leadsTo;
    } else {
        ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    }
    if (kRoot) {
        ASSERT_EQ(::lchown(name.c_str(), plantedBy, plantedGroup), 0);
    }
    struct stat plantedBefore {}, existingBefore {};
    ASSERT_EQ(::lstat(name.c_str(), &plantedBefore), 0);
    ASSERT_EQ(::stat(existing.c_str(), &existingBefore), 0);

    // The file the write would reach, watched.
    const std::string reached = isLink(c.planted) ? leadsTo : name;
    std::unique_ptr<FileTouches> touches;
    if (c.planted != Planted::LinkToMissing) touches = std::make_unique<FileTouches>(reached);

    trxtest::ProgramLimits limits;
    limits.seconds = 30;  // a pipe that blocks the write ends the run here
    if (who == Who::User && kRoot) limits.user = kNobody;
    const trxtest::ProgramResult r =
        trxtest::runProgram({kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", name}, limits);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(r.output, c.exitCode == 0 ? "" : kWriteFailed);
    const int touched = touches ? touches->count() : 0;

    // Nothing left beside either file.
    for (const std::string& folder : {shared, victim}) {
        for (const std::string& entry : trxtest::folderEntries(folder)) {
            EXPECT_NE(entry.rfind(".out.vdb.", 0), 0u) << folder << "/" << entry;
            EXPECT_NE(entry.rfind(".existing.vdb.", 0), 0u) << folder << "/" << entry;
            EXPECT_NE(entry.rfind(".missing.vdb.", 0), 0u) << folder << "/" << entry;
        }
    }
    // A planted link stays as it was, wherever the frame went.
    struct stat plantedAfter {};
    ASSERT_EQ(::lstat(name.c_str(), &plantedAfter), 0);
    if (isLink(c.planted) || c.exitCode != 0) {
        EXPECT_EQ(plantedAfter.st_mode & S_IFMT, plantedBefore.st_mode & S_IFMT);
    }
    if (isLink(c.planted)) {
        EXPECT_EQ(plantedAfter.st_ino, plantedBefore.st_ino);
        EXPECT_EQ(plantedAfter.st_uid, plantedBy);
    }

    if (c.exitCode != 0) {
        // Nothing touched: the planted name, and where it leads.
        EXPECT_EQ(touched, 0);
        EXPECT_EQ(plantedAfter.st_ino, plantedBefore.st_ino);
        EXPECT_EQ(plantedAfter.st_uid, plantedBy);
        EXPECT_EQ(plantedAfter.st_mode, plantedBefore.st_mode);
        struct stat existingAfter {};
        ASSERT_EQ(::stat(existing.c_str(), &existingAfter), 0);
        EXPECT_EQ(existingAfter.st_ino, existingBefore.st_ino);
        EXPECT_EQ(textOf(existing), "earlier file");
        EXPECT_FALSE(std::filesystem::exists(missing));
        if (c.planted == Planted::File) {
            EXPECT_EQ(textOf(name), "planted file");
        }
        return;
    }
    // Written where the user's name leads.
    switch (c.planted) {
    case Planted::LinkToFile:
    case Planted::LinkToMissing: {
        struct stat written {};
        ASSERT_EQ(::stat(leadsTo.c_str(), &written), 0);
        EXPECT_EQ(written.st_size, frame_.completeSize);
        EXPECT_EQ(written.st_uid, runner);
        break;
    }
    case Planted::LinkToDevice: EXPECT_GT(touched, 0); break;
    case Planted::File: EXPECT_EQ(plantedAfter.st_size, frame_.completeSize); break;
    case Planted::NamedPipe: break;
    }
}

INSTANTIATE_TEST_SUITE_P(StickyFolder, GridshiftSharedFolder,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Who::User, Who::Root),
                                            ::testing::Values(Folder::World, Folder::Group)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Who::Root ? "AsRoot" : "AsUser") +
                                    (std::get<2>(info.param) == Folder::Group ? "InGroupFolder" : "");
                         });

} // namespace
