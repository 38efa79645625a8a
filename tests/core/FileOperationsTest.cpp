// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FileOperationsTest.cpp
/// @brief File operations that report in an error chain: error texts, argument
///        errors, each operation's success and failure cases, folder creation.
#include "core/ErrorText.h"
#include "core/FileOperations.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KUtils::ErrorChain;
using trxtest::TempFolder;

// readAll and exists pass straight to the shared test support, so each check below reads as a
// plain predicate on a path.
std::string readAll(const std::string& path) { return trxtest::readFileText(path); }
bool exists(const std::string& path) { return trxtest::pathExists(path); }

// stat follows symbolic links, so a link to a folder counts as a folder. A failed stat, such as on
// a missing path, gives false rather than an error.
bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// This renders the whole chain through errorText and copies it into a std::string, so it can be
// compared against the expected "[where] message" form.
std::string textOf(const ErrorChain& chain) { return KUtils::errorText(chain).c_str(); }

// "(code) text" as the chains carry it.
std::string described(int code) { return "(" + std::to_string(code) + ") " + std::strerror(code); }

// One node with the given where, code and message.
void expectOneNode(const ErrorChain& chain, const char* where, int code, const std::string& message)
{
    // An ASSERT inside a void helper returns only from the helper. When the chain is empty, the
    // head() dereferences below are skipped and the calling test goes on.
    ASSERT_TRUE(KUtils::hasError(chain));
    // A null next means the chain holds exactly one node, so no operation may stack a second error
    // on the first.
    EXPECT_EQ(chain.head()->next, nullptr);
    EXPECT_STREQ(chain.head()->where, where);
    EXPECT_EQ(KUtils::errorCode(chain, 0), code);
    EXPECT_EQ(std::string(chain.head()->message), message);
    // The rendered form puts the where in brackets, then a space and the message. For example,
    // deleteFile on a missing file gives "[KUtils::deleteFile] (2) No such file or directory".
    EXPECT_EQ(textOf(chain), std::string("[") + where + "] " + message);
}

// --- Error texts ----------------------------------------------------------------

TEST(ErrorText, SystemAndRuntimeTexts)
{
    // Code 0 means no error, so no text is made at all and c_str() is null. runtimeErrorText(0),
    // by contrast, still gives "(0) ".
    EXPECT_EQ(KUtils::systemErrorText(0).c_str(), nullptr);
    EXPECT_STREQ(KUtils::systemErrorText(ENOENT).c_str(), "(2) No such file or directory");
    // A code with no system text keeps the "(code) " prefix with nothing after it: -1 gives "(-1)
    // " and 99999 gives "(99999) ".
    EXPECT_STREQ(KUtils::systemErrorText(-1).c_str(), "(-1) ");  // no text for it
    EXPECT_STREQ(KUtils::systemErrorText(99999).c_str(), "(99999) ");
    EXPECT_STREQ(KUtils::runtimeErrorText(0).c_str(), "(0) ");
    EXPECT_STREQ(KUtils::runtimeErrorText(ENOSPC).c_str(), "(28) No space left on device");
    // Every code from 1 to 133 must render as one line. Its length may be at most the code's
    // digits, plus 3 for "(", ")" and the space, plus 127 characters of text. For code 28 that is
    // 2 + 3 + 127 = 132 characters.
    for (int code = 1; code < 134; ++code) {
        const std::string text = KUtils::runtimeErrorText(code).c_str();
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
        EXPECT_LE(text.size(), std::to_string(code).size() + 3 + 127) << code;
    }
}

// --- Argument errors -------------------------------------------------------------

TEST(FileOperations, EmptyArgumentsAreRefused)
{
    // Each case pairs an operation with the where name that its single error node must carry.
    const struct {
        const char* where;
        std::function<ErrorChain(const char*)> op;
    } cases[] = {
        {"KUtils::recycleFileOS", KUtils::recycleFileOS},
        {"KUtils::createPath", KUtils::createPath},
        {"KUtils::uniRemoveFile", KUtils::uniRemoveFile},
        {"KUtils::uniRemoveDir", KUtils::uniRemoveDir},
        {"KUtils::uniMakeDir2", KUtils::uniMakeDir2},
    };
    for (const auto& c : cases) {
        // A null and an empty path are refused alike, with one node carrying code -1 and "Empty
        // string argument". The empty string is not null, so the trace reads " empty" for it.
        for (const char* path : {static_cast<const char*>(nullptr), ""}) {
            SCOPED_TRACE(std::string(c.where) + (path ? " empty" : " null"));
            expectOneNode(c.op(path), c.where, -1, "Empty string argument");
        }
    }
    // uniMakeDir reports through a bool instead of a chain, and a null path gives false.
    EXPECT_FALSE(KUtils::uniMakeDir(nullptr));
}

TEST(FileOperations, NullNamesFailInTheSystemLayer)
{
    TempFolder dir;
    dir.touch("a", "x");
    const std::string a = dir.file("a");
    // Unlike the operations above, these three do not refuse a null name up front. They report
    // EINVAL with the system text. The two-path operations prefix the source path: "(null)" when
    // the source is null, and the path of a when only the target is null.
    expectOneNode(KUtils::deleteFile(nullptr), "KUtils::deleteFile", EINVAL, described(EINVAL));
    expectOneNode(KUtils::moveFileOS(nullptr, a.c_str()), "KUtils::moveFileOS", EINVAL,
                  "(null) " + described(EINVAL));
    expectOneNode(KUtils::copyFileOS(a.c_str(), nullptr), "KUtils::copyFileOS", EINVAL,
                  a + " " + described(EINVAL));
    // The copy that failed on its null target left the source's content as it was.
    EXPECT_EQ(readAll(a), "x");
}

// --- Failures of each operation ----------------------------------------------------

class FileOperationFailures : public ::testing::Test {
protected:
    // Builds what the table relies on: two files with known content, an empty folder, a folder
    // holding one file, and a second name for a.
    void SetUp() override
    {
        dir_.touch("a", "alpha");
        dir_.touch("b", "beta");
        dir_.makeFolder("folder");
        dir_.makeFolder("full");
        dir_.touch("full/inside", "");
        // link makes a hard link, a second directory entry for the same file. Copying a onto
        // a-link is therefore a copy of a file onto itself under another name.
        ASSERT_EQ(::link(path("a").c_str(), path("a-link").c_str()), 0);
    }
    // Maps a name inside the temporary folder to its full path.
    std::string path(const std::string& name) const { return dir_.file(name); }
    TempFolder dir_;
};

// The cases run in order against one shared fixture, so no case may change the files. Later cases
// and the final checks read them as SetUp left them.
TEST_F(FileOperationFailures, Table)
{
    const std::string a = path("a");
    const std::string missing = path("missing");
    const std::string noFolder = path("nofolder/x");
    // name labels the trace, and op runs one operation. where, code and message describe the
    // single node it must return. moveFileOS and copyFileOS put the source path before the system
    // text. copyFile puts the failing stage first ("Open error", "Read error", "Write error" plus
    // the target). The other operations carry the system text alone.
    const struct {
        const char* name;
        std::function<ErrorChain()> op;
        const char* where;
        int code;
        std::string message;
    } cases[] = {
        {"delete a missing file", [&] { return KUtils::deleteFile(missing.c_str()); },
         "KUtils::deleteFile", ENOENT, described(ENOENT)},
        {"delete a folder", [&] { return KUtils::deleteFile(path("folder").c_str()); },
         "KUtils::deleteFile", EISDIR, described(EISDIR)},
        {"move a missing file", [&] { return KUtils::moveFileOS(missing.c_str(), path("t").c_str()); },
         "KUtils::moveFileOS", ENOENT, missing + " " + described(ENOENT)},
        {"move onto an existing file", [&] { return KUtils::moveFileOS(a.c_str(), path("b").c_str()); },
         "KUtils::moveFileOS", EEXIST, a + " " + described(EEXIST)},
        {"move onto an existing folder",
         [&] { return KUtils::moveFileOS(a.c_str(), path("folder").c_str()); }, "KUtils::moveFileOS",
         EEXIST, a + " " + described(EEXIST)},
        {"move into a missing folder", [&] { return KUtils::moveFileOS(a.c_str(), noFolder.c_str()); },
         "KUtils::moveFileOS", ENOENT, a + " " + described(ENOENT)},
        {"copy a missing file", [&] { return KUtils::copyFileOS(missing.c_str(), path("t").c_str()); },
         "KUtils::copyFileOS", ENOENT, missing + " " + described(ENOENT)},
        {"copy a file onto itself", [&] { return KUtils::copyFileOS(a.c_str(), a.c_str()); },
         "KUtils::copyFileOS", EINVAL, a + " " + described(EINVAL)},
        {"copy a file onto a second name of it",
         [&] { return KUtils::copyFileOS(a.c_str(), path("a-link").c_str()); }, "KUtils::copyFileOS",
         EINVAL, a + " " + described(EINVAL)},
        {"copy a folder", [&] { return KUtils::copyFileOS(path("folder").c_str(), path("t").c_str()); },
         "KUtils::copyFileOS", EISDIR, path("folder") + " " + described(EISDIR)},
        {"copy into a missing folder", [&] { return KUtils::copyFileOS(a.c_str(), noFolder.c_str()); },
         "KUtils::copyFileOS", ENOENT, a + " " + described(ENOENT)},
        {"copy onto a full device", [&] { return KUtils::copyFileOS(a.c_str(), "/dev/full"); },
         "KUtils::copyFileOS", ENOSPC, a + " " + described(ENOSPC)},
        {"stream copy of a missing file", [&] { return KUtils::copyFile(missing.c_str(), path("t").c_str()); },
         "KUtils::copyFile", ENOENT, "Open error " + described(ENOENT)},
        {"stream copy into a missing folder", [&] { return KUtils::copyFile(a.c_str(), noFolder.c_str()); },
         "KUtils::copyFile", ENOENT, "Open error " + described(ENOENT)},
        // The target is opened before the first read fails, and stays.
        {"stream copy of a folder",
         [&] { return KUtils::copyFile(path("folder").c_str(), path("partial").c_str()); },
         "KUtils::copyFile", EISDIR, "Read error " + described(EISDIR)},
        // Five bytes stay in the stream's buffer until the close, where the
        // write fails: the lost end of the copy must not pass as success.
        {"stream copy onto a full device", [&] { return KUtils::copyFile(a.c_str(), "/dev/full"); },
         "KUtils::copyFile", ENOSPC, "Write error /dev/full " + described(ENOSPC)},
        {"remove a missing file", [&] { return KUtils::uniRemoveFile(missing.c_str()); },
         "KUtils::uniRemoveFile", ENOENT, described(ENOENT)},
        {"remove a folder as a file", [&] { return KUtils::uniRemoveFile(path("folder").c_str()); },
         "KUtils::uniRemoveFile", EISDIR, described(EISDIR)},
        {"remove a missing folder", [&] { return KUtils::uniRemoveDir(missing.c_str()); },
         "KUtils::uniRemoveDir", ENOENT, described(ENOENT)},
        {"remove a folder that is not empty", [&] { return KUtils::uniRemoveDir(path("full").c_str()); },
         "KUtils::uniRemoveDir", ENOTEMPTY, described(ENOTEMPTY)},
        {"remove a file as a folder", [&] { return KUtils::uniRemoveDir(a.c_str()); },
         "KUtils::uniRemoveDir", ENOTDIR, described(ENOTDIR)},
        {"make a folder in a missing folder", [&] { return KUtils::uniMakeDir2(noFolder.c_str()); },
         "KUtils::uniMakeDir2", ENOENT, described(ENOENT)},
        // The name is taken by a file: "already exists" is no success here.
        {"make a folder where a file is", [&] { return KUtils::uniMakeDir2(a.c_str()); },
         "KUtils::uniMakeDir2", EEXIST, described(EEXIST)},
        {"recycle a missing file", [&] { return KUtils::recycleFileOS(missing.c_str()); },
         "KUtils::recycleFileOS", ENOENT, described(ENOENT)},
    };
    // SCOPED_TRACE puts the case name on every failure reported inside expectOneNode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneNode(c.op(), c.where, c.code, c.message);
    }
    // Nothing that failed changed the files involved.
    EXPECT_EQ(readAll(a), "alpha");
    EXPECT_EQ(readAll(path("b")), "beta");
    // "t" was the target of several failed moves and copies, and none of them may leave a file
    // there. The "partial" target of the folder copy is left unchecked on purpose, since that case
    // keeps it.
    EXPECT_FALSE(exists(path("t")));
    // The folders survive the failed attempts to remove them as a file, to remove the full one,
    // and to move onto them.
    EXPECT_TRUE(isFolder(path("folder")));
    EXPECT_TRUE(exists(path("full/inside")));
}

// The bool form also reports false where a file holds the name, matching uniMakeDir2's EEXIST
// case, and the file keeps its content.
TEST_F(FileOperationFailures, UniMakeDirIsFalseWhereAFileIs)
{
    EXPECT_FALSE(KUtils::uniMakeDir(path("a").c_str()));
    EXPECT_EQ(readAll(path("a")), "alpha");
}

// --- Successes -----------------------------------------------------------------------

TEST(FileOperations, DeleteAndRemove)
{
    TempFolder dir;
    dir.touch("one");
    dir.touch("two");
    dir.makeFolder("empty");
    // On success each operation returns a chain with no error. deleteFile and uniRemoveFile both
    // remove a plain file, and uniRemoveDir removes an empty folder.
    EXPECT_FALSE(KUtils::hasError(KUtils::deleteFile(dir.file("one").c_str())));
    EXPECT_FALSE(KUtils::hasError(KUtils::uniRemoveFile(dir.file("two").c_str())));
    EXPECT_FALSE(KUtils::hasError(KUtils::uniRemoveDir(dir.file("empty").c_str())));
    EXPECT_FALSE(exists(dir.file("one")));
    EXPECT_FALSE(exists(dir.file("two")));
    EXPECT_FALSE(exists(dir.file("empty")));
}

TEST(FileOperations, MakeDirAcceptsAnExistingFolder)
{
    TempFolder dir;
    const std::string sub = dir.file("sub");
    // A second uniMakeDir2 on the folder just made is a success. Compare the EEXIST case in the
    // table, where a file holds the name.
    EXPECT_FALSE(KUtils::hasError(KUtils::uniMakeDir2(sub.c_str())));
    EXPECT_TRUE(isFolder(sub));
    EXPECT_FALSE(KUtils::hasError(KUtils::uniMakeDir2(sub.c_str())));
    // uniMakeDir returns true both for a folder that already exists and for a new one.
    EXPECT_TRUE(KUtils::uniMakeDir(sub.c_str()));
    EXPECT_TRUE(KUtils::uniMakeDir(dir.file("second").c_str()));
}

TEST(FileOperations, MoveRenamesFilesAndFolders)
{
    TempFolder dir;
    dir.touch("a", "alpha");
    dir.makeFolder("f");
    dir.touch("f/x", "inside");
    // On one file system the move renames plain files and folders alike, and the folder's contents
    // move with it.
    EXPECT_FALSE(KUtils::hasError(KUtils::moveFileOS(dir.file("a").c_str(), dir.file("b").c_str())));
    EXPECT_FALSE(KUtils::hasError(KUtils::moveFileOS(dir.file("f").c_str(), dir.file("g").c_str())));
    EXPECT_FALSE(exists(dir.file("a")));
    EXPECT_EQ(readAll(dir.file("b")), "alpha");
    EXPECT_EQ(readAll(dir.file("g/x")), "inside");
}

// A folder on another file system than the temporary folder, or none.
std::string otherFileSystemFolder(const std::string& near)
{
    // Equal st_dev values mean the temporary folder and /dev/shm share a file system. That case, a
    // missing /dev/shm, or no write access all give an empty string, and the caller then skips.
    struct stat here;
    struct stat shm;
    if (::stat(near.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        return std::string();
    // mkdtemp replaces the trailing XXXXXX in the array itself, so name then holds the path of the
    // created folder. On failure the result is empty.
    char name[] = "/dev/shm/trx-test-XXXXXX";
    return ::mkdtemp(name) != nullptr ? name : std::string();
}

TEST(FileOperations, MoveAcrossFileSystemsCopiesFilesOnly)
{
    TempFolder dir;
    const std::string other = otherFileSystemFolder(dir.path());
    // GTEST_SKIP ends the test here and reports it as skipped, not passed.
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    dir.touch("a", "alpha");
    dir.makeFolder("f");
    // An unusual mode lets the later check tell a kept mode from the one a newly created file
    // would get.
    ASSERT_EQ(::chmod(dir.file("a").c_str(), 0640), 0);

    const std::string target = other + "/a";
    // Across file systems rename(2) fails with EXDEV, yet the move must still succeed. The content
    // arrives, mode 0640 is kept and the source name is gone.
    EXPECT_FALSE(KUtils::hasError(KUtils::moveFileOS(dir.file("a").c_str(), target.c_str())));
    EXPECT_FALSE(exists(dir.file("a")));
    EXPECT_EQ(readAll(target), "alpha");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Never onto an existing file, also across file systems.
    dir.touch("c", "gamma");
    // An existing target is refused with EEXIST on this path too, and neither file's content
    // changes.
    const ErrorChain taken = KUtils::moveFileOS(dir.file("c").c_str(), target.c_str());
    EXPECT_EQ(KUtils::errorCode(taken, 0), EEXIST);
    EXPECT_EQ(readAll(target), "alpha");
    EXPECT_EQ(readAll(dir.file("c")), "gamma");

    // A folder does not move across file systems and stays where it is.
    const ErrorChain folder = KUtils::moveFileOS(dir.file("f").c_str(), (other + "/f").c_str());
    // A folder is not copied across. The move reports EXDEV and nothing appears at the target.
    EXPECT_EQ(KUtils::errorCode(folder, 0), EXDEV);
    EXPECT_TRUE(isFolder(dir.file("f")));
    EXPECT_FALSE(exists(other + "/f"));

    ::unlink(target.c_str());
    ::rmdir(other.c_str());
}

TEST(FileOperations, CopyOSOverwritesAndKeepsModeAndTimes)
{
    TempFolder dir;
    dir.touch("a", "new content");
    dir.touch("b", "old content that is longer");
    const std::string a = dir.file("a");
    ASSERT_EQ(::chmod(a.c_str(), 0604), 0);
    // utimensat takes the access time first and the modification time second.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};

    // The copy is checked both onto "b", which holds longer old content, and onto a name that does
    // not exist yet. Against "b", any old tail left past "new content" would break the content
    // check.
    for (const char* target : {"b", "fresh"}) {
        SCOPED_TRACE(target);
        // The times are reset before each copy because the previous copy read a, which may have
        // moved its access time.
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
        EXPECT_FALSE(KUtils::hasError(KUtils::copyFileOS(a.c_str(), dir.file(target).c_str())));
        struct stat st;  // before reading, which may move the access time
        ASSERT_EQ(::stat(dir.file(target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u);
        // Only whole seconds are compared, since the times set above have no fractional part.
        EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
        EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(readAll(dir.file(target)), "new content");
    }
    EXPECT_EQ(readAll(a), "new content");
}

TEST(FileOperations, StreamCopyCopiesEveryByte)
{
    TempFolder dir;
    std::string content;
    // i * 7 cast to char cycles through all 256 byte values, zero bytes included, because 7 and
    // 256 share no factor. Any byte lost or changed shows in the comparison.
    for (int i = 0; i < 2500; ++i) content += static_cast<char>(i * 7);
    dir.touch("a", content);
    // The 5000-byte target is longer than the 2500-byte source, so the copy must truncate it. A
    // leftover tail would fail the equality.
    dir.touch("b", std::string(5000, 'x'));
    EXPECT_FALSE(KUtils::hasError(KUtils::copyFile(dir.file("a").c_str(), dir.file("b").c_str())));
    EXPECT_EQ(readAll(dir.file("b")), content);
    dir.touch("empty");
    // An empty source still produces the target, as an empty file.
    EXPECT_FALSE(KUtils::hasError(KUtils::copyFile(dir.file("empty").c_str(), dir.file("c").c_str())));
    EXPECT_EQ(readAll(dir.file("c")), "");
}

// --- createPath ----------------------------------------------------------------------

TEST(CreatePath, CreatesEveryFolderButNotTheLastName)
{
    TempFolder dir;
    const std::string path = dir.file("a/b/c.txt");
    // The last name of the path counts as a file name: a and a/b are made, and c.txt is not
    // created.
    EXPECT_FALSE(KUtils::hasError(KUtils::createPath(path.c_str())));
    EXPECT_TRUE(isFolder(dir.file("a")));
    EXPECT_TRUE(isFolder(dir.file("a/b")));
    EXPECT_FALSE(exists(path));

    // Existing folders, doubled separators and a trailing separator.
    EXPECT_FALSE(KUtils::hasError(KUtils::createPath((dir.path() + "//a/b//d/").c_str())));
    EXPECT_TRUE(isFolder(dir.file("a/b/d")));
    EXPECT_FALSE(KUtils::hasError(KUtils::createPath(path.c_str())));
}

TEST(CreatePath, RelativePaths)
{
    TempFolder dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // The result and the check are taken first, and the working folder is restored before any
    // EXPECT can fail. This way later tests and the TempFolder cleanup see the previous folder.
    const ErrorChain chain = KUtils::createPath("r/s/");
    const bool made = isFolder("r/s");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_FALSE(KUtils::hasError(chain));
    EXPECT_TRUE(made);
}

TEST(CreatePath, LengthLimit)
{
    TempFolder dir;
    // dir/xxx.../ with the given total length.
    const auto pathOfLength = [&dir](size_t length) {
        std::string path = dir.path() + "/";
        path += std::string(length - path.size() - 1, 'x');
        return path + "/";
    };
    // 259 characters are accepted and 260 refused, so the limit lies between them.
    const std::string accepted = pathOfLength(259);
    ASSERT_EQ(accepted.size(), 259u);
    EXPECT_FALSE(KUtils::hasError(KUtils::createPath(accepted.c_str())));
    EXPECT_TRUE(isFolder(accepted));

    for (size_t length : {260u, 2000u}) {
        SCOPED_TRACE(length);
        // The 2000-character relative name of 'y' is refused with the same single node as the
        // 260-character path in the temporary folder.
        const std::string refused = length == 260 ? pathOfLength(260) : std::string(length, 'y');
        expectOneNode(KUtils::createPath(refused.c_str()), "KUtils::createPath", -1,
                      "Path length exceeds MAX_PATH");
    }
}

TEST(CreatePath, AFileWhereAFolderIsExpected)
{
    TempFolder dir;
    dir.touch("f", "data");
    // The only folder of the path is a file: "already exists" must not count.
    expectOneNode(KUtils::createPath(dir.file("f/").c_str()), "KUtils::createPath", EEXIST,
                  dir.file("f/") + " " + described(EEXIST));
    // Deeper: the message names the first folder that could not be made.
    expectOneNode(KUtils::createPath(dir.file("f/g/h.txt").c_str()), "KUtils::createPath", EEXIST,
                  dir.file("f/") + " " + described(EEXIST));
    // The failed attempts left the file that stood in the way, and its content, as they were.
    EXPECT_EQ(readAll(dir.file("f")), "data");
}

TEST(CreatePath, AMissingRootNamesTheFailingPrefix)
{
    // Nothing can be made under a path that goes through a missing device
    // folder of /proc; the first prefix that failed is named.
    const ErrorChain chain = KUtils::createPath("/proc/no-such-entry/a/b");
    ASSERT_TRUE(KUtils::hasError(chain));
    EXPECT_STREQ(chain.head()->where, "KUtils::createPath");
    const std::string message = chain.head()->message;
    // rfind with position 0 tests only whether the message starts with the prefix. The code is
    // read back from the chain, so the test fixes the form but not which errno the system gave.
    EXPECT_EQ(message.rfind("/proc/no-such-entry/ (", 0), 0u) << message;
    EXPECT_EQ(message, "/proc/no-such-entry/ " + described(KUtils::errorCode(chain, 0)));
}

} // namespace
