// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ProgramTest.cpp
/// @brief The gridshift program run as a batch job runs it, in a process of
///        its own with a deadline: a full disk, a source that is a named
///        pipe, and a conversion interrupted by each signal that ends it, in
///        a folder named by a path longer than the system takes and in one
///        moved during the write.
#include "tests/gridshift/ConverterRun.h"
#include "tests/gridshift/FolderWatch.h"
#include "tests/gridshift/ProgramFrame.h"
#include "tests/gridshift/ProgramRun.h"
#include "tests/support/EndingSignals.h"
#include "tests/support/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The size of a file; -1 when there is none.
int64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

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

// How an interrupted conversion ended.
struct Interrupted {
    bool sent = false;  // the signal came while a frame was partly written
    trxtest::ProgramResult result;
};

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

    // Converts the frame to `destination` again and again, and sends `signal`
    // while the frame's bytes are partly written to the file that the program
    // writes in `folder` (the destination's folder, by a path that the test may
    // use): the destination itself when `inPlace`, else the new file beside it.
    // The program is stopped while the test looks at the file, and
    // `whileStopped` runs before the signal goes.
    static Interrupted interruptMidWrite(const std::string& folder, const std::string& destination, bool inPlace,
                                         int signal, const std::function<void()>& whileStopped = {})
    {
        Interrupted interrupted;
        const std::string name = destination.substr(destination.rfind('/') + 1);
        trxtest::FolderWatch watch(folder);
        trxtest::StartedProgram program = trxtest::startProgram(
            {kProgram, "-silent", "-srcfile", frame_.source, "-dstfile", destination, "-start", "-1000000"}, {});
        if (program.pid <= 0) return interrupted;
        while (!interrupted.sent) {
            const std::string written = watch.next(program.deadline);
            if (written.empty()) break;
            if (inPlace ? written != name : written.rfind("." + name + ".", 0) != 0) continue;
            if (!stopChild(program.pid)) break;
            const int64_t size = sizeOf(folder + "/" + written);
            if (size > 0 && size < frame_.completeSize) {
                if (whileStopped) whileStopped();
                interrupted.sent = ::kill(program.pid, signal) == 0;
            }
            ::kill(program.pid, SIGCONT);
        }
        interrupted.result = trxtest::finishProgram(program);
        return interrupted;
    }

    // The folder after an interrupted write beside x.vdb: empty, or holding
    // the complete frame of a pass that was done.
    static void expectNothingOrTheCompleteFrame(const std::string& folder)
    {
        const Names left = trxtest::folderEntries(folder);
        EXPECT_TRUE(left.empty() || left == Names{"x.vdb"}) << testing::PrintToString(left);
        if (!left.empty()) {
            EXPECT_EQ(sizeOf(folder + "/x.vdb"), frame_.completeSize);
        }
    }

    static trxtest::ProgramFrame frame_;
};

trxtest::ProgramFrame GridshiftLargeFrame::frame_;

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

class GridshiftInterrupt : public GridshiftLargeFrame, public ::testing::WithParamInterface<trxtest::EndingSignal> {};

// A signal that ends the program while it writes a frame ends it by that
// signal, as the shell expects, and leaves no part of the frame: the new file
// it was writing beside the destination is gone, and a destination written
// in place (it has a second hard link) is cut to length 0.
TEST_P(GridshiftInterrupt, LeavesNoPartOfTheFrame)
{
    const int signal = GetParam().number;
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
        const Interrupted i = interruptMidWrite(out, destination, inPlace, signal);
        const trxtest::ProgramResult& r = i.result;
        ASSERT_TRUE(i.sent) << "no partly written frame seen; " << r.output;
        EXPECT_EQ(r.signal, signal) << "exit code " << r.exitCode << ": " << r.output;
        if (inPlace) {
            EXPECT_EQ(trxtest::folderEntries(out), (Names{"x.vdb", "y.vdb"}));
            EXPECT_EQ(sizeOf(destination), 0);
        } else {
            expectNothingOrTheCompleteFrame(out);
        }
    }
}

// Every signal that ends a program by default, the real-time ones too, but
// SIGXFSZ: the program ignores it, so that a write past a file size limit
// fails the frame (FileSizeLimitLeavesNoPartOfTheFrame). SIGQUIT and SIGXCPU
// also dump core (here none is written).
std::vector<trxtest::EndingSignal> interruptingSignals()
{
    std::vector<trxtest::EndingSignal> signals = trxtest::endingSignals();
    signals.erase(std::remove_if(signals.begin(), signals.end(),
                                 [](const trxtest::EndingSignal& s) { return s.number == SIGXFSZ; }),
                  signals.end());
    return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, GridshiftInterrupt, ::testing::ValuesIn(interruptingSignals()),
                         [](const auto& info) { return info.param.name; });

// A folder named by a path longer than the system takes (PATH_MAX): a chain
// of folders with long names, made and removed through descriptors. The
// program still writes there, walking the name a part at a time.
class DeepFolder {
public:
    explicit DeepFolder(const std::string& base)
    {
        const std::string part(250, 'd');
        fds_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path_ = base;
        while (path_.size() <= PATH_MAX + 500 && fds_.back() >= 0) {
            if (::mkdirat(fds_.back(), part.c_str(), 0755) != 0) break;
            fds_.push_back(::openat(fds_.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            path_ += "/" + part;
        }
        EXPECT_GT(path_.size(), static_cast<size_t>(PATH_MAX));
        EXPECT_GE(fds_.back(), 0);
    }
    ~DeepFolder()
    {
        // What the test left, then the chain from its deepest folder up.
        for (const std::string& entry : trxtest::folderEntries(shortPath())) ::unlinkat(fds_.back(), entry.c_str(), 0);
        const std::string part(250, 'd');
        for (size_t level = fds_.size() - 1; level > 0; --level) {
            ::close(fds_[level]);
            ::unlinkat(fds_[level - 1], part.c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    /// The whole path, too long for the system's calls.
    const std::string& path() const { return path_; }
    /// A short path to the deepest folder, through this process's
    /// descriptor of it.
    std::string shortPath() const { return "/proc/self/fd/" + std::to_string(fds_.back()); }

private:
    std::vector<int> fds_;
    std::string path_;
};

// The new file beside the destination is removed by its folder's descriptor,
// which the write holds: in a folder named by more than PATH_MAX characters,
// and in one moved (renamed) while the frame is written.
TEST_F(GridshiftLargeFrame, InterruptedWriteLeavesNoNewFileWhereverItsFolderIs)
{
    {
        SCOPED_TRACE("a folder path longer than PATH_MAX");
        const DeepFolder deep(dir_.string());
        const Interrupted i = interruptMidWrite(deep.shortPath(), deep.path() + "/x.vdb", false, SIGTERM);
        ASSERT_TRUE(i.sent) << "no partly written frame seen; " << i.result.output;
        EXPECT_EQ(i.result.signal, SIGTERM) << "exit code " << i.result.exitCode << ": " << i.result.output;
        expectNothingOrTheCompleteFrame(deep.shortPath());
    }
    {
        SCOPED_TRACE("a folder moved during the write");
        const std::string folder = at("beside");
        const std::string moved = at("moved");
        const std::string destination = destinationIn(folder, false);
        const Interrupted i = interruptMidWrite(folder, destination, false, SIGTERM,
                                                [&] { std::filesystem::rename(folder, moved); });
        ASSERT_TRUE(i.sent) << "no partly written frame seen; " << i.result.output;
        EXPECT_EQ(i.result.signal, SIGTERM) << "exit code " << i.result.exitCode << ": " << i.result.output;
        EXPECT_FALSE(std::filesystem::exists(folder));
        expectNothingOrTheCompleteFrame(moved);
    }
}

} // namespace
