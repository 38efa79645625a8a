// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramTest.cpp
/// @brief The gridshift program run as a batch job runs it, in a process of
///        its own with a deadline: a full disk, a source that is a named
///        pipe, and a conversion interrupted by a signal.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/FolderWatch.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const std::string kProgram = TRX_GRIDSHIFT_PROGRAM;

class GridshiftProgram : public trxtest::ConverterTest {};

// The disk fills while the second frame is written: that frame is reported
// and the program exits with 2, and its destination is not left behind half
// written for a batch job to take for done; the other frames convert.
TEST_F(GridshiftProgram, FullDiskLeavesNoPartialFile)
{
    const trxtest::UlvFrame small = trxtest::fixtureFrame(4, 3, 2, 0);
    const trxtest::UlvFrame large = trxtest::fixtureFrame(32, 32, 32, 1);
    writeFrame("a_0.ulv", small);
    writeFrame("a_1.ulv", large);
    writeFrame("a_2.ulv", small);
    const std::vector<std::string> args = {kProgram, "-silent", "-srcfile", at("a_#.ulv"), "-dstfile",
                                           at("b_#.vdb"), "-end", "2"};

    // Without a limit: how large the second frame's file is.
    const trxtest::ProgramResult unlimited = trxtest::runProgram(args, {});
    ASSERT_TRUE(unlimited.finished) << unlimited.output;
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.output;
    const uintmax_t largeSize = std::filesystem::file_size(at("b_1.vdb"));
    const uintmax_t smallSize = std::filesystem::file_size(at("b_0.vdb"));
    ASSERT_GT(largeSize, 2 * smallSize);
    for (const char* name : {"b_0.vdb", "b_1.vdb", "b_2.vdb"}) std::filesystem::remove(at(name));

    // Room for the small files, and for half of the large one.
    trxtest::ProgramLimits full;
    full.maxFileBytes = static_cast<int64_t>(std::max(largeSize / 2, smallSize));
    const trxtest::ProgramResult r = trxtest::runProgram(args, full);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.output, "An error has been encountered while converting frame 2: Unable to write to destination file\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(trxtest::folderEntries(dir_.string()), (Names{"a_0.ulv", "a_1.ulv", "a_2.ulv", "b_0.vdb", "b_2.vdb"}));
}

// A named pipe as the source, with nothing writing to it, is not a cache
// file: the frame fails at once with the load-failure line, and the program
// finishes instead of waiting for a writer that never comes.
TEST_F(GridshiftProgram, NamedPipeSourceFailsPromptly)
{
    ASSERT_EQ(::mkfifo(at("x.ulv").c_str(), 0600), 0);
    trxtest::ProgramLimits limits;
    limits.seconds = 20.0;  // a prompt run takes well under a second
    const trxtest::ProgramResult r =
        trxtest::runProgram({kProgram, "-srcfile", at("x.ulv"), "-dstfile", at("y.vdb")}, limits);
    EXPECT_FALSE(r.timedOut) << "still waiting on the pipe after " << limits.seconds << " s: " << r.output;
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.output, "Converting " + at("x.ulv") + " to " + at("y.vdb") +
                            " | 0...An error has been encountered while converting frame 1: "
                            "Unable to load source cache \n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(at("y.vdb")));
}

// A frame whose VDB file is written in many pieces (about 1 MB), the size of
// its complete file, and the two ways a destination is written.
class GridshiftLargeFrame : public GridshiftProgram {
protected:
    static void SetUpTestSuite() { frame_ = trxtest::convertedProgramFrame(trxtest::fixtureFrame(64, 64, 64, 3)); }
    static void TearDownTestSuite() { frame_ = {}; }
    void SetUp() override
    {
        GridshiftProgram::SetUp();
        ASSERT_GT(frame_.completeSize, 0);
    }

    // A folder of its own for the destination x.vdb: empty, so that a new
    // file is written beside the destination and renamed into place; or
    // holding x.vdb with a second hard link y.vdb, so that it is written in
    // place.
    // @return the destination's name
    std::string destinationIn(const std::string& out, bool inPlace)
    {
        std::filesystem::create_directory(out);
        const std::string destination = out + "/x.vdb";
        if (inPlace) {
            trxtest::writeFileText(destination, "earlier file");
            std::filesystem::create_hard_link(destination, out + "/y.vdb");
        }
        return destination;
    }

    static trxtest::ProgramFrame frame_;
};

trxtest::ProgramFrame GridshiftLargeFrame::frame_;

// The size of a file; -1 when there is none.
int64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A file size limit (`ulimit -f`, which leaves SIGXFSZ at its default action)
// that the frame's file passes fails the frame as a full disk does: exit 2,
// no part of the frame left, the new file beside the destination gone, and a
// destination written in place cut to length 0.
TEST_F(GridshiftLargeFrame, FileSizeLimitLeavesNoPartOfTheFrame)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "new file beside the destination");
        const std::string out = at(inPlace ? "in-place" : "beside");
        const std::string destination = destinationIn(out, inPlace);
        trxtest::ProgramLimits limits;
        limits.maxFileBytes = frame_.completeSize / 2;
        const trxtest::ProgramResult r = trxtest::runProgram(
            {kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", destination}, limits);
        ASSERT_TRUE(r.finished) << "signal " << r.signal << ": " << r.output;
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(r.output, "An error has been encountered while converting frame 1: Unable to write to destination file\n");
        if (inPlace) {
            EXPECT_EQ(trxtest::folderEntries(out), (Names{"x.vdb", "y.vdb"}));
            EXPECT_EQ(sizeOf(destination), 0);
        } else {
            EXPECT_EQ(trxtest::folderEntries(out), Names{});
        }
    }
}

struct InterruptCase {
    const char* name;
    int signal;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class GridshiftInterrupt : public GridshiftLargeFrame, public ::testing::WithParamInterface<InterruptCase> {};

// Stops the child and waits until it is stopped.
// @return false when it ended instead.
bool stopChild(int pid)
{
    if (::kill(pid, SIGSTOP) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFSTOPPED(status);
}

// A signal that ends the program while it writes a frame ends it by that
// signal, as the shell expects, and leaves no part of the frame: the new file
// it was writing beside the destination is gone, and a destination written
// in place (it has a second hard link) is cut to length 0. The program
// converts the frame again and again until the signal; it is stopped while
// the test looks at the file, so the signal comes while the frame's bytes
// are partly written.
TEST_P(GridshiftInterrupt, LeavesNoPartOfTheFrame)
{
    const int signal = GetParam().signal;
    if (TRX_TEST_UNDER_TSAN && signal == SIGPIPE) {
        // ThreadSanitizer runs a SIGPIPE handler at once, as for a write to a
        // closed pipe, even when the signal comes from outside while the
        // program is inside the sanitizer's own run-time; the handler's calls
        // then wait forever for the run-time's lock.
        GTEST_SKIP() << "SIGPIPE from outside cannot be handled under ThreadSanitizer";
    }
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "new file beside the destination");
        const std::string out = at(inPlace ? "in-place" : "beside");
        const std::string destination = destinationIn(out, inPlace);
        trxtest::FolderWatch watch(out);
        trxtest::StartedProgram program = trxtest::startProgram(
            {kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", destination, "-start", "-1000000"}, {});
        ASSERT_GT(program.pid, 0);

        bool sent = false;
        while (!sent) {
            const std::string name = watch.next(program.deadline);
            if (name.empty()) break;
            if (inPlace ? name != "x.vdb" : name.rfind(".x.vdb.", 0) != 0) continue;
            if (!stopChild(program.pid)) break;
            const int64_t size = sizeOf(out + "/" + name);
            if (size > 0 && size < frame_.completeSize) sent = ::kill(program.pid, signal) == 0;
            ::kill(program.pid, SIGCONT);
        }
        const trxtest::ProgramResult r = trxtest::finishProgram(program);
        ASSERT_TRUE(sent) << "no partly written frame seen; " << r.output;
        EXPECT_EQ(r.signal, signal) << "exit code " << r.exitCode << ": " << r.output;
        if (inPlace) {
            EXPECT_EQ(trxtest::folderEntries(out), (Names{"x.vdb", "y.vdb"}));
            EXPECT_EQ(sizeOf(destination), 0);
        } else {
            // Nothing, or the frame of a pass that was complete.
            const Names left = trxtest::folderEntries(out);
            EXPECT_TRUE(left.empty() || left == Names{"x.vdb"}) << testing::PrintToString(left);
            if (!left.empty()) {
                EXPECT_EQ(sizeOf(destination), frame_.completeSize);
            }
        }
    }
}

// The signals that end a program by default and that it cleans up after;
// SIGQUIT and SIGXCPU also dump core (here none is written).
INSTANTIATE_TEST_SUITE_P(Signals, GridshiftInterrupt,
                         ::testing::Values(InterruptCase{"SIGINT", SIGINT}, InterruptCase{"SIGTERM", SIGTERM},
                                           InterruptCase{"SIGHUP", SIGHUP}, InterruptCase{"SIGQUIT", SIGQUIT},
                                           InterruptCase{"SIGALRM", SIGALRM}, InterruptCase{"SIGUSR1", SIGUSR1},
                                           InterruptCase{"SIGUSR2", SIGUSR2}, InterruptCase{"SIGXCPU", SIGXCPU},
                                           InterruptCase{"SIGVTALRM", SIGVTALRM},
                                           InterruptCase{"SIGPROF", SIGPROF}, InterruptCase{"SIGPIPE", SIGPIPE}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
