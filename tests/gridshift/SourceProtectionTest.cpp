// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/SourceProtectionTest.cpp
/// @brief A destination that is the source file itself, by its own name, a
///        link to it or another hard link of it, is refused for that frame,
///        also when the link is made after the frame was loaded, just before
///        its write: the source keeps its bytes, and the other frames of the
///        range convert. So is one that is the source of another frame of
///        the range, earlier or later.
#include "platform/FileRewrite.h"
#include "tests/gridshift/ConverterRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

using trxtest::ConverterResult;

class ConverterSource : public trxtest::ConverterTest {
protected:
    void TearDown() override
    {
        platform::setRewriteOpenCall(nullptr);
        trxtest::ConverterTest::TearDown();
    }
};

using Make = void (*)(const std::string& source, const std::string& destination);

// What the seam below makes, and where: set by the test.
Make gMakeAtWrite = nullptr;
std::string gSource;
std::string gDestination;

// Runs as the write of a frame starts, before it walks its destination: the
// frame was loaded and its grids built, so a check made before those would
// not see what is made here.
void makeAtWrite(const char* path)
{
    if (gMakeAtWrite != nullptr && gDestination == path) gMakeAtWrite(gSource, gDestination);
}

std::string refused(int k)
{
    return "An error has been encountered while converting frame " + std::to_string(k) +
           ": Unable to write to destination file\n";
}

// The source a_1.ulv as the destination, in single-file mode by its name and
// by another spelling of it, and in a range of frames 0 to 2 where frame 1's
// destination is a link to it or another hard link of it, made before the
// run or as the frame's write starts: that frame is refused and the source
// keeps its bytes; the range's other frames convert.
TEST_F(ConverterSource, DestinationThatIsTheSourceIsRefused)
{
    const Make symbolicLink = [](const std::string&, const std::string& destination) {
        std::filesystem::create_symlink("a_1.ulv", destination);
    };
    const Make hardLink = [](const std::string& source, const std::string& destination) {
        std::filesystem::create_hard_link(source, destination);
    };
    const std::vector<std::string> range = {"-srcfile", "@/a_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        Make make;  // makes b_1.vdb; null for none
        std::string output;
        bool atWrite = false;  // make it as frame 1's write starts
    } cases[] = {
        {"the same name", {"-srcfile", "@/a_1.ulv", "-dstfile", "@/a_1.ulv"}, nullptr, refused(1)},
        {"another spelling of the name", {"-srcfile", "@/a_1.ulv", "-dstfile", "@/./a_1.ulv"}, nullptr, refused(1)},
        {"a symbolic link to the source", range, symbolicLink, refused(2)},
        {"another hard link of the source", range, hardLink, refused(2)},
        {"a symbolic link to the source, made as the write starts", range, symbolicLink, refused(2), true},
        {"another hard link of the source, made as the write starts", range, hardLink, refused(2), true},
    };
    platform::setRewriteOpenCall(makeAtWrite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int f = 0; f < 3; ++f) writeFrame("a_" + std::to_string(f) + ".ulv", f);
        const std::string source = at("a_1.ulv");
        const std::vector<char> before = trxtest::readFileBytes(source);
        ASSERT_FALSE(before.empty());
        gMakeAtWrite = nullptr;
        if (c.atWrite) {
            gMakeAtWrite = c.make;
            gSource = source;
            gDestination = at("b_1.vdb");
        } else if (c.make != nullptr) {
            c.make(source, at("b_1.vdb"));
        }

        std::vector<std::string> args = {"-silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConverterResult r = run(args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(trxtest::readFileBytes(source), before);
        if (c.atWrite) {
            EXPECT_TRUE(std::filesystem::equivalent(source, at("b_1.vdb"))) << "the seam made no link";
        }
        if (c.make != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(at("b_0.vdb")));
            EXPECT_TRUE(std::filesystem::exists(at("b_2.vdb")));
        }
        for (const std::string& entry : trxtest::folderEntries(dir_.string())) std::filesystem::remove(at(entry));
    }
    gMakeAtWrite = nullptr;
}

// A destination that leads to the source of another frame of the range,
// later or earlier, by its name (a single destination for the whole range,
// without '#'), a link to it or another hard link of it: each frame whose
// destination it is is refused, every source keeps its bytes, and the run
// ends with exit 2.
TEST_F(ConverterSource, DestinationThatIsAnotherFramesSourceIsRefused)
{
    const std::vector<std::string> range = {"-srcfile", "@/s_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* link;    // made before the run, as b_<frame>.vdb; null for none
        const char* target;  // the source it leads to
        bool hard;
        std::string output;
    } cases[] = {
        {"one destination for the range, a later frame's source",
         {"-srcfile", "@/s_#.ulv", "-dstfile", "@/s_2.ulv", "-end", "2"}, nullptr, nullptr, false,
         refused(1) + refused(2) + refused(3)},
        {"one destination for the range, an earlier frame's source",
         {"-srcfile", "@/s_#.ulv", "-dstfile", "@/s_0.ulv", "-end", "2"}, nullptr, nullptr, false,
         refused(1) + refused(2) + refused(3)},
        {"a symbolic link to an earlier frame's source", range, "b_2.vdb", "s_0.ulv", false, refused(3)},
        {"another hard link of a later frame's source", range, "b_0.vdb", "s_2.ulv", true, refused(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<char>> before;
        for (int f = 0; f < 3; ++f) {
            writeFrame("s_" + std::to_string(f) + ".ulv", f);
            before.push_back(trxtest::readFileBytes(at("s_" + std::to_string(f) + ".ulv")));
        }
        if (c.link != nullptr && c.hard) std::filesystem::create_hard_link(at(c.target), at(c.link));
        if (c.link != nullptr && !c.hard) std::filesystem::create_symlink(c.target, at(c.link));

        std::vector<std::string> args = {"-silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConverterResult r = run(args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exitCode, 2);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(trxtest::readFileBytes(at("s_" + std::to_string(f) + ".ulv")), before[f]) << "source " << f;
        }
        if (c.link != nullptr) {
            // The frames whose destinations are no source convert.
            for (const char* other : {"b_0.vdb", "b_1.vdb", "b_2.vdb"}) {
                if (std::string(other) == c.link) continue;
                EXPECT_TRUE(std::filesystem::exists(at(other))) << other;
            }
        }
        for (const std::string& entry : trxtest::folderEntries(dir_.string())) std::filesystem::remove(at(entry));
    }
}

// What the seam below does as the write of the frame at position
// gChangeAt (from 1) starts: a change to the sources made by another
// program once the run has started.
void (*gChange)(const std::string& folder) = nullptr;
int gChangeAt = 0;
int gWritesStarted = 0;
std::string gFolder;

void changeAtWrite(const char*)
{
    if (++gWritesStarted == gChangeAt && gChange != nullptr) gChange(gFolder);
}

uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The sources are known by their names as well as by their files. The docs'
// own example, a single destination that is frame 3's source, with that
// source saved again by rename (the same bytes, a new file) once the run has
// started, as a simulator or a copy program saves it: every frame is still
// refused, and the source keeps its bytes.
TEST_F(ConverterSource, SourceSavedAgainByRenameIsStillRefused)
{
    std::vector<std::vector<char>> before;
    for (int f = 0; f < 5; ++f) {
        writeFrame("s_000" + std::to_string(f) + ".ulv", f);
        before.push_back(trxtest::readFileBytes(at("s_000" + std::to_string(f) + ".ulv")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(at("s_0003.ulv").c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    gFolder = dir_.string();
    gWritesStarted = 0;
    gChangeAt = 1;
    gChange = [](const std::string& folder) {
        const std::string source = folder + "/s_0003.ulv";
        std::filesystem::copy_file(source, source + ".tmp");
        std::filesystem::rename(source + ".tmp", source);
    };
    platform::setRewriteOpenCall(changeAtWrite);
    const ConverterResult r =
        run({"-silent", "-srcfile", "@/s_####.ulv", "-dstfile", "@/s_0003.ulv", "-start", "0", "-end", "4"});
    gChange = nullptr;
    EXPECT_EQ(r.output, refused(1) + refused(2) + refused(3) + refused(4) + refused(5));
    EXPECT_EQ(r.exitCode, 2);
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(trxtest::readFileBytes(at("s_000" + std::to_string(f) + ".ulv")), before[f]) << "source " << f;
    }
    ASSERT_EQ(::stat(at("s_0003.ulv").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, inode) << "the source was not saved again";
}

// A range to one destination while a clean-up removes each converted
// source: frame 0's source goes once frame 1's write starts. Its file's
// identity may turn up on the destination's next file (a file system
// reuses freed inode numbers); that is made sure of here by renaming the
// source's file over the destination. An identity that no source's name
// leads to any more refuses nothing: every frame converts, and the last
// frame is what stays.
TEST_F(ConverterSource, RemovedSourceRefusesNothing)
{
    const struct {
        const char* name;
        void (*change)(const std::string& folder);
    } cases[] = {
        {"frame 0's source removed",
         [](const std::string& folder) { std::filesystem::remove(folder + "/s_0000.ulv"); }},
        {"frame 0's source removed, its file's identity under the destination",
         [](const std::string& folder) {
             std::filesystem::rename(folder + "/s_0000.ulv", folder + "/out/latest.vdb");
         }},
    };
    platform::setRewriteOpenCall(changeAtWrite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of different sizes, so that their files differ in size.
        for (int f = 0; f < 5; ++f) {
            writeFrame("s_000" + std::to_string(f) + ".ulv", trxtest::fixtureFrame(4 + f, 3, 2, f));
        }
        std::filesystem::create_directory(at("out"));
        gFolder = dir_.string();
        gWritesStarted = 0;
        gChangeAt = 2;
        gChange = c.change;
        const ConverterResult r =
            run({"-silent", "-srcfile", "@/s_####.ulv", "-dstfile", "@/out/latest.vdb", "-start", "0", "-end", "4"});
        gChange = nullptr;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(std::filesystem::exists(at("s_0000.ulv"))) << "the source was not removed";
        ASSERT_EQ(run({"-silent", "-srcfile", "@/s_0004.ulv", "-dstfile", "@/last.vdb"}).exitCode, 0);
        EXPECT_EQ(sizeOf(at("out/latest.vdb")), sizeOf(at("last.vdb")));
        ASSERT_EQ(run({"-silent", "-srcfile", "@/s_0003.ulv", "-dstfile", "@/before.vdb"}).exitCode, 0);
        EXPECT_NE(sizeOf(at("before.vdb")), sizeOf(at("last.vdb"))) << "frames 3 and 4 are not told apart";
        std::filesystem::remove_all(at("out"));
        for (const std::string& entry : trxtest::folderEntries(dir_.string())) std::filesystem::remove(at(entry));
    }
}

} // namespace
