// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/SourceProtectionTest.cpp
/// @brief A destination that is the source file itself, by its own name, a
///        link to it or another hard link of it, is refused for that frame:
///        the source keeps its bytes, and the other frames of the range
///        convert.
#include "tests/gridshift/ConverterRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using trxtest::ConverterResult;

class ConverterSource : public trxtest::ConverterTest {};

std::string refused(int k)
{
    return "An error has been encountered while converting frame " + std::to_string(k) +
           ": Unable to write to destination file\n";
}

// The source a_1.ulv as the destination, in single-file mode by its name and
// by another spelling of it, and in a range of frames 0 to 2 where frame 1's
// destination is a link to it or another hard link of it: that frame is
// refused and the source keeps its bytes; the range's other frames convert.
TEST_F(ConverterSource, DestinationThatIsTheSourceIsRefused)
{
    using Make = void (*)(const std::string& source, const std::string& destination);
    const struct {
        const char* name;
        std::vector<std::string> args;
        Make make;  // makes b_1.vdb; null for none
        std::string output;
    } cases[] = {
        {"the same name", {"-srcfile", "@/a_1.ulv", "-dstfile", "@/a_1.ulv"}, nullptr, refused(1)},
        {"another spelling of the name", {"-srcfile", "@/a_1.ulv", "-dstfile", "@/./a_1.ulv"}, nullptr, refused(1)},
        {"a symbolic link to the source",
         {"-srcfile", "@/a_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2"},
         [](const std::string&, const std::string& destination) {
             std::filesystem::create_symlink("a_1.ulv", destination);
         },
         refused(2)},
        {"another hard link of the source",
         {"-srcfile", "@/a_#.ulv", "-dstfile", "@/b_#.vdb", "-end", "2"},
         [](const std::string& source, const std::string& destination) {
             std::filesystem::create_hard_link(source, destination);
         },
         refused(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int f = 0; f < 3; ++f) writeFrame("a_" + std::to_string(f) + ".ulv", f);
        const std::string source = at("a_1.ulv");
        const std::vector<char> before = trxtest::readFileBytes(source);
        ASSERT_FALSE(before.empty());
        if (c.make != nullptr) c.make(source, at("b_1.vdb"));

        std::vector<std::string> args = {"-silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConverterResult r = run(args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(trxtest::readFileBytes(source), before);
        if (c.make != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(at("b_0.vdb")));
            EXPECT_TRUE(std::filesystem::exists(at("b_2.vdb")));
        }
        for (const std::string& entry : trxtest::folderEntries(dir_.string())) std::filesystem::remove(at(entry));
    }
}

} // namespace
