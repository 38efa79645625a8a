// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/UniFileTest.cpp
/// @brief Files by UTF-8 name (and by names that are not UTF-8), their
///        modification times, and absolute path names.
#include "core/PathKind.h"
#include "core/UniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Checks uniFopen with a UTF-8 name and a name whose bytes are not UTF-8, getFileModTime in
// seconds and with nanoseconds, and isAbsolutePath against isRelativePath over a table of path
// forms; tempDir makes a fresh directory with mkdtemp and returns an empty string when it fails.
std::string tempDir()
{
    char tmpl[] = "/tmp/trx_unifile_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

} // namespace

TEST(UniFopen, OpensUtf8AndInvalidNames)
{
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    // One name is valid UTF-8 and one is not; stat on the same bytes shows the file was made under
    // exactly those bytes.
    for (const std::string leaf : {"caf\xC3\xA9.ulv", "bad\xFF\xC0.ulv"}) {
        SCOPED_TRACE(leaf);
        const std::string path = dir + "/" + leaf;
        FILE* w = KUtils::uniFopen(path.c_str(), "wb");
        ASSERT_NE(w, nullptr);
        fputs("xyz", w);
        fclose(w);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);  // the name reached the system as given
        EXPECT_EQ(st.st_size, 3);
        FILE* r = KUtils::uniFopen(path.c_str(), "rb");
        ASSERT_NE(r, nullptr);
        fclose(r);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

TEST(UniFopen, FailsWithNullResult)
{
    // errno is cleared first, so ENOENT must come from the failed open; a null name gives EINVAL.
    errno = 0;
    EXPECT_EQ(KUtils::uniFopen("/nonexistent/trx/none.ulv", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(KUtils::uniFopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(GetFileModTime, SecondsSince1970OrZero)
{
    const std::string dir = tempDir();
    const std::string path = dir + "/t\xC3\xA9.ulv";
    FILE* f = KUtils::uniFopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // utimbuf holds the access time and then the modification time, so 1234567890 is the expected
    // result.
    utimbuf times{1000000000, 1234567890};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    EXPECT_EQ(KUtils::getFileModTime(path.c_str()), 1234567890);

    // The full-resolution form: the same seconds and the part below them.
    const timespec precise[2] = {{1000000000, 0}, {1234567890, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), precise, 0), 0);
    int32_t nanoseconds = -1;
    EXPECT_EQ(KUtils::getFileModTime(path.c_str(), nanoseconds), 1234567890);
    EXPECT_EQ(nanoseconds, 987654321);
    EXPECT_EQ(KUtils::getFileModTime(path.c_str()), 1234567890);

    unlink(path.c_str());
    rmdir(dir.c_str());
    // Once the file is gone, both forms return 0 and the nanoseconds output is also set to 0.
    EXPECT_EQ(KUtils::getFileModTime(path.c_str()), 0);
    EXPECT_EQ(KUtils::getFileModTime(path.c_str(), nanoseconds), 0);
    EXPECT_EQ(nanoseconds, 0);
    EXPECT_EQ(KUtils::getFileModTime(nullptr), 0);
}

TEST(IsAbsolutePath, Table)
{
    // A drive letter with a colon, two leading separators or one leading slash is absolute; a
    // single leading backslash is not, nor is a colon after two letters or a null path;
    // isRelativePath must be the exact opposite.
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:x", true},   {"\\\\server\\share", true}, {"//x", true},   {"/x", true},
        {"\\x", false},  {"\\/x", false},             {"", false},     {nullptr, false},
        {"x/y", false},  {"x", false},                {"ab:c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "<null>");
        EXPECT_EQ(KUtils::isAbsolutePath(c.path), c.absolute);
        EXPECT_EQ(KUtils::isRelativePath(c.path), !c.absolute);
    }
}
