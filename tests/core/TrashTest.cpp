// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/TrashTest.cpp
/// @brief Recycling files into the freedesktop.org trash: the home trash on a
///        temporary HOME, name clashes, folders and links, and volume trashes.
#include "core/FileOperations.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KUtils::ErrorChain;
using trxtest::TempFolder;

std::string readAll(const std::string& path) { return trxtest::readFileText(path); }
bool exists(const std::string& path) { return trxtest::pathExists(path); }

void writeFile(const std::string& path, const std::string& content)
{
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    ASSERT_TRUE(trxtest::writeFileText(path, content)) << path;
}

// True when text has the form "YYYY-MM-DDThh:mm:ss".
bool isDeletionDate(const std::string& text)
{
    // 'd' stands for any digit; every other character of form must match exactly.
    const std::string form = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == 'd' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

// Checks an info record: its Path line and a well-formed deletion date.
void expectInfo(const std::string& infoPath, const std::string& recordedPath)
{
    const std::string text = readAll(infoPath);
    const std::string head = "[Trash Info]\nPath=" + recordedPath + "\nDeletionDate=";
    // The record must begin with the header, the Path line and the DeletionDate key in this order,
    // and must end in a newline.
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    ASSERT_EQ(text.back(), '\n') << text;
    // The date is what lies between the head and the final newline: size - head - 1 characters,
    // which must be exactly the 19 of form.
    EXPECT_TRUE(isDeletionDate(text.substr(head.size(), text.size() - head.size() - 1))) << text;
}

// Sets an environment variable for the length of a test (null: unset).
class ScopedVariable {
public:
    // The old value is copied into old_ because the pointer from getenv need not stay valid after
    // setenv. The destructor puts back exactly the state found.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (hadValue_) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (hadValue_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller passes a string
    // literal.
    const char* name_;
    bool hadValue_ = false;
    std::string old_;
};

// HOME points at a fresh folder and XDG_DATA_HOME is unset, so the home trash lands under
// home_/.local/share. Members are built in declaration order: dir_ first, home_ from it, then
// homeVar_ from home_. Destruction restores the variables before the folder goes.
class HomeTrash : public ::testing::Test {
protected:
    HomeTrash()
        : home_(dir_.file("home")), homeVar_("HOME", home_.c_str()), dataVar_("XDG_DATA_HOME", nullptr)
    {
    }
    void SetUp() override
    {
        // HOME already names this folder; it is created here, before any test body runs.
        dir_.makeFolder("home");
        dir_.makeFolder("work");
    }
    std::string trash() const { return home_ + "/.local/share/Trash"; }

    TempFolder dir_;
    std::string home_;
    ScopedVariable homeVar_;
    ScopedVariable dataVar_;
};

TEST_F(HomeTrash, MovesTheFileAndRecordsWhereItWas)
{
    // The space and '%' in the name check escaping: Path records them as %20 and %25, while the
    // entry under files keeps the plain name.
    const std::string path = dir_.file("work/my file%.txt");
    writeFile(path, "content");
    const ErrorChain chain = KUtils::recycleFileOS(path.c_str());
    EXPECT_FALSE(KUtils::hasError(chain)) << KUtils::errorText(chain).c_str();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readAll(trash() + "/files/my file%.txt"), "content");
    expectInfo(trash() + "/info/my file%.txt.trashinfo", dir_.file("work/my%20file%25.txt"));
    // The trash folder and its files and info folders must each have mode 0700.
    for (const char* folder : {"", "/files", "/info"}) {
        struct stat st;
        ASSERT_EQ(::stat((trash() + folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(HomeTrash, ClashingNamesGetNumbers)
{
    const std::string path = dir_.file("work/same.txt");
    // Repeated recycling of one path numbers the clashes from .2 on. The record of the third copy
    // is named after its numbered entry.
    for (const char* content : {"first", "second", "third"}) {
        writeFile(path, content);
        EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS(path.c_str())));
    }
    EXPECT_EQ(readAll(trash() + "/files/same.txt"), "first");
    EXPECT_EQ(readAll(trash() + "/files/same.txt.2"), "second");
    EXPECT_EQ(readAll(trash() + "/files/same.txt.3"), "third");
    expectInfo(trash() + "/info/same.txt.3.trashinfo", path);

    // A stray entry without its record is never overwritten.
    writeFile(trash() + "/files/stray.txt", "stray");
    writeFile(dir_.file("work/stray.txt"), "new");
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS(dir_.file("work/stray.txt").c_str())));
    EXPECT_EQ(readAll(trash() + "/files/stray.txt"), "stray");
    EXPECT_EQ(readAll(trash() + "/files/stray.txt.2"), "new");
    // The new file went to stray.txt.2, and no record was written under the stray name.
    EXPECT_FALSE(exists(trash() + "/info/stray.txt.trashinfo"));
}

TEST_F(HomeTrash, FoldersLinksAndRelativeNames)
{
    dir_.makeFolder("work/folder");
    writeFile(dir_.file("work/folder/inner"), "inner");
    writeFile(dir_.file("work/target"), "target");
    ASSERT_EQ(::symlink("target", dir_.file("work/link").c_str()), 0);

    // The trailing slash is dropped: the entry is "folder" and the record holds the path without
    // the slash.
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS(dir_.file("work/folder/").c_str())));
    EXPECT_EQ(readAll(trash() + "/files/folder/inner"), "inner");
    expectInfo(trash() + "/info/folder.trashinfo", dir_.file("work/folder"));

    // The link goes, its target stays.
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS(dir_.file("work/link").c_str())));
    EXPECT_FALSE(exists(dir_.file("work/link")));
    EXPECT_EQ(readAll(dir_.file("work/target")), "target");
    char linkText[64] = {};
    // readlink writes no terminator; linkText is zeroed and the length limit keeps its last byte
    // 0.
    ASSERT_GT(::readlink((trash() + "/files/link").c_str(), linkText, sizeof linkText - 1), 0);
    EXPECT_STREQ(linkText, "target");

    // A relative name is recorded as the absolute one.
    char previous[4096];
    // The old working folder is restored right after the call and before any check on its result,
    // so a failed check cannot leave the process in work.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir_.file("work").c_str()), 0);
    const ErrorChain chain = KUtils::recycleFileOS("target");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_FALSE(KUtils::hasError(chain));
    expectInfo(trash() + "/info/target.trashinfo", dir_.file("work/target"));
}

TEST_F(HomeTrash, DataHomeTakesPrecedence)
{
    const std::string data = dir_.file("data");
    // This inner variable is restored at the end of the test body, before the fixture's dataVar_
    // unsets it again. The data folder did not exist beforehand.
    ScopedVariable dataHome("XDG_DATA_HOME", data.c_str());
    writeFile(dir_.file("work/f"), "f");
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS(dir_.file("work/f").c_str())));
    EXPECT_EQ(readAll(data + "/Trash/files/f"), "f");
    EXPECT_FALSE(exists(trash()));
}

TEST_F(HomeTrash, NothingIsDeletedWhenTheTrashCannotBeMade)
{
    // The home trash's place is taken by a file.
    ASSERT_EQ(::mkdir((home_ + "/.local").c_str(), 0700), 0);
    // A file at .local/share makes creating the trash fail with ENOTDIR. The error chain names
    // recycleFileOS, and the file keeps its content.
    writeFile(home_ + "/.local/share", "not a folder");
    const std::string path = dir_.file("work/keep");
    writeFile(path, "keep");
    const ErrorChain chain = KUtils::recycleFileOS(path.c_str());
    ASSERT_TRUE(KUtils::hasError(chain));
    EXPECT_EQ(KUtils::errorCode(chain, 0), ENOTDIR);
    EXPECT_STREQ(chain.head()->where, "KUtils::recycleFileOS");
    EXPECT_EQ(readAll(path), "keep");
}

// --- Volume trashes ------------------------------------------------------------------

// Trash folders at the top of /dev/shm, a file system of its own here, are
// made and removed by this one test (so no two tests race on them).
TEST_F(HomeTrash, VolumeTrashes)
{
    // The test runs only when /dev/shm exists, lies on another device (st_dev) than the temp
    // folder, and is writable.
    struct stat here;
    struct stat shm;
    ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const std::string uid = std::to_string(::getuid());
    const std::string privateTrash = "/dev/shm/.Trash-" + uid;
    const std::string sharedTrash = "/dev/shm/.Trash";
    // A trash that is already there is left alone, since this test removes the trashes it makes.
    if (exists(privateTrash) || exists(sharedTrash)) GTEST_SKIP() << "/dev/shm already has a trash";

    // mkdtemp fills in the X characters in place. relative is the path below /dev/shm, which a
    // volume trash records instead of the absolute path.
    char name[] = "/dev/shm/trx-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string folder = name;
    const std::string relative = folder.substr(std::string("/dev/shm/").size());
    // The remove_all overload taking an error_code reports failures there instead of throwing.
    std::error_code ignored;

    // The private trash of the volume, made when missing.
    writeFile(folder + "/v.txt", "volume");
    ErrorChain chain = KUtils::recycleFileOS((folder + "/v.txt").c_str());
    EXPECT_FALSE(KUtils::hasError(chain)) << KUtils::errorText(chain).c_str();
    EXPECT_FALSE(exists(folder + "/v.txt"));
    EXPECT_EQ(readAll(privateTrash + "/files/v.txt"), "volume");
    expectInfo(privateTrash + "/info/v.txt.trashinfo", relative + "/v.txt");
    EXPECT_FALSE(exists(trash()));
    std::filesystem::remove_all(privateTrash, ignored);

    // A shared sticky .Trash holds a folder per user.
    ASSERT_EQ(::mkdir(sharedTrash.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sharedTrash.c_str(), 01777), 0);
    writeFile(folder + "/s.txt", "shared");
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS((folder + "/s.txt").c_str())));
    EXPECT_EQ(readAll(sharedTrash + "/" + uid + "/files/s.txt"), "shared");
    expectInfo(sharedTrash + "/" + uid + "/info/s.txt.trashinfo", relative + "/s.txt");
    // With the shared trash in use, no private one is made.
    EXPECT_FALSE(exists(privateTrash));

    // Without the sticky bit it is not trusted: the private trash is used.
    ASSERT_EQ(::chmod(sharedTrash.c_str(), 0777), 0);
    writeFile(folder + "/n.txt", "not sticky");
    EXPECT_FALSE(KUtils::hasError(KUtils::recycleFileOS((folder + "/n.txt").c_str())));
    EXPECT_EQ(readAll(privateTrash + "/files/n.txt"), "not sticky");
    std::filesystem::remove_all(sharedTrash, ignored);
    std::filesystem::remove_all(privateTrash, ignored);

    // No usable trash: an error, and the file stays.
    writeFile(privateTrash, "in the way");
    writeFile(folder + "/k.txt", "kept");
    chain = KUtils::recycleFileOS((folder + "/k.txt").c_str());
    EXPECT_EQ(KUtils::errorCode(chain, 0), ENOTDIR);
    EXPECT_EQ(readAll(folder + "/k.txt"), "kept");
    ::unlink(privateTrash.c_str());

    // Removes the temporary folder and anything still in it.
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
