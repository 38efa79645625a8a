// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/PathNameTest.cpp
/// @brief Canonical Windows-form path names (separators, UNC pairs, drives,
///        "." and ".."), joins, path components, comparison and in-place cleaning.
#include "core/PathName.h"

#include "tests/support/ShownText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace KUtils;
using trxtest::shownText;

// The text in a heap buffer of exactly its size, so the address sanitizer
// sees any write past the terminator.
std::vector<char> buffer(const char* text)
{
    const std::string s(text);
    return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1);
}

struct PathCase {
    const char* input;
    const char* expected;
};

TEST(NormalizePath, SeparatorsAndDots)
{
    const PathCase cases[] = {
        {"a//b/./c/../d", "a\\b\\d"},
        {"//server/share/", "\\\\server\\share"},
        {"\\/server\\share", "\\\\server\\share"},
        {"///x", "\\\\\\x"},  // a third separator after the pair stays
        {"C:/x/../", "C:"},
        {"C:\\", "C:"},
        {"C:/x/..", "C:"},
        {"a/../b", "a\\b"},            // a first component stays
        {"C:/../x", "C:\\x"},          // so does a drive
        {"../../x", "..\\..\\x"},      // only dots so far: kept
        {"..\\a\\..\\b", "..\\b"},
        {"./a/./b", ".\\a\\b"},
        {"a/b/c/../../d", "a\\d"},
        {"a/b/..", "a"},
        {"a/b/.", "a\\b"},
        {"a/./", "a"},
        {"a/..x/../y", "a\\..x\\y"},   // a component that begins with ".." keeps it
        {"a/../../b", "a\\b"},
        {"..", ".."},
        {".", "."},
        {"./", "."},
        {"a", "a"},
        {"x.y/z.w", "x.y\\z.w"},
        {"", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(shownText(normalizePath(c.input)), c.expected);
    }
    EXPECT_EQ(shownText(normalizePath(nullptr)), "");
}

// The string given to resolveDots is made private: a shared copy keeps its
// text.
TEST(ResolveDots, WorksOnAPrivateCopy)
{
    CharString path("a\\b\\..\\c");
    const CharString shared(path);
    resolveDots(path);
    EXPECT_EQ(shownText(path), "a\\c");
    EXPECT_EQ(shownText(shared), "a\\b\\..\\c");
    CharString none;
    resolveDots(none);
    EXPECT_EQ(none.c_str(), nullptr);
}

TEST(CombinePaths, RelativeJoinsAbsoluteReplaces)
{
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:/base", "sub/file.txt", "C:\\base\\sub\\file.txt"},
        {"C:/base", "D:/other", "D:\\other"},
        {"C:/base", "//server/share", "\\\\server\\share"},
        {"C:/base/", "../x", "C:\\x"},
        {"C:/base", "./x", "C:\\base\\x"},
        {"C:/base", "..", "C:"},
        {"C:/base", "", "C:\\base"},
        {nullptr, "a//b", "a\\b"},
        {"", "", ""},
        {nullptr, nullptr, ""},
        // A single leading backslash names no drive: it is joined as it
        // stands, behind the separator the join adds.
        {"C:/base", "\\x", "C:\\base\\\\x"},
        // A single leading slash is absolute to isAbsolutePath (the root of
        // this system's file tree), so it replaces the base.
        {"C:/base", "/x", "\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "<null>") + " + " + (c.path ? c.path : "<null>"));
        EXPECT_EQ(shownText(combinePaths(c.base, c.path)), c.expected);
    }
}

TEST(PathComponents, FolderNameAndExtension)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"C:/dir.x/name", "C:\\dir.x", "name", "<null>"},
        {"a/b.tar.gz", "a", "b.tar.gz", "gz"},
        {"name.txt", "<null>", "name.txt", "txt"},
        {"/name.txt", "", "name.txt", "txt"},
        {"a/b/", "a", "b", "<null>"},
        {"a/name.", "a", "name.", ""},
        {"C:/x/../y.ulv", "C:", "y.ulv", "ulv"},
        {"", "<null>", "", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shownText(folderPart(c.path)), c.folder);
        EXPECT_EQ(shownText(fileNamePart(c.path)), c.name);
        EXPECT_EQ(shownText(fileExtension(c.path)), c.extension);
    }
    EXPECT_EQ(nameStart(CharString("a\\bc")), 2);
    EXPECT_EQ(nameStart(CharString("abc")), 0);
    EXPECT_EQ(nameStart(CharString("a/bc")), 0);  // only '\' counts
    EXPECT_EQ(nameStart(CharString()), 0);
}

TEST(SamePath, NormalisedAndCaseBlind)
{
    EXPECT_TRUE(samePath("C:/Data/", "c:\\data"));
    EXPECT_TRUE(samePath("a/b/../c", "A\\C"));
    EXPECT_FALSE(samePath("a/b", "a/c"));
    EXPECT_FALSE(samePath(nullptr, ""));
    EXPECT_TRUE(samePath(nullptr, nullptr));
    EXPECT_TRUE(samePath("", ""));
    EXPECT_FALSE(samePath("", "a"));
    EXPECT_FALSE(samePath("\xc3\xa9", "\xc3\x89"));  // only ASCII letters fold
}

TEST(CurrentDirectory, TheProcessFolderUnchanged)
{
    const CharString cwd = currentDirectory();
    ASSERT_NE(cwd.c_str(), nullptr);
    EXPECT_EQ(std::string(cwd.c_str()), std::filesystem::current_path().string());
}

TEST(UnifySeparators, ChangesAndCollapses)
{
    struct Case {
        const char* input;
        char sep;
        const char* expected;
        int count;
    };
    const Case cases[] = {
        {"a//b\\c", '/', "a/b/c", 2},
        {"a//b\\c", '\0', "a\\b\\c", 3},
        {"//server//share", '\\', "\\\\server\\share", 5},
        {"abc", '/', "abc", 0},
        {"/", '/', "/", 0},
        {"", '/', "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<char> buf = buffer(c.input);
        EXPECT_EQ(unifySeparators(buf.data(), c.sep), c.count);
        EXPECT_STREQ(buf.data(), c.expected);
    }
    EXPECT_EQ(unifySeparators(nullptr, '/'), 0);
}

// Counts: trimmed bytes, '/' turned into '\', collapsed separators and
// white space removed before a separator.
TEST(CleanPathText, TrimUnifyAndSpacesBeforeSeparators)
{
    struct Case {
        const char* input;
        const char* expected;
        int count;
    };
    const Case cases[] = {
        {"  C:/data // x \t/y  ", "C:\\data\\ x\\y", 12},
        {"a\\b", "a\\b", 0},
        {"a /", "a\\", 2},
        {"   ", "", 3},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<char> buf = buffer(c.input);
        EXPECT_EQ(cleanPathText(buf.data()), c.count);
        EXPECT_STREQ(buf.data(), c.expected);
    }
    EXPECT_EQ(cleanPathText(nullptr), 0);
}

} // namespace
