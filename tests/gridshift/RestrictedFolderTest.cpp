// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/RestrictedFolderTest.cpp
/// @brief Destinations in folders that the system restricts: on a mount made
///        nosymfollow, whose links the converter refuses as the kernel does.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/FolderRestrictions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;
const std::string kWriteFailed =
    "An error has been encountered while converting frame 1: Unable to write to destination file\n";

class GridshiftRestrictedFolder : public trxtest::ConverterTest {
protected:
    // One frame for every case.
    static void SetUpTestSuite() { frame_ = trxtest::convertedProgramFrame(trxtest::fixtureFrame(32, 32, 32, 1)); }
    static void TearDownTestSuite() { frame_ = {}; }

    void SetUp() override
    {
        trxtest::ConverterTest::SetUp();
        ASSERT_GT(frame_.completeSize, 0);
        ::chmod(dir_.c_str(), 0755);
        savedMask_ = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(savedMask_);
        trxtest::ConverterTest::TearDown();
    }

    static trxtest::ProgramResult convertTo(const std::string& destination, const trxtest::ProgramLimits& limits)
    {
        return trxtest::runProgram({kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", destination}, limits);
    }

    static int64_t sizeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }

    static trxtest::ProgramFrame frame_;
    mode_t savedMask_ = 0;
};

trxtest::ProgramFrame GridshiftRestrictedFolder::frame_;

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

} // namespace
