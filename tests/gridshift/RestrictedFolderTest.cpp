// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/RestrictedFolderTest.cpp
/// @brief Destinations in folders that the system restricts: on a mount made
///        nosymfollow, whose links the converter refuses as the kernel does,
///        and in an append-only folder, where it leaves no file that it
///        cannot remove; run as root and as an unprivileged user.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/FolderRestrictions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;
const std::string kWriteFailed =
    "An error has been encountered while converting frame 1: Unable to write to destination file\n";
constexpr uid_t kNobody = 65534;

class GridshiftRestrictedFolder : public trxtest::ProgramDestinationTest {
protected:
    static trxtest::ProgramResult convertTo(const std::string& destination, const trxtest::ProgramLimits& limits)
    {
        return trxtest::runProgram({kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", destination}, limits);
    }

    static int64_t sizeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
};

// On a file system mounted nosymfollow the kernel follows no link (cp
// there says "Too many levels of symbolic links"), and the converter, which
// walks the name itself, follows none either: a link as the last part of
// the name and a link as a folder in it fail the frame, and nothing is
// written where they lead. A name without a link there is written.
TEST_F(GridshiftRestrictedFolder, NoSymfollowMountRefusesItsLinks)
{
    const std::string mount = at("mount");
    std::filesystem::create_directory(mount);
    const trxtest::PrivateMountsRun run = trxtest::inPrivateMounts([&](std::string& refused) {
        if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSYMFOLLOW, "size=16m") != 0) {
            refused = std::string("no tmpfs mounted nosymfollow: ") + std::strerror(errno);
            return std::string();
        }
        std::filesystem::create_directory(mount + "/real");
        trxtest::writeFileText(mount + "/real/out.vdb", "earlier file");
        std::filesystem::create_symlink("real/out.vdb", mount + "/last.vdb");
        std::filesystem::create_symlink("real", mount + "/folder");
        const struct {
            std::string name;
            int exitCode;
            std::string output;
        } cases[] = {
            {mount + "/last.vdb", 2, kWriteFailed},
            {mount + "/folder/out.vdb", 2, kWriteFailed},
            {mount + "/folder/new.vdb", 2, kWriteFailed},
            {mount + "/real/plain.vdb", 0, ""},
        };
        std::string report;
        for (const auto& c : cases) {
            const trxtest::ProgramResult r = convertTo(c.name, {});
            if (!r.finished || r.exitCode != c.exitCode || r.output != c.output) {
                report += c.name + ": exit code " + std::to_string(r.exitCode) + ", " + r.output + "\n";
            }
        }
        const std::vector<char> kept = trxtest::readFileBytes(mount + "/real/out.vdb");
        if (std::string(kept.begin(), kept.end()) != "earlier file") report += "the link's file was written\n";
        const Names expected{"out.vdb", "plain.vdb"};
        if (trxtest::folderEntries(mount + "/real") != expected) {
            report += "files where the links lead: " + testing::PrintToString(trxtest::folderEntries(mount + "/real"));
        }
        if (sizeOf(mount + "/real/plain.vdb") != frame_.completeSize) report += "plain.vdb is not the frame\n";
        return report;
    });
    if (!run.refused.empty()) GTEST_SKIP() << run.refused;
    EXPECT_EQ(run.report, "");
}

struct AppendOnlyCase {
    const char* name;
    bool existing;   // x.vdb is there before
    bool fullDisk;   // the disk fills half-way through the frame
    int exitCode;
    int64_t size;    // of x.vdb after: -1 none, -2 the complete frame
};

void PrintTo(const AppendOnlyCase& c, std::ostream* os) { *os << c.name; }

class GridshiftAppendOnlyFolder : public GridshiftRestrictedFolder,
                                  public ::testing::WithParamInterface<std::tuple<AppendOnlyCase, bool>> {};

// An append-only folder (chattr +a) lets files be added but none removed or
// renamed: the converter leaves there no file that it cannot remove. An
// existing destination is written in place (cut to length 0 when the write
// fails); a new one gets its name only once it is complete, so that a failed
// frame leaves nothing. As root and as an unprivileged user (who, where the
// system lets only root name a file by its descriptor, names it otherwise).
TEST_P(GridshiftAppendOnlyFolder, LeavesNoFileItCannotRemove)
{
    const AppendOnlyCase& c = std::get<0>(GetParam());
    const bool asUser = std::get<1>(GetParam());
    if (::geteuid() != 0) GTEST_SKIP() << "makes a folder append-only, which takes root";
    if (asUser && !trxtest::programStartsAs(kProgram, kNobody)) {
        GTEST_SKIP() << "user " << kNobody
                     << " cannot reach the converter: the build lies in a folder closed to other users";
    }
    const uid_t runner = asUser ? kNobody : 0;
    const std::string out = at("out");
    const std::string name = out + "/x.vdb";
    std::filesystem::create_directory(out);
    ASSERT_EQ(::chown(out.c_str(), runner, runner), 0);
    struct stat before {};
    if (c.existing) {
        trxtest::writeFileText(name, "earlier file");
        ASSERT_EQ(::chown(name.c_str(), runner, runner), 0);
        ASSERT_EQ(::stat(name.c_str(), &before), 0);
    }
    const trxtest::AppendOnlyFolder appendOnly(out);
    if (!appendOnly.refused().empty()) GTEST_SKIP() << appendOnly.refused();

    trxtest::ProgramLimits limits;
    if (asUser) limits.user = kNobody;
    if (c.fullDisk) limits.maxFileBytes = frame_.completeSize / 2;
    const trxtest::ProgramResult r = convertTo(name, limits);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(r.output, c.exitCode == 0 ? "" : kWriteFailed);
    EXPECT_EQ(trxtest::folderEntries(out), c.size == -1 ? Names{} : Names{"x.vdb"});
    EXPECT_EQ(sizeOf(name), c.size == -2 ? frame_.completeSize : c.size);
    struct stat after {};
    if (::stat(name.c_str(), &after) == 0) {
        EXPECT_EQ(after.st_uid, runner);
        if (c.existing) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
        } else {
            EXPECT_EQ(after.st_mode & 07777, 0644u);
        }
    }
}

const AppendOnlyCase kAppendOnlyCases[] = {
    {"ExistingName", true, false, 0, -2},
    {"ExistingNameFullDisk", true, true, 2, 0},
    {"NewName", false, false, 0, -2},
    {"NewNameFullDisk", false, true, 2, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, GridshiftAppendOnlyFolder,
                         ::testing::Combine(::testing::ValuesIn(kAppendOnlyCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AsUser" : "AsRoot");
                         });

} // namespace
