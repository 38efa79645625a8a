// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/PathEditTest.cpp
/// @brief Path-name edits on buffers at their size limits, extension changes
///        and changing to a file's folder.
#include "core/PathEdit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A buffer of `size` bytes holding text, followed by guard bytes.
struct Guarded {
    // The buffer is size plus 4 bytes, all filled with 0x7f. A terminator goes in only when the
    // text is shorter than size, so "abcd" at size 4 has none within the size.
    explicit Guarded(int size_, const std::string& text = "") : size(size_), bytes(size_ + 4, '\x7f')
    {
        for (size_t i = 0; i < text.size() && i < bytes.size(); ++i) bytes[i] = text[i];
        if (text.size() < static_cast<size_t>(size)) bytes[text.size()] = 0;
    }
    char* data() { return &bytes[0]; }
    std::string text() const { return std::string(bytes.c_str()); }
    // The 4 bytes past size must still be 0x7f, which proves the call wrote nothing past size.
    bool guardsIntact() const { return bytes.substr(static_cast<size_t>(size)) == std::string(4, '\x7f'); }

    int size;
    std::string bytes;
};

// Restores the current directory when a test changed it.
struct KeepCurrentDirectory {
    // The start directory is saved here and restored by the destructor, including when an ASSERT
    // leaves the test early.
    KeepCurrentDirectory() : saved(std::filesystem::current_path()) {}
    ~KeepCurrentDirectory() { std::filesystem::current_path(saved); }
    std::filesystem::path saved;
};

TEST(InsertBeforeExtension, Table)
{
    struct Case {
        const char* src;
        const char* insert;
        bool addDot;
        int size;
        const char* expected;
    };
    // The insert goes before the last '.' in the name. A dot inside a folder doesn't count, and
    // neither does a leading dot (".cfg"). At size 12, "scene_v2.ulv" needs 13 bytes, so it is cut
    // to the 11 characters "scene_v2.ul". Size 1 gives empty text.
    const Case cases[] = {
        {"scene.ulv", "_v2", false, 64, "scene_v2.ulv"},
        {"scene.ulv", "_v2", true, 64, "scene._v2.ulv"},
        {"scene..ulv", "v2", true, 64, "scene.v2.ulv"},
        {"noext", "_x", false, 64, "noext_x"},
        {"a/b.c/d", "_x", false, 64, "a/b.c/d_x"},
        {"a\\b.c\\d", "_x", false, 64, "a\\b.c\\d_x"},
        {".cfg", "_x", false, 64, ".cfg_x"},
        {"scene.ulv", "_v2", false, 12, "scene_v2.ul"},
        {"scene.ulv", "_v2", false, 6, "scene"},
        {"scene.ulv", "_v2", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.size));
        // This buffer holds only a terminator, so the result depends on src alone.
        Guarded dst(c.size);
        KUtils::insertBeforeExtension(c.src, c.insert, dst.data(), c.size, c.addDot);
        EXPECT_EQ(dst.text(), c.expected);
        EXPECT_TRUE(dst.guardsIntact());
    }
}

TEST(JoinPath, Table)
{
    struct Case {
        const char* dst;
        const char* part;
        int size;
        const char* expected;
    };
    // Leading separators of the part are dropped. A '/' is added only when the text does not
    // already end in a separator. An empty text takes the part without its separator. At size 9,
    // "/data/sub" is cut to "/data/su". At size 6, "/data" fills the buffer and not even the '/'
    // is added.
    const Case cases[] = {
        {"C:\\data", "\\sub", 64, "C:\\data/sub"},
        {"C:\\data\\", "sub", 64, "C:\\data\\sub"},
        {"/data", "sub", 64, "/data/sub"},
        {"/data", "/sub", 64, "/data/sub"},
        {"", "/sub", 64, "sub"},
        {"/data", "", 64, "/data"},
        {"/data", "sub", 9, "/data/su"},
        {"/data", "sub", 6, "/data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dst) + " + " + c.part);
        Guarded dst(c.size, c.dst);
        KUtils::joinPath(dst.data(), c.part, c.size);
        EXPECT_EQ(dst.text(), c.expected);
        EXPECT_TRUE(dst.guardsIntact());
    }
    // No terminator within the size: nothing is written.
    Guarded full(4, "abcd");
    KUtils::joinPath(full.data(), "x", 4);
    EXPECT_EQ(full.bytes.substr(0, 4), "abcd");
    EXPECT_TRUE(full.guardsIntact());
}

TEST(AppendPathSeparator, OnlyWhenItFits)
{
    struct Case {
        const char* text;
        int size;
        const char* expected;
    };
    // At size 7, "/data/" fits 6 characters plus the terminator. At size 6 there is no room, so
    // nothing is added. Text that already ends in either separator, or is empty, is left as it is.
    const Case cases[] = {
        {"/data", 8, "/data/"}, {"/data", 7, "/data/"}, {"/data", 6, "/data"},
        {"dir\\", 8, "dir\\"}, {"dir/", 8, "dir/"},     {"", 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
        Guarded buf(c.size, c.text);
        KUtils::appendPathSeparator(buf.data(), c.size);
        EXPECT_EQ(buf.text(), c.expected);
        EXPECT_TRUE(buf.guardsIntact());
    }
}

TEST(ChangeExtension, Table)
{
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    };
    // Only the text after the last dot of the name is replaced, and a dot in a folder doesn't
    // count. A missing extension is not added. A leading dot is not an extension. An empty or null
    // extension removes the dot as well.
    const Case cases[] = {
        {"shot.0001.ulv", "vdb", "shot.0001.vdb"},
        {"dir.old\\file", "txt", "dir.old\\file"},
        {"dir.old/file", "txt", "dir.old/file"},
        {"a/.hidden", "txt", "a/.hidden"},
        {".cfg", "txt", ".cfg"},
        {"name.", "txt", "name."},
        {"scene.ulv", "", "scene"},
        {"scene.ulv", nullptr, "scene"},
        {"noext", "vdb", "noext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const KUtils::CharString result = KUtils::changeExtension(c.path, c.ext);
        ASSERT_NE(result.c_str(), nullptr);
        EXPECT_STREQ(result.c_str(), c.expected);
    }
    // A null string in gives a null string out.
    EXPECT_EQ(KUtils::changeExtension(KUtils::CharString(), "vdb").c_str(), nullptr);
}

TEST(Separators, CollapseAndStrip)
{
    char path[] = "a//b\\/c\\\\\\d/";
    // Each run of separators becomes one. Here "\/" keeps '/' and the run of three backslashes
    // keeps one '\'.
    KUtils::collapseSeparators(path);
    EXPECT_STREQ(path, "a/b/c\\d/");

    char drive[] = "C:\\\\";
    // The return value is the new length. A lone root separator is kept. If there is no terminator
    // within the size, nothing changes and the size comes back.
    EXPECT_EQ(KUtils::stripTrailingSeparators(drive, sizeof drive), 2);
    EXPECT_STREQ(drive, "C:");
    char root[] = "\\";
    EXPECT_EQ(KUtils::stripTrailingSeparators(root, sizeof root), 1);
    EXPECT_STREQ(root, "\\");
    char unterminated[4] = {'a', 'b', '/', '/'};
    EXPECT_EQ(KUtils::stripTrailingSeparators(unterminated, 4), 4);
    EXPECT_EQ(std::string(unterminated, 4), "ab//");
}

TEST(ChdirToFileFolder, ChangesToTheFoldersAbsolutePath)
{
    KeepCurrentDirectory keep;
    trxtest::TempFolder dir;
    dir.makeFolder("sub");
    const std::string real = std::filesystem::canonical(dir.path()).string();
    char buf[512];
    // The "." and ".." in the folder are resolved. buf gets the folder as given, while the process
    // directory is compared with its canonical form, because current_path reports the path
    // resolved.
    EXPECT_EQ(KUtils::chdirToFileFolder((dir.path() + "/sub/./x/../frame.ulv").c_str(), buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), dir.path() + "/sub");
    EXPECT_EQ(std::filesystem::current_path().string(), real + "/sub");

    // Relative to the current directory, the result cut to the buffer.
    char small[6];
    // A relative name is taken from the current directory, which is now "sub". buf holds the
    // absolute result cut to 5 characters.
    EXPECT_EQ(KUtils::chdirToFileFolder("../frame.ulv", small, sizeof small), 1);
    EXPECT_EQ(std::string(small), dir.path().substr(0, 5));
    EXPECT_EQ(std::filesystem::current_path().string(), real);
}

TEST(ChdirToFileFolder, EmptyNamesDoNothing)
{
    char buf[8] = "x";
    // A null name returns 0 and empties buf. An empty name with no buffer also returns 0.
    EXPECT_EQ(KUtils::chdirToFileFolder(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(KUtils::chdirToFileFolder("", nullptr, 0), 0);
}

TEST(ChdirToFileFolder, TooLongPathFailsInsteadOfChangingToACutOne)
{
    KeepCurrentDirectory keep;
    trxtest::TempFolder dir;
    const auto before = std::filesystem::current_path();
    char buf[64] = "x";
    // A full path over 999 characters: cut, it would name another folder.
    const std::string longName = dir.path() + "/" + std::string(1200, 'n') + "/frame.ulv";
    // A full path over 999 characters returns 0, empties buf and leaves the directory unchanged.
    EXPECT_EQ(KUtils::chdirToFileFolder(longName.c_str(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(std::filesystem::current_path(), before);

    // A folder over 259 characters is refused the same way.
    const std::string longFolder = dir.path() + "/" + std::string(300, 'f') + "/frame.ulv";
    EXPECT_EQ(KUtils::chdirToFileFolder(longFolder.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

} // namespace
