// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/DestinationTest.cpp
/// @brief What the gridshift program does with the destination it finds:
///        the file's bits, owner, group, access control list and extended
///        attributes, its hard links, the links that lead to it, its folder,
///        a destination it may not write, and a disk that fills; run as root
///        and as an unprivileged user. Also file capabilities and set-id
///        bits, a mounted destination, a destination that another program
///        keeps locked (by fcntl or flock, and replaces or removes before it
///        lets the lock go), and failures injected while its attributes are
///        read or given.
#include "platform/FileLock.h"
#include "platform/FileReplacement.h"
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/FolderWatch.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/FailingAttributeCalls.h"
#include "tests/support/LockWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;
const std::string kWriteFailed =
    "An error has been encountered while converting frame 1: Unable to write to destination file\n";

const bool kRoot = ::geteuid() == 0;
// The unprivileged user: nobody when the tests run as root, else their own.
constexpr uid_t kNobody = 65534;

struct Ids {
    uid_t user;
    gid_t group;
};

enum class Who { User, Root };

// What is at the destination's name before the conversion.
enum class Layout {
    None,              // nothing
    File,              // a regular file
    SecondLink,        // a regular file with a second hard link, other.vdb
    UnwritableFolder,  // a regular file in a folder of the user's, mode 0555
    StickyFolder,      // a regular file in root's folder of mode 01777
    DanglingLink,      // a link to real/x.vdb, which does not exist
    LinkChain,         // a link to hop.vdb, a link to real/x.vdb
    LinkLoop,          // a link to loop.vdb, a link back
};

enum class Owner { Runner, Other };  // the one who converts, or someone else
enum class Content { Frame, Old, Empty, Missing };

// The file's access control list and user attribute: none, or an entry that
// lets the other user read and write (user::rw-, user:other:rw-, group::---,
// mask::rw-, other::---) and "user.frame" = "kept"; or a file capability
// (cap_net_raw=ep), which no write keeps.
enum class Extended { None, AclAndAttribute, Capability };

struct Expect {
    int exitCode;
    Content content;
    bool sameFile;  // the file that was there: written in place or left alone
    unsigned mode;
    Owner owner;
    Owner group;
    Extended extended;
};

struct DestinationCase {
    const char* name;
    Layout layout;
    unsigned mode;  // of the file that is there
    Owner owner;    // of the file that is there
    Owner group;    // of the file that is there
    Extended extended;
    bool fullDisk;  // the disk fills half-way through the frame
    Expect asUser;
    Expect asRoot;
};

void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Who who, std::ostream* os) { *os << (who == Who::Root ? "as root" : "as user"); }

constexpr Owner R = Owner::Runner;
constexpr Owner O = Owner::Other;
constexpr Extended kNone = Extended::None;
constexpr Extended kAcl = Extended::AclAndAttribute;
constexpr Extended kCap = Extended::Capability;
constexpr Expect kRefused0444{2, Content::Old, true, 0444, R, R, kNone};

const DestinationCase kCases[] = {
    {"NewFile", Layout::None, 0, R, R, kNone, false,
     {0, Content::Frame, false, 0644, R, R, kNone}, {0, Content::Frame, false, 0644, R, R, kNone}},
    {"PrivateFile", Layout::File, 0600, R, R, kNone, false,
     {0, Content::Frame, false, 0600, R, R, kNone}, {0, Content::Frame, false, 0600, R, R, kNone}},
    {"AnotherUsersFile", Layout::File, 0640, O, O, kNone, false,
     {2, Content::Old, true, 0640, O, O, kNone}, {0, Content::Frame, false, 0640, O, O, kNone}},
    // A new file of the user's would not be the other user's: written in
    // place, where a write by anyone but root clears the set-id bits.
    {"AnotherUsersSetIdFileWritableByAll", Layout::File, 06766, O, O, kNone, false,
     {0, Content::Frame, true, 0766, O, O, kNone}, {0, Content::Frame, false, 06766, O, O, kNone}},
    {"SecondHardLink", Layout::SecondLink, 0640, R, R, kNone, false,
     {0, Content::Frame, true, 0640, R, R, kNone}, {0, Content::Frame, true, 0640, R, R, kNone}},
    {"ReadOnlyFile", Layout::File, 0444, R, R, kNone, false,
     kRefused0444, {0, Content::Frame, false, 0444, R, R, kNone}},
    {"FileInUnwritableFolder", Layout::UnwritableFolder, 0644, R, R, kNone, false,
     {0, Content::Frame, true, 0644, R, R, kNone}, {0, Content::Frame, false, 0644, R, R, kNone}},
    // Root's file in root's sticky folder is written by the user in place;
    // another user's file there is refused to root, as the system refuses
    // to open it.
    {"AnotherUsersFileInStickyFolder", Layout::StickyFolder, 0666, O, O, kNone, false,
     {0, Content::Frame, true, 0666, O, O, kNone}, {2, Content::Old, true, 0666, O, O, kNone}},
    {"DanglingLink", Layout::DanglingLink, 0, R, R, kNone, false,
     {0, Content::Frame, false, 0644, R, R, kNone}, {0, Content::Frame, false, 0644, R, R, kNone}},
    {"ChainOfLinks", Layout::LinkChain, 0600, R, R, kNone, false,
     {0, Content::Frame, false, 0600, R, R, kNone}, {0, Content::Frame, false, 0600, R, R, kNone}},
    {"LinkLoop", Layout::LinkLoop, 0, R, R, kNone, false,
     {2, Content::Missing, false, 0, R, R, kNone}, {2, Content::Missing, false, 0, R, R, kNone}},
    {"FullDiskReplacingAFile", Layout::File, 0600, R, R, kNone, true,
     {2, Content::Old, true, 0600, R, R, kNone}, {2, Content::Old, true, 0600, R, R, kNone}},
    {"FullDiskWithASecondHardLink", Layout::SecondLink, 0640, R, R, kNone, true,
     {2, Content::Empty, true, 0640, R, R, kNone}, {2, Content::Empty, true, 0640, R, R, kNone}},
    {"FullDiskInUnwritableFolder", Layout::UnwritableFolder, 0644, R, R, kNone, true,
     {2, Content::Empty, true, 0644, R, R, kNone}, {2, Content::Old, true, 0644, R, R, kNone}},
    // The access control list and the attribute go with the new file; the
    // mode's group bits are the list's mask.
    {"AccessControlList", Layout::File, 0660, R, R, kAcl, false,
     {0, Content::Frame, false, 0660, R, R, kAcl}, {0, Content::Frame, false, 0660, R, R, kAcl}},
    // The user's file in a group the user is not in: only root may give a
    // new file that group, the user writes it in place.
    {"GroupTheUserIsNotIn", Layout::File, 0660, R, O, kNone, false,
     {0, Content::Frame, true, 0660, R, O, kNone}, {0, Content::Frame, false, 0660, R, O, kNone}},
    // A group member who is not the owner: only root may give a new file
    // the old owner, the member writes it in place.
    {"WriterWhoIsNotTheOwner", Layout::File, 0664, O, R, kNone, false,
     {0, Content::Frame, true, 0664, O, R, kNone}, {0, Content::Frame, false, 0664, O, R, kNone}},
    // A replacement leaves what a write in place leaves: never the file's
    // capability; its set-user-id bit, and its set-group-id bit with group
    // execute, only for root (who may keep them).
    {"SetUserIdFileWithACapability", Layout::File, 04755, R, R, kCap, false,
     {0, Content::Frame, false, 0755, R, R, kNone}, {0, Content::Frame, false, 04755, R, R, kNone}},
    {"SetIdsFileWithACapability", Layout::File, 06755, R, R, kCap, false,
     {0, Content::Frame, false, 0755, R, R, kNone}, {0, Content::Frame, false, 06755, R, R, kNone}},
    {"SetGroupIdFileWithACapability", Layout::File, 02755, R, R, kCap, false,
     {0, Content::Frame, false, 0755, R, R, kNone}, {0, Content::Frame, false, 02755, R, R, kNone}},
    {"SetUserIdFileWithACapabilityAndASecondLink", Layout::SecondLink, 04755, R, R, kCap, false,
     {0, Content::Frame, true, 0755, R, R, kNone}, {0, Content::Frame, true, 04755, R, R, kNone}},
};

constexpr char kAclName[] = "system.posix_acl_access";
constexpr char kCapabilityName[] = "security.capability";
constexpr char kAttributeName[] = "user.frame";
constexpr char kAttributeValue[] = "kept";

// The list as the system stores it in its extended attribute: a version,
// then entries of tag, permission bits and id, sorted by tag.
std::string accessControlList(uid_t otherUser)
{
    std::string bytes;
    const auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    constexpr uint32_t kUndefinedId = 0xffffffffu;
    put(2, 4);  // version
    const uint32_t entries[][3] = {
        {0x01, 6, kUndefinedId},  // user::rw-
        {0x02, 6, otherUser},     // user:other:rw-
        {0x04, 0, kUndefinedId},  // group::---
        {0x10, 6, kUndefinedId},  // mask::rw-
        {0x20, 0, kUndefinedId},  // other::---
    };
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

// cap_net_raw=ep as the system stores a file capability: revision 2 with
// the effective flag, then the permitted and inheritable sets, in two
// 32-bit words each.
std::string fileCapability()
{
    constexpr uint32_t kRevision2Effective = 0x02000001u;
    constexpr uint32_t kNetRaw = 1u << 13;
    std::string bytes;
    for (const uint32_t word : {kRevision2Effective, kNetRaw, 0u, 0u, 0u}) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
    }
    return bytes;
}

// The value of an extended attribute of the file; empty when it has none.
std::string attributeOf(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
}

bool isLink(Layout layout)
{
    return layout == Layout::DanglingLink || layout == Layout::LinkChain || layout == Layout::LinkLoop;
}

bool hasFile(Layout layout) { return layout != Layout::None && layout != Layout::DanglingLink && layout != Layout::LinkLoop; }

std::string describe(const struct stat& st)
{
    return testing::PrintToString(st.st_ino) + " mode " + testing::PrintToString(st.st_mode & 07777) + " owner " +
           testing::PrintToString(st.st_uid) + ":" + testing::PrintToString(st.st_gid);
}

class GridshiftDestination : public trxtest::ProgramDestinationTest,
                             public ::testing::WithParamInterface<std::tuple<DestinationCase, Who>> {};

TEST_P(GridshiftDestination, KeepsWhatTheUserHad)
{
    const DestinationCase& c = std::get<0>(GetParam());
    const Who who = std::get<1>(GetParam());
    if (who == Who::Root && !kRoot) GTEST_SKIP() << "runs as root";
    if (who == Who::User && kRoot && !trxtest::programStartsAs(kProgram, kNobody)) {
        GTEST_SKIP() << "user " << kNobody << " cannot reach the converter: the build lies in a folder closed to other users";
    }
    if ((c.owner == Owner::Other || c.group == Owner::Other) && !kRoot) {
        GTEST_SKIP() << "gives a file to another user, which takes root";
    }
    if (c.extended == Extended::Capability && !kRoot) GTEST_SKIP() << "gives a file a capability, which takes root";
    const Expect& expect = who == Who::Root ? c.asRoot : c.asUser;
    const Ids runner = who == Who::Root ? Ids{0, 0} : kRoot ? Ids{kNobody, kNobody} : Ids{::getuid(), ::getgid()};
    const Ids other = who == Who::Root ? Ids{kNobody, kNobody - 1} : Ids{0, 0};
    const Ids owner{(c.owner == Owner::Runner ? runner : other).user,
                    (c.group == Owner::Runner ? runner : other).group};

    // out/x.vdb is the name given; the file is there or where its links lead.
    const std::string out = at("out");
    const std::string name = out + "/x.vdb";
    std::string file = name;
    std::filesystem::create_directory(out);
    ASSERT_EQ(::chown(out.c_str(), runner.user, runner.group), 0);
    if (isLink(c.layout)) {
        std::filesystem::create_directory(out + "/real");
        ASSERT_EQ(::chown((out + "/real").c_str(), runner.user, runner.group), 0);
        file = out + "/real/x.vdb";
    }
    if (c.layout == Layout::DanglingLink) std::filesystem::create_symlink("real/x.vdb", name);
    if (c.layout == Layout::LinkChain) {
        std::filesystem::create_symlink("hop.vdb", name);
        std::filesystem::create_symlink("real/x.vdb", out + "/hop.vdb");
    }
    if (c.layout == Layout::LinkLoop) {
        std::filesystem::create_symlink("loop.vdb", name);
        std::filesystem::create_symlink("x.vdb", out + "/loop.vdb");
    }
    struct stat before {};
    if (hasFile(c.layout)) {
        trxtest::writeFileText(file, "earlier file");
        // The owner first: a change of owner clears the set-id bits.
        ASSERT_EQ(::chown(file.c_str(), owner.user, owner.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.extended == Extended::AclAndAttribute) {
            const std::string acl = accessControlList(other.user);
            ASSERT_EQ(::setxattr(file.c_str(), kAclName, acl.data(), acl.size(), 0), 0) << errno;
            ASSERT_EQ(::setxattr(file.c_str(), kAttributeName, kAttributeValue, sizeof kAttributeValue - 1, 0), 0)
                << errno;
        }
        if (c.extended == Extended::Capability) {
            const std::string capability = fileCapability();
            ASSERT_EQ(::setxattr(file.c_str(), kCapabilityName, capability.data(), capability.size(), 0), 0) << errno;
            ASSERT_EQ(attributeOf(file, kCapabilityName), capability);
        }
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
    }
    if (c.layout == Layout::SecondLink) std::filesystem::create_hard_link(file, out + "/other.vdb");
    if (c.layout == Layout::UnwritableFolder) {
        ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
    }
    if (c.layout == Layout::StickyFolder) {
        ASSERT_EQ(::chown(out.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
    }

    trxtest::ProgramLimits limits;
    if (who == Who::User && kRoot) limits.user = kNobody;
    if (c.fullDisk) limits.maxFileBytes = frame_.completeSize / 2;
    const trxtest::ProgramResult r =
        trxtest::runProgram({kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", name}, limits);
    ::chmod(out.c_str(), 0755);  // to look and clean up
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.exitCode, expect.exitCode) << r.output;
    EXPECT_EQ(r.output, expect.exitCode == 0 ? "" : kWriteFailed);

    // Nothing is left beside the file.
    for (const std::string& folder : {out, out + "/real"}) {
        if (!std::filesystem::exists(folder)) continue;
        for (const std::string& entry : trxtest::folderEntries(folder)) {
            EXPECT_NE(entry.rfind(".x.vdb.", 0), 0u) << folder << "/" << entry;
        }
    }
    if (isLink(c.layout)) {
        EXPECT_TRUE(std::filesystem::is_symlink(name));
        EXPECT_EQ(std::filesystem::read_symlink(name), c.layout == Layout::DanglingLink ? "real/x.vdb"
                                                       : c.layout == Layout::LinkChain ? "hop.vdb"
                                                                                        : "loop.vdb");
    }

    struct stat after {};
    const bool exists = ::stat(file.c_str(), &after) == 0;
    switch (expect.content) {
    case Content::Missing: EXPECT_FALSE(exists); return;
    case Content::Frame: EXPECT_EQ(after.st_size, frame_.completeSize); break;
    case Content::Empty: EXPECT_EQ(after.st_size, 0); break;
    case Content::Old: {
        const std::vector<char> bytes = trxtest::readFileBytes(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier file");
        break;
    }
    }
    ASSERT_TRUE(exists);
    EXPECT_EQ(after.st_mode & 07777, expect.mode) << describe(after);
    EXPECT_EQ(after.st_uid, (expect.owner == Owner::Runner ? runner : other).user) << describe(after);
    EXPECT_EQ(after.st_gid, (expect.group == Owner::Runner ? runner : other).group) << describe(after);
    const bool extended = expect.extended == Extended::AclAndAttribute;
    EXPECT_EQ(attributeOf(file, kAclName), extended ? accessControlList(other.user) : "");
    EXPECT_EQ(attributeOf(file, kAttributeName), extended ? kAttributeValue : "");
    EXPECT_EQ(attributeOf(file, kCapabilityName), "");
    if (hasFile(c.layout)) {
        EXPECT_EQ(after.st_ino == before.st_ino, expect.sameFile) << describe(after);
    }
    if (c.layout == Layout::SecondLink) {
        struct stat link {};
        ASSERT_EQ(::stat((out + "/other.vdb").c_str(), &link), 0);
        EXPECT_EQ(link.st_ino, after.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, GridshiftDestination,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Who::User, Who::Root)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Who::Root ? "AsRoot" : "AsUser");
                         });


// Two frames that convert to files of different bytes.
class GridshiftWriteInPlace : public trxtest::ConverterTest {
protected:
    static void SetUpTestSuite()
    {
        first_ = trxtest::convertedProgramFrame(trxtest::fixtureFrame(32, 32, 32, 1));
        second_ = trxtest::convertedProgramFrame(trxtest::fixtureFrame(32, 32, 32, 2));
    }
    static void TearDownTestSuite()
    {
        first_ = {};
        second_ = {};
    }

    void SetUp() override
    {
        trxtest::ConverterTest::SetUp();
        ASSERT_GT(first_.completeSize, 0);
        ASSERT_GT(second_.completeSize, 0);
    }

    static std::vector<char> completeBytes(const trxtest::ProgramFrame& frame)
    {
        return withoutFileId(trxtest::readFileBytes(frame.folder->file("complete.vdb")));
    }

    // A VDB file's bytes with its unique id (the 36 characters after magic,
    // versions and a flag, 21 bytes) blanked: two writes of one frame differ
    // only there.
    static std::vector<char> withoutFileId(std::vector<char> bytes)
    {
        constexpr size_t kIdAt = 21;
        constexpr size_t kIdLength = 36;
        if (bytes.size() >= kIdAt + kIdLength) std::fill_n(bytes.begin() + kIdAt, kIdLength, '-');
        return bytes;
    }

    static trxtest::ProgramFrame first_;
    static trxtest::ProgramFrame second_;
};

trxtest::ProgramFrame GridshiftWriteInPlace::first_;
trxtest::ProgramFrame GridshiftWriteInPlace::second_;

// Two converters that write one destination in place at once (it has a
// second hard link) take turns: each exits 0 and the file holds one of the
// two frames whole, never a mix. Without the lock most such pairs mix (23
// of 30 were seen to), so five pairs all but always show it.
TEST_F(GridshiftWriteInPlace, TwoConvertersTakeTurns)
{
    const std::string name = at("x.vdb");
    trxtest::writeFileText(name, "earlier file");
    std::filesystem::create_hard_link(name, at("y.vdb"));
    const std::vector<char> first = completeBytes(first_);
    const std::vector<char> second = completeBytes(second_);
    ASSERT_NE(first, second);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        trxtest::StartedProgram a =
            trxtest::startProgram({kProgram, "-silent", "-srcfile", first_.source, "-dstfile", name}, {});
        trxtest::StartedProgram b =
            trxtest::startProgram({kProgram, "-silent", "-srcfile", second_.source, "-dstfile", name}, {});
        const trxtest::ProgramResult ra = trxtest::finishProgram(a);
        const trxtest::ProgramResult rb = trxtest::finishProgram(b);
        EXPECT_EQ(ra.exitCode, 0) << ra.output;
        EXPECT_EQ(rb.exitCode, 0) << rb.output;
        const std::vector<char> written = withoutFileId(trxtest::readFileBytes(name));
        EXPECT_TRUE(written == first || written == second) << written.size() << " bytes, a mix of both frames";
    }
}

// A destination with another file mounted over it cannot be renamed over
// (EBUSY). That is found before the frame is written: the frame is written
// in place, into the mounted file, and no new file is ever made beside it
// (which would take the room of a second frame).
TEST_F(GridshiftWriteInPlace, MountedDestinationIsWrittenInPlace)
{
    if (!kRoot) GTEST_SKIP() << "mounts a file, which takes root";
    std::filesystem::create_directory(at("out"));
    const std::string name = at("out/x.vdb");
    const std::string bound = at("bound.vdb");
    trxtest::writeFileText(name, "earlier file");
    trxtest::writeFileText(bound, "bound file");
    struct stat before {};
    ASSERT_EQ(::stat(bound.c_str(), &before), 0);
    trxtest::ProgramLimits limits;
    limits.bindFrom = bound;
    limits.bindOnto = name;
    // The folder is the same in the program's mount namespace.
    trxtest::FolderWatch watch(at("out"));
    const trxtest::ProgramResult r =
        trxtest::runProgram({kProgram, "-silent", "-srcfile", first_.source, "-dstfile", name}, limits);
    if (r.exitCode == trxtest::kMountRefused && r.output.empty()) GTEST_SKIP() << "the system refuses the mount";
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(withoutFileId(trxtest::readFileBytes(bound)), completeBytes(first_));
    struct stat after {};
    ASSERT_EQ(::stat(bound.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    const auto now = std::chrono::steady_clock::now();
    for (std::string made = watch.next(now); !made.empty(); made = watch.next(now)) {
        ADD_FAILURE() << "made or written beside the mounted file: " << made;
    }
    // Under the mount, which went with the program's namespace, nothing
    // changed, and nothing is left beside it.
    const std::vector<char> hidden = trxtest::readFileBytes(name);
    EXPECT_EQ(std::string(hidden.begin(), hidden.end()), "earlier file");
    EXPECT_EQ(trxtest::folderEntries(at("out")), Names{"x.vdb"});
}

// The program's output until it holds `text`, or the deadline passes.
std::string outputUntil(trxtest::StartedProgram& program, const std::string& text,
                        std::chrono::steady_clock::time_point deadline)
{
    std::string output;
    while (output.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p {program.outputFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(program.outputFd, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    return output;
}

// A destination written in place that another program keeps locked, by
// fcntl (as lockf) or by flock: the converter says so on standard error,
// naming the file, and waits, leaving the file as it was. The holder may
// change any part of the name before it lets the lock go (replace the file
// by rename, remove both its names, point the link that the name is, or the
// link that is its folder, elsewhere, rename the folder away and make it
// anew): the converter then writes the frame under the name, never into the
// file it no longer names. It exits 0 only with the frame there.
TEST_F(GridshiftWriteInPlace, LockedDestinationIsNamedAndWaitedFor)
{
    using trxtest::LockKind;
    using Change = trxtest::HolderChange;
    const struct {
        const char* name;
        LockKind kind;
        Change change;
        const char* second;  // the locked file's other name after; null: the frame
    } cases[] = {
        {"fcntl, released", LockKind::Posix, Change::None, nullptr},
        {"flock, released", LockKind::Flock, Change::None, nullptr},
        {"fcntl, replaced by rename", LockKind::Posix, Change::Replaced, "earlier file"},
        {"flock, both names removed", LockKind::Flock, Change::Removed, nullptr},
        {"fcntl, link retargeted", LockKind::Posix, Change::LinkRetargeted, "earlier file"},
        {"flock, folder renamed and made anew", LockKind::Flock, Change::FolderRenamed, "earlier file"},
        {"fcntl, folder link switched", LockKind::Posix, Change::FolderLinkSwitched, "earlier file"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = at("row" + std::to_string(++row));
        std::filesystem::create_directory(folder);
        trxtest::LockedDestination destination;
        ASSERT_EQ(trxtest::makeLockedDestination(c.change, folder, destination), 0);
        const std::string& name = destination.name;
        trxtest::ReadLockHolder holder(name, c.kind);
        ASSERT_TRUE(holder.locked());
        trxtest::StartedProgram program =
            trxtest::startProgram({kProgram, "-silent", "-srcfile", first_.source, "-dstfile", name}, {});
        const std::string notice = name + " is locked by another program: waiting for it (at most 60 s)\n";
        const std::string told = outputUntil(program, notice, program.deadline);
        EXPECT_EQ(told, notice);
        const std::vector<char> during = trxtest::readFileBytes(name);
        EXPECT_EQ(std::string(during.begin(), during.end()), "earlier file");
        EXPECT_EQ(trxtest::changeLockedFile(c.change, destination), 0);
        holder.release();
        const trxtest::ProgramResult r = trxtest::finishProgram(program);
        EXPECT_EQ(r.exitCode, 0) << told << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(withoutFileId(trxtest::readFileBytes(name)), completeBytes(first_));
        if (c.change == Change::Removed) {
            EXPECT_FALSE(std::filesystem::exists(destination.second));
        } else if (c.second != nullptr) {
            const std::vector<char> kept = trxtest::readFileBytes(destination.second);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), c.second);
        } else {
            EXPECT_EQ(withoutFileId(trxtest::readFileBytes(destination.second)), completeBytes(first_));
        }
        const std::string nameFolder = name.substr(0, name.rfind('/'));
        for (const std::string& entry : trxtest::folderEntries(nameFolder)) EXPECT_NE(entry[0], '.') << entry;
    }
}

// The converter in this process, where the lock wait's limit and the
// attribute calls can be replaced.
class GridshiftDestinationInProcess : public trxtest::ConverterTest {
protected:
    void SetUp() override
    {
        trxtest::ConverterTest::SetUp();
        writeFrame("frame.ulv", 1);
        trxtest::writeFileText(at("x.vdb"), "earlier file");
        ASSERT_EQ(::stat(at("x.vdb").c_str(), &before_), 0);
    }

    trxtest::ConverterResult convert() const
    {
        return run({"-silent", "-srcfile", "@/frame.ulv", "-dstfile", "@/x.vdb"});
    }
    std::string destinationText() const
    {
        const std::vector<char> bytes = trxtest::readFileBytes(at("x.vdb"));
        return std::string(bytes.begin(), bytes.end());
    }
    ino_t destinationInode() const
    {
        struct stat st {};
        return ::stat(at("x.vdb").c_str(), &st) == 0 ? st.st_ino : 0;
    }

    struct stat before_ {};
};

// Past the limit of its wait for another program's lock, the converter gives
// the frame up: exit 2, a message naming the file on standard error, the
// file as it was.
TEST_F(GridshiftDestinationInProcess, LockHeldPastTheLimitFailsTheFrame)
{
    const trxtest::ScopedLockWaitTimes times({std::chrono::milliseconds(0), std::chrono::milliseconds(1000)});
    std::filesystem::create_hard_link(at("x.vdb"), at("y.vdb"));
    trxtest::ReadLockHolder holder(at("x.vdb"));
    ASSERT_TRUE(holder.locked());
    testing::internal::CaptureStderr();
    const trxtest::ConverterResult r = convert();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, kWriteFailed);
    const std::string name = at("x.vdb");
    EXPECT_EQ(errors, name + " is locked by another program: waiting for it (at most 1 s)\n" + name +
                          " is still locked by another program after 1 s: not written, left as it was\n");
    EXPECT_EQ(destinationText(), "earlier file");
    EXPECT_EQ(destinationInode(), before_.st_ino);
}

// Injected through the attribute calls: a failure of the system while the
// destination's attributes are read or given fails the frame with the old
// file kept; a refusal writes the frame in place.
TEST_F(GridshiftDestinationInProcess, AttributeFailureKeepsTheOldFile)
{
    using trxtest::AttributeCall;
    trxtest::FailingAttributeCalls calls;
    const struct {
        AttributeCall call;
        int error;
        bool inPlace;  // else the frame fails
    } cases[] = {
        {AttributeCall::List, EIO, false},
        {AttributeCall::Chmod, EIO, false},
        {AttributeCall::Chmod, EDQUOT, false},
        {AttributeCall::Chmod, EPERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call == AttributeCall::List ? "flistxattr " : "fchmod ") + std::strerror(c.error));
        trxtest::writeFileText(at("x.vdb"), "earlier file");
        calls.fail(c.call, c.error);
        const trxtest::ConverterResult r = convert();
        calls.fail(c.call, 0);
        EXPECT_EQ(r.exitCode, c.inPlace ? 0 : 2);
        EXPECT_EQ(r.output, c.inPlace ? "" : kWriteFailed);
        if (c.inPlace) {
            EXPECT_NE(destinationText(), "earlier file");
        } else {
            EXPECT_EQ(destinationText(), "earlier file");
        }
        EXPECT_EQ(destinationInode(), before_.st_ino);
        EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"frame.ulv", "x.vdb"}));
    }
}

// The folder in which the seam below moves the destination away; empty
// once it has.
std::string gMoveIn;

// A sync of a folder that fails, for the rewrite's calls while it lives.
class FailingFolderSync {
public:
    FailingFolderSync()
    {
        platform::setReplacementCalls(nullptr, [](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        });
    }
    ~FailingFolderSync() { platform::setReplacementCalls(nullptr, nullptr); }
    FailingFolderSync(const FailingFolderSync&) = delete;
    FailingFolderSync& operator=(const FailingFolderSync&) = delete;
};

// The folder's sync after the rename fails: the frame is under the
// destination's name, the old file gone, but the name may not survive a
// crash of the system. The frame fails with a line of its own that says
// what failed, not that the file could not be written.
TEST_F(GridshiftDestinationInProcess, FailedFolderSyncIsToldApart)
{
    trxtest::ConverterResult r;
    {
        const FailingFolderSync failing;
        r = convert();
    }
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "An error has been encountered while converting frame 1: Unable to sync destination folder\n");
    EXPECT_EQ(destinationText().rfind("earlier file", 0), std::string::npos);
    EXPECT_NE(destinationInode(), before_.st_ino);
    EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"frame.ulv", "x.vdb"}));
    // Converted again without the failure, the same frame is whole.
    const std::vector<char> failed = trxtest::readFileBytes(at("x.vdb"));
    r = convert();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(trxtest::readFileBytes(at("x.vdb")).size(), failed.size());
}

// The destination, written in place, is moved away during the write and
// another file put under its name, as a program that saves by rename does
// the moment it gets the file: from the write's own sync, once the frame is
// written. The frame fails with a line that says the name changed; the file
// under the name now is left alone, and the moved file holds the frame.
TEST_F(GridshiftDestinationInProcess, NameMovedDuringTheWriteIsToldApart)
{
    std::filesystem::create_hard_link(at("x.vdb"), at("y.vdb"));
    gMoveIn = dir_.string();
    platform::setReplacementCalls(nullptr, [](int fd) {
        // Once, at the first sync.
        const std::string folder = std::exchange(gMoveIn, std::string());
        if (!folder.empty()) {
            if (::rename((folder + "/x.vdb").c_str(), (folder + "/x.moved").c_str()) != 0) return -1;
            trxtest::writeFileText(folder + "/x.vdb", "another file");
        }
        return ::fsync(fd);
    });
    const trxtest::ConverterResult r = convert();
    platform::setReplacementCalls(nullptr, nullptr);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "An error has been encountered while converting frame 1: Destination name changed during "
                        "the write; the frame is not under it\n");
    EXPECT_EQ(destinationText(), "another file");
    const std::vector<char> moved = trxtest::readFileBytes(at("x.moved"));
    EXPECT_GT(moved.size(), std::string("earlier file").size());
    EXPECT_EQ(trxtest::readFileBytes(at("y.vdb")), moved);
}

} // namespace
