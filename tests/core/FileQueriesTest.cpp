// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/FileQueriesTest.cpp
/// @brief File queries, sizes past 32 bits, times, the temporary folder and
///        new temporary files.
#include "core/FileQueries.h"
#include "core/TempFiles.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using trxtest::TempFolder;

TEST(FileQueries, ExistenceAndFolders)
{
    TempFolder dir;
    dir.touch("file", "x");
    dir.makeFolder("folder");
    // One link points at the folder, the other at a name that was never created.
    ASSERT_EQ(::symlink(dir.file("folder").c_str(), dir.file("folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
    const struct {
        const char* name;  // null: a null path
        bool exists;
        bool folder;
    } cases[] = {
        {"file", true, false},        {"folder", true, true},     {"folder/", true, true},
        {"folder-link", true, true},  {"dangling", true, false},  {"missing", false, false},
        {"file/", false, false},      {nullptr, false, false},
    };
    // The dangling link exists but is no folder, so fileExists sees the link itself. folder-link
    // counts as a folder, so isDirectory follows links. A trailing slash after a file name makes
    // both false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const std::string path = c.name ? dir.file(c.name) : std::string();
        // The null case passes a null pointer rather than an empty path.
        const char* p = c.name ? path.c_str() : nullptr;
        EXPECT_EQ(KUtils::fileExists(p), c.exists);
        EXPECT_EQ(KUtils::isDirectory(p), c.folder);
    }
}

TEST(FileQueries, CopyPathIfExists)
{
    TempFolder dir;
    dir.touch("abc");
    const std::string path = dir.file("abc");
    char buffer[512];
    std::memset(buffer, '#', sizeof buffer);
    // A buffer large enough gives the whole path, with its terminator.
    EXPECT_TRUE(KUtils::copyPathIfExists(buffer, sizeof buffer, path.c_str()));
    EXPECT_EQ(std::string(buffer), path);

    std::memset(buffer, '#', sizeof buffer);
    // Size 5 takes four characters and a terminator in buffer[4]. buffer[5] still holds '#', so
    // nothing is written past the given size.
    EXPECT_TRUE(KUtils::copyPathIfExists(buffer, 5, path.c_str()));
    EXPECT_EQ(std::string(buffer), path.substr(0, 4));
    EXPECT_EQ(buffer[5], '#');

    std::memset(buffer, '#', sizeof buffer);
    const std::string missing = dir.file("missing");
    EXPECT_FALSE(KUtils::copyPathIfExists(buffer, sizeof buffer, missing.c_str()));
    EXPECT_FALSE(KUtils::copyPathIfExists(buffer, sizeof buffer, nullptr));
    EXPECT_FALSE(KUtils::copyPathIfExists(buffer, sizeof buffer, ""));
    EXPECT_FALSE(KUtils::copyPathIfExists(buffer, 0, path.c_str()));
    EXPECT_FALSE(KUtils::copyPathIfExists(nullptr, 10, path.c_str()));
    // After all five failures the first byte is still '#', so none of these calls wrote a
    // terminator into the buffer.
    EXPECT_EQ(buffer[0], '#');
}

// The two size queries of one file.
void expectSizes(const std::string& path, int length, int size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // fileLength measures an open stream, and getFileSize measures by path. The two are checked on
    // the same file.
    EXPECT_EQ(KUtils::fileLength(f), length);
    std::fclose(f);
    EXPECT_EQ(KUtils::getFileSize(path.c_str()), size);
}

TEST(FileQueries, SizesOfSmallFiles)
{
    TempFolder dir;
    dir.touch("empty");
    dir.touch("five", "12345");
    expectSizes(dir.file("empty"), 0, 0);
    expectSizes(dir.file("five"), 5, 5);
    // The two queries report an unknown size differently: fileLength gives -1 for a null stream,
    // and getFileSize gives 0 for a missing or null path.
    EXPECT_EQ(KUtils::fileLength(nullptr), -1);
    EXPECT_EQ(KUtils::getFileSize(dir.file("missing").c_str()), 0);
    EXPECT_EQ(KUtils::getFileSize(nullptr), 0);
}

TEST(FileQueries, SizesPast32BitsAreNotWrapped)
{
    TempFolder dir;
    const struct {
        int64_t bytes;
        int length;
        int size;
    } cases[] = {
        {INT64_C(2147483647), 2147483647, 2147483647},
        {INT64_C(2147483648), -1, 0},         // would wrap to a negative size
        {INT64_C(4294967296) + 10, -1, 0},    // would wrap to 10
    };
    // Each size must come back exactly or be refused. Above 2147483647, fileLength gives -1 and
    // getFileSize gives 0. 4294967296 + 10 would become 10 if cut to 32 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = dir.file("sparse");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A sparse file: the size without the blocks.
        ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(c.bytes)), 0);
        // The stream is still open for writing here. The size set by ftruncate must already show
        // through it.
        EXPECT_EQ(KUtils::fileLength(f), c.length);
        std::fclose(f);
        expectSizes(path, c.length, c.size);
    }
}

TEST(FileQueries, ModificationAndAccessTimes)
{
    TempFolder dir;
    dir.touch("f");
    dir.makeFolder("d");
    for (const char* name : {"f", "d"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // The values include 0 and one above 2147483647, so the stored seconds must not be cut to
        // 32 bits. Folders are set like files.
        for (int64_t seconds : {INT64_C(0), INT64_C(1234567890), INT64_C(4102444800)}) {
            EXPECT_TRUE(KUtils::setFileModTime(path.c_str(), seconds));
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, seconds);
        }
        // UTIME_OMIT in the second entry leaves the modification time alone, so only the access
        // time is set.
        const struct timespec times[2] = {{1111111111, 0}, {UTIME_OMIT, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_EQ(KUtils::getFileAccessTime(path.c_str()), 1111111111);
        // Only the modification time moves.
        EXPECT_TRUE(KUtils::setFileModTime(path.c_str(), 5));
        // setFileModTime must leave the access time untouched.
        EXPECT_EQ(KUtils::getFileAccessTime(path.c_str()), 1111111111);
    }
    // A missing or null path fails with false, and the access time of a missing file reads as 0.
    EXPECT_FALSE(KUtils::setFileModTime(dir.file("missing").c_str(), 0));
    EXPECT_FALSE(KUtils::setFileModTime(nullptr, 0));
    EXPECT_EQ(KUtils::getFileAccessTime(dir.file("missing").c_str()), 0);
}

// --- Temporary folder and files ---------------------------------------------------

// The first calls come from many threads at once (each test runs in a
// process of its own under ctest); ThreadSanitizer watches the filling.
TEST(TempFolderName, FilledOnceForAllThreads)
{
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = KUtils::tempFolder(); });
    for (std::thread& t : threads) t.join();
    // Every thread got the same pointer, so the name was filled once and shared, not built per
    // caller.
    for (const char* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(KUtils::tempFolder(), seen[0]);

    std::string expected = platform::temporaryDirectory();
    // The folder name always ends in '/'. One is appended to the platform's name when it lacks
    // one.
    if (expected.back() != '/') expected += '/';
    EXPECT_EQ(std::string(seen[0]), expected);
}

// Lowercase letters and digits, the characters allowed in the random part of a name.
bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

TEST(UniqueTempFile, CreatesNewEmptyPrivateFiles)
{
    TempFolder dir;
    const std::string prefix = dir.file("P");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        KUtils::CharString name;
        KUtils::uniqueTempFile(name, prefix.c_str(), ".tmp");
        ASSERT_NE(name.c_str(), nullptr);
        const std::string text = name.c_str();
        // The name is the prefix, 7 random characters and the suffix. For ".tmp" that is 11
        // characters past the prefix.
        ASSERT_EQ(text.size(), prefix.size() + 7 + 4);
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(text.substr(text.size() - 4), ".tmp");
        for (size_t k = prefix.size(); k < prefix.size() + 7; ++k) EXPECT_TRUE(isNameCharacter(text[k]));
        struct stat st;
        ASSERT_EQ(::stat(text.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // Only the owner may read and write the new file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 20u);  // one seed per second: later calls skip taken names
}

TEST(UniqueTempFile, NullPrefixAndSuffixAreEmpty)
{
    TempFolder dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // "stale" is set first so the test can see the call replace it.
    KUtils::CharString name("stale");
    KUtils::uniqueTempFile(name, nullptr, nullptr);
    // The result is taken before the working folder is restored, since the 7-character name is
    // relative to it.
    const bool created = name.c_str() != nullptr && ::access(name.c_str(), F_OK) == 0;
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_NE(name.c_str(), nullptr);
    EXPECT_EQ(std::strlen(name.c_str()), 7u);
    EXPECT_TRUE(created);
}

TEST(UniqueTempFile, AnyOtherFailureGivesNoName)
{
    TempFolder dir;
    dir.touch("file");
    // One prefix points into a missing folder, the other through a file used as a folder. Neither
    // can hold a new file.
    for (const std::string& prefix : {dir.file("missing/P"), dir.file("file/P")}) {
        SCOPED_TRACE(prefix);
        KUtils::CharString name("stale");
        KUtils::uniqueTempFile(name, prefix.c_str(), ".tmp");
        EXPECT_EQ(name.c_str(), nullptr);  // never a name that was not created
    }
}

} // namespace
