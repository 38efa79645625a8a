// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FileListTest.cpp
/// @brief Directory listing: wildcard matches, skipped entries, sorted names,
///        cursor and index access, and relisting a list that holds names.
#include "core/FileList.h"
#include "platform/DirectoryScan.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using KUtils::FileList;
using trxtest::TempFolder;

// Checks FileList, which lists the entries of one folder that match a wildcard with '*' and '?'.
// It keeps each name with the pattern's folder prefix, sorts the names by byte and serves them by
// index or through a cursor. matchWildcard is checked on its own first. Most tests create files in
// a TempFolder, often in shuffled order, to show the result does not depend on creation order.
// namesOf copies item(0) through item(count() - 1) into strings for comparison.
std::vector<std::string> namesOf(const FileList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.emplace_back(list.item(i));
    return names;
}

TEST(Wildcard, MatchesStarAndQuestionMarkCaseSensitively)
{
    struct Case {
        const char* wildcard;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "", true},          {"*", "abc", true},          {"*.ulv", "a.ulv", true},
        {"*.ulv", "a.ULV", false}, {"*.ulv", "a.ulv.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},     {"f_*_*.ulv", "f_1_2.ulv", true}, {"f*0001.ulv", "f_00001.ulv", true},
        {"abc", "abc", true},     {"abc", "abcd", false},      {"", "", true},
        {"", "a", false},         {"*a*b", "xaxxb", true},     {"*a*b", "xaxxbc", false},
    };
    // Matching covers the whole name and is case-sensitive. '*' takes any run, even an empty one,
    // and '?' exactly one character, so 'a?c' rejects 'ac' and '*.ulv' rejects 'a.ulv.bak'.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wildcard) + " / " + c.name);
        EXPECT_EQ(platform::matchWildcard(c.wildcard, c.name), c.match);
    }
}

TEST(FileList, ListsFilesAndFoldersWithThePatternsPrefix)
{
    TempFolder dir;
    dir.touch("a.ulv");
    dir.touch("b.ulv");
    dir.touch("c.vdb");
    dir.makeFolder("sub.ulv");
    FileList list;
    ASSERT_TRUE(list.list((dir.path() + "/*.ulv").c_str()));
    // Folders match like files, so sub.ulv is listed and c.vdb is not; each name is the pattern's
    // folder joined to the entry.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{dir.file("a.ulv"), dir.file("b.ulv"),
                                                       dir.file("sub.ulv")}));
}

TEST(FileList, KeepsABackslashPrefixAsWritten)
{
    TempFolder dir;
    dir.touch("a.ulv");
    const std::string pattern = dir.path() + "\\*.ulv";
    FileList list(pattern.c_str());
    ASSERT_EQ(list.count(), 1);
    // The separator before the wildcard is kept as written, backslash included.
    EXPECT_EQ(std::string(list.item(0)), dir.path() + "\\a.ulv");
}

TEST(FileList, SkipsDotAndDoubleDotNames)
{
    TempFolder dir;
    dir.touch("..x");
    dir.touch(".x");
    dir.touch("y");
    FileList list((dir.path() + "/*").c_str());
    // The expected list keeps '.x' but leaves out '..x'.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{dir.file(".x"), dir.file("y")}));
}

TEST(FileList, NamesComeSortedByByteWhateverTheCreationOrder)
{
    const std::vector<std::string> names = {"B.ulv", "a.ulv", "a_10.ulv", "a_9.ulv", "\xC3\xA9.ulv",
                                            "Z.ulv", "a.ulv2", "_x.ulv", "0.ulv"};
    std::vector<std::string> expected;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        TempFolder dir;
        dir.touchShuffled(names, seed);
        FileList list((dir.path() + "/*").c_str());
        std::vector<std::string> got;
        // Adding the folder length plus one skips the folder and its separator, leaving the bare
        // entry name.
        for (int i = 0; i < list.count(); ++i) got.emplace_back(list.item(i) + dir.path().size() + 1);
        if (expected.empty()) {
            expected = got;
            // Byte order puts digits first, then uppercase, then '_', then lowercase. A prefix
            // comes before its longer name, 'a_10' before 'a_9', and the accented name's high
            // bytes last.
            EXPECT_EQ(got, (std::vector<std::string>{"0.ulv", "B.ulv", "Z.ulv", "_x.ulv", "a.ulv",
                                                     "a.ulv2", "a_10.ulv", "a_9.ulv", "\xC3\xA9.ulv"}));
        }
        EXPECT_EQ(got, expected) << "seed " << seed;
    }
}

TEST(FileList, PatternWithoutSeparatorGivesBareNames)
{
    TempFolder dir;
    dir.touch("only.ulv");
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    FileList list("*.ulv");
    // The list is filled in the constructor, so the working folder is restored at once, before any
    // check could fail and leave it changed.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(namesOf(list), std::vector<std::string>{"only.ulv"});
}

TEST(FileList, NoMatchOrMissingFolderIsFalseAndLeavesTheList)
{
    TempFolder dir;
    dir.touch("a.ulv");
    FileList list((dir.path() + "/*.ulv").c_str());
    ASSERT_EQ(list.count(), 1);
    EXPECT_FALSE(list.list((dir.path() + "/*.vdb").c_str()));
    EXPECT_FALSE(list.list((dir.path() + "/missing/*").c_str()));
    EXPECT_FALSE(list.list(nullptr));
    // Failed listings return false and leave the earlier names in place.
    EXPECT_EQ(namesOf(list), std::vector<std::string>{dir.file("a.ulv")});
}

TEST(FileList, RelistingReplacesTheNamesItHeld)
{
    // Listing again into a list that holds names frees them (the address
    // sanitizer's leak check sees a lost block otherwise) and replaces them.
    TempFolder dir;
    dir.touch("a.ulv");
    dir.touch("b.vdb");
    FileList list((dir.path() + "/*.ulv").c_str());
    // Advancing the cursor first shows that relisting also resets it: next() then returns the new
    // first name.
    list.next();
    ASSERT_TRUE(list.list((dir.path() + "/*.vdb").c_str()));
    EXPECT_EQ(namesOf(list), std::vector<std::string>{dir.file("b.vdb")});
    EXPECT_STREQ(list.next(), dir.file("b.vdb").c_str());
}

TEST(FileList, CursorAndIndexStopAtTheEnds)
{
    TempFolder dir;
    dir.touch("a");
    dir.touch("b");
    FileList list((dir.path() + "/*").c_str());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(-1), nullptr);
    EXPECT_EQ(list.item(2), nullptr);
    EXPECT_STREQ(list.next(), dir.file("a").c_str());
    EXPECT_STREQ(list.next(), dir.file("b").c_str());
    // Past the end, next() keeps returning null until rewind.
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    list.rewind();
    EXPECT_STREQ(list.next(), dir.file("a").c_str());
}

TEST(FileList, ClearAndResetEmptyTheList)
{
    TempFolder dir;
    dir.touch("a");
    FileList list((dir.path() + "/*").c_str());
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.item(0), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    list.sort();  // nothing to sort

    FileList empty;
    // reset on an empty list returns 0 and leaves it empty.
    EXPECT_EQ(empty.reset(), 0);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(FileList, CompareNamesIsByteOrderWithNullFirst)
{
    const char* upperB = "B";
    const char* lowerA = "a";
    const char* high = "\xE9";
    const char* prefix = "a";
    const char* longer = "ab";
    const char* none = nullptr;
    // compareNames takes the addresses of two name pointers and returns -1, 0 or 1; a null name
    // sorts before any text, and two nulls are equal.
    EXPECT_EQ(FileList::compareNames(&upperB, &lowerA), -1);
    EXPECT_EQ(FileList::compareNames(&lowerA, &upperB), 1);
    EXPECT_EQ(FileList::compareNames(&lowerA, &high), -1);
    EXPECT_EQ(FileList::compareNames(&prefix, &longer), -1);
    EXPECT_EQ(FileList::compareNames(&lowerA, &prefix), 0);
    EXPECT_EQ(FileList::compareNames(&none, &lowerA), -1);
    EXPECT_EQ(FileList::compareNames(&lowerA, &none), 1);
    EXPECT_EQ(FileList::compareNames(&none, &none), 0);
}

} // namespace
