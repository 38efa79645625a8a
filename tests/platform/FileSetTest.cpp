// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileSetTest.cpp
/// @brief Which names a set of files added by name reaches: the members'
///        own names, also once a member is saved again by rename, and any
///        name of a file that a member's name still leads to; an identity
///        that a member's name no longer leads to reaches nothing.
#include "platform/FileSet.h"
#include "platform/WriteTarget.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void writeText(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// Saves `path` again as a writer that saves by rename does: the same bytes,
// another file.
void saveByRename(const std::string& path)
{
    writeText(path + ".new", "source");
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// Whether a write to `name` would reach a file of `set`.
bool reaches(const platform::FileSet& set, const std::string& name)
{
    platform::WriteTarget target;
    EXPECT_EQ(target.resolve(name.c_str()), 0) << name;
    return set.reaches(target);
}

// The changes made after the member in/a.ulv was added.
using Change = void (*)(const trxtest::TempFolder& dir);

void linkToIt(const trxtest::TempFolder& dir) { ::symlink("in/a.ulv", dir.file("l.vdb").c_str()); }
void hardLinkOfIt(const trxtest::TempFolder& dir) { ::link(dir.file("in/a.ulv").c_str(), dir.file("h.vdb").c_str()); }
void savedAgain(const trxtest::TempFolder& dir) { saveByRename(dir.file("in/a.ulv")); }
void savedAgainThenLinked(const trxtest::TempFolder& dir)
{
    savedAgain(dir);
    linkToIt(dir);
}
void removed(const trxtest::TempFolder& dir) { ::unlink(dir.file("in/a.ulv").c_str()); }
// The member's file under another name, its own name gone: the identity
// that a file system gives again to a new file once the member is removed.
void movedAway(const trxtest::TempFolder& dir)
{
    std::rename(dir.file("in/a.ulv").c_str(), dir.file("latest.vdb").c_str());
}
void keptWhileSavedAgain(const trxtest::TempFolder& dir)
{
    ::link(dir.file("in/a.ulv").c_str(), dir.file("kept.vdb").c_str());
    savedAgain(dir);
}
void anotherFile(const trxtest::TempFolder& dir) { writeText(dir.file("b.vdb"), "other"); }

// The member in/a.ulv, added by name, against names made before or after
// it was added.
TEST(FileSet, ReachesTheFilesThatItsMembersNamesLeadTo)
{
    const struct {
        const char* name;
        Change change;  // after the add; null for none
        const char* destination;
        bool reached;
    } cases[] = {
        {"the member's name", nullptr, "in/a.ulv", true},
        {"another spelling of it", nullptr, "in/../in/./a.ulv", true},
        {"a symbolic link to it", linkToIt, "l.vdb", true},
        {"another hard link of it", hardLinkOfIt, "h.vdb", true},
        {"its name, the member saved again by rename", savedAgain, "in/a.ulv", true},
        {"a link to its name, the member saved again by rename", savedAgainThenLinked, "l.vdb", true},
        {"its name, the member removed", removed, "in/a.ulv", true},
        {"the member's file moved away from its name", movedAway, "latest.vdb", false},
        {"the member's file under another name, its name saved again", keptWhileSavedAgain, "kept.vdb", false},
        {"another file", anotherFile, "b.vdb", false},
        {"a new name beside it", nullptr, "in/b.ulv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trxtest::TempFolder dir;
        dir.makeFolder("in");
        writeText(dir.file("in/a.ulv"), "source");
        platform::FileSet set;
        ASSERT_TRUE(set.add(dir.file("in/a.ulv").c_str()));
        if (c.change != nullptr) c.change(dir);
        EXPECT_EQ(reaches(set, dir.file(c.destination)), c.reached);
    }
}

// Each add is taken out by its own remove: a member added twice by other
// names stays until both are removed, and a name already in the set by the
// same path adds nothing. A name where no file is adds nothing either.
TEST(FileSet, RemovesWhatEachAddPutIn)
{
    trxtest::TempFolder dir;
    writeText(dir.file("a.ulv"), "source");
    ASSERT_EQ(::symlink("a.ulv", dir.file("l.ulv").c_str()), 0);
    platform::FileSet set;
    EXPECT_FALSE(set.add(dir.file("missing.ulv").c_str()));
    EXPECT_TRUE(set.empty());

    platform::FileSet::Member first;
    platform::FileSet::Member second;
    ASSERT_TRUE(set.add(dir.file("a.ulv").c_str(), &first));
    EXPECT_FALSE(set.add(dir.file("a.ulv").c_str(), &second)) << "the same file by the same path";
    ASSERT_TRUE(set.add(dir.file("l.ulv").c_str(), &second));
    set.remove(first);
    EXPECT_TRUE(reaches(set, dir.file("a.ulv")));
    set.remove(second);
    EXPECT_FALSE(reaches(set, dir.file("a.ulv")));
    EXPECT_TRUE(set.empty());
}

} // namespace
