// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/CharStringTest.cpp
/// @brief The reference-counted string: null handles, sharing and copy on
///        write, appends, resizing, and storage failures.
#include "core/CharString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using KUtils::CharString;
using KUtils::CharStringBuf;

// Records every storage request and fails them on demand.
struct StorageRequests {
    static std::vector<std::size_t> sizes;
    static bool fail;
    // Stands in for the string's storage function: it records each requested byte size and refuses
    // every request while fail is set.
    static void* realloc(void* p, std::size_t bytes)
    {
        sizes.push_back(bytes);
        return fail ? nullptr : std::realloc(p, bytes);
    }
};
std::vector<std::size_t> StorageRequests::sizes;
bool StorageRequests::fail = false;

class CharStringStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These statics persist across tests, so each test starts from a cleared record.
        StorageRequests::sizes.clear();
        StorageRequests::fail = false;
        // The previous function is kept so TearDown can restore it; tests outside this fixture use
        // whatever is installed by default.
        previous_ = KUtils::detail::setCharStringRealloc(&StorageRequests::realloc);
    }
    void TearDown() override { KUtils::detail::setCharStringRealloc(previous_); }
    KUtils::detail::CharStringRealloc previous_ = nullptr;
};

// Maps a null text to "(null)" so that a null handle and an empty string compare differently.
std::string textOf(const CharString& s) { return s.c_str() != nullptr ? s.c_str() : "(null)"; }

// --- Null and empty handles -------------------------------------------------

TEST(CharString, NullAndEmptyHandles)
{
    // Null text and a zero count both give a null handle, while "" gives a real empty text;
    // isEmpty is true for both.
    CharString fromNull(nullptr);
    CharString zeroCount("abc", 0);
    CharString nullCount(nullptr, 3);
    CharString empty("");
    EXPECT_EQ(fromNull.c_str(), nullptr);
    EXPECT_EQ(zeroCount.c_str(), nullptr);
    EXPECT_EQ(nullCount.c_str(), nullptr);
    EXPECT_EQ(fromNull.buffer(), nullptr);
    ASSERT_NE(empty.c_str(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(CharString("a").isEmpty());
    EXPECT_EQ(fromNull.length(), 0);
    EXPECT_EQ(fromNull.data(), nullptr);
}

TEST(CharString, CountedConstructionStopsAtCountOrEnd)
{
    EXPECT_EQ(textOf(CharString("abcdef", 3)), "abc");
    EXPECT_EQ(textOf(CharString("ab", 5)), "ab");
    // Counts above the text's length stop at the terminator, up to INT_MAX.
    EXPECT_EQ(textOf(CharString("ab", INT_MAX)), "ab");
    // A negative count, unlike zero, leaves a buffer that holds no text.
    CharString negative("abc", -4);
    EXPECT_NE(negative.buffer(), nullptr);
    EXPECT_EQ(negative.c_str(), nullptr);
    EXPECT_EQ(negative.length(), 0);
}

// --- Sharing and copy on write ----------------------------------------------

TEST_F(CharStringStorage, CopiesShareUntilWritten)
{
    CharString a("path");
    CharString b(a);
    ASSERT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->refcount, 2);

    // Cleared so that only the request made by unsharing is recorded.
    StorageRequests::sizes.clear();
    // Asking a shared handle for writable data first gives it a private copy, which drops both
    // reference counts to 1.
    char* writable = b.data();
    ASSERT_NE(writable, nullptr);
    EXPECT_NE(a.buffer(), b.buffer());
    // The copy asks for the four characters plus two bytes.
    EXPECT_EQ(StorageRequests::sizes, (std::vector<std::size_t>{4 + 2}));
    EXPECT_EQ(a.buffer()->refcount, 1);
    EXPECT_EQ(b.buffer()->refcount, 1);
    writable[0] = 'b';
    EXPECT_STREQ(a.c_str(), "path");
    EXPECT_STREQ(b.c_str(), "bath");
}

TEST(CharString, AssignSharesAndReleases)
{
    CharString a("one");
    CharString b("two");
    CharStringBuf* bBuffer = b.buffer();
    // Assignment shares a's buffer and gives up b's own.
    b = a;
    EXPECT_EQ(b.buffer(), a.buffer());
    EXPECT_EQ(a.buffer()->refcount, 2);
    EXPECT_NE(b.buffer(), bBuffer);
    const CharString& same = b;  // self-assignment through a second name
    b = same;
    // Self-assignment neither adds a share nor releases one.
    EXPECT_EQ(a.buffer()->refcount, 2);
    b.release();
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(a.buffer()->refcount, 1);
}

TEST(CharString, AssignOwnTextLeavesItUnchanged)
{
    CharString s("same");
    CharStringBuf* buffer = s.buffer();
    const char* text = s.c_str();
    // Assigning a handle's own text leaves both the buffer and the text pointer unchanged.
    s.assign(s.c_str());
    EXPECT_EQ(s.buffer(), buffer);
    EXPECT_EQ(s.c_str(), text);
    EXPECT_STREQ(s.c_str(), "same");
}

TEST(CharString, AssignTailOfOwnText)
{
    CharString s("directory/file.ext");
    // The source overlaps the destination: skipping "directory/" (10 characters) leaves
    // "file.ext", and then 2 characters from offset 4 leave ".e".
    s.assign(s.c_str() + 10);
    EXPECT_STREQ(s.c_str(), "file.ext");
    s.assign(s.c_str() + 4, 2);
    EXPECT_STREQ(s.c_str(), ".e");
}

TEST(CharString, AssignTextToSharedHandleLeavesOtherCopy)
{
    CharString a("first");
    CharString b(a);
    // Assigning to a shared handle writes into a new buffer and leaves the other copy as it was.
    b.assign("second text");
    EXPECT_STREQ(a.c_str(), "first");
    EXPECT_STREQ(b.c_str(), "second text");
    b.assign("xy", 1);
    EXPECT_STREQ(b.c_str(), "x");
    // A zero count or null text turns the handle into a null handle.
    b.assign("xy", 0);
    EXPECT_EQ(b.buffer(), nullptr);
    a.assign(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.buffer(), nullptr);
}

// Releasing the last handle deletes the buffer through deleteThis, once.
struct CountingBuf : CharStringBuf {
    explicit CountingBuf(int size, int* deletions) : CharStringBuf(size), deletions_(deletions) {}
    // Counts each deletion before deleting, so the test can see how many times the last release
    // happened.
    void deleteThis() override
    {
        ++*deletions_;
        delete this;
    }
    int* deletions_;
};

TEST(CharString, LastReleaseDeletesBufferOnce)
{
    int deletions = 0;
    {
        // adopt wraps the counting buffer; three handles share it, and releasing two of them
        // deletes nothing.
        CharString a = CharString::adopt(new CountingBuf(8, &deletions));
        CharString b(a);
        CharString c;
        c = b;
        a.release();
        b.release();
        EXPECT_EQ(deletions, 0);
    }
    // Scope end releases c, the last handle, which deletes the buffer exactly once.
    EXPECT_EQ(deletions, 1);
}

// --- Appending --------------------------------------------------------------

TEST(CharString, AppendCases)
{
    const struct {
        const char* start;  // null: null handle
        const char* text;
        int n;              // -1: the uncounted append
        const char* result; // null: null handle
    } cases[] = {
        {"ab", "cdef", 3, "abcde"},
        {"ab", "c", 3, "abc"},
        {"ab", "cdef", -1, "abcdef"},
        {"ab", "", -1, "ab"},
        {"ab", nullptr, -1, "ab"},
        {"ab", nullptr, 2, "ab"},
        {nullptr, "xyz", -1, "xyz"},
        {nullptr, "xyz", 2, "xy"},
        {nullptr, "xyz", 0, nullptr},
        {nullptr, "", -1, ""},
        {"", "q", -1, "q"},
        // Counts far above the text's length: the text, never a count sum.
        {"ab", "cd", INT_MAX, "abcd"},
        {"ab", "cd", INT_MAX - 1, "abcd"},
        {nullptr, "xyz", INT_MAX, "xyz"},
    };
    // The table shows that a null handle stays null after a counted append of zero, yet becomes ""
    // after an uncounted append of "".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start ? c.start : "(null)") + " + " + (c.text ? c.text : "(null)") +
                     " / " + std::to_string(c.n));
        CharString s(c.start);
        if (c.n < 0) {
            s.append(c.text);
        } else {
            s.append(c.text, c.n);
        }
        if (c.result == nullptr) {
            EXPECT_EQ(s.c_str(), nullptr);
        } else {
            EXPECT_EQ(textOf(s), c.result);
            EXPECT_EQ(s.length(), static_cast<int>(std::string(c.result).size()));
        }
    }
}

TEST(CharString, AppendHandles)
{
    CharString a("left");
    CharString shared(a);
    // Appending to a shared handle first unshares it, so the other copy keeps "left".
    a.append(CharString("-right"));
    EXPECT_STREQ(a.c_str(), "left-right");
    EXPECT_STREQ(shared.c_str(), "left");  // the shared buffer was not written

    CharString none;
    none.append(shared);
    EXPECT_STREQ(none.c_str(), "left");
    EXPECT_NE(none.buffer(), shared.buffer());  // a fresh copy, not a share

    // Appending a null handle changes nothing.
    a.append(CharString());
    EXPECT_STREQ(a.c_str(), "left-right");
}

TEST(CharString, AppendToItself)
{
    CharString s("abc");
    // The source is the handle's own buffer, which may move when it grows, so the text must be
    // read safely across that.
    s.append(s);
    EXPECT_STREQ(s.c_str(), "abcabc");
    CharString copy(s);
    // The copy shares s's buffer, so this append has to unshare s first.
    s.append(copy);
    EXPECT_STREQ(s.c_str(), "abcabcabcabc");
    EXPECT_STREQ(copy.c_str(), "abcabc");
    // Offset 9 of the 12-character text points at its last "abc"; below, offset 3 with count 2
    // appends "ab".
    s.append(s.c_str() + 9);
    EXPECT_STREQ(s.c_str(), "abcabcabcabcabc");
    s.append(s.c_str() + 3, 2);
    EXPECT_STREQ(s.c_str(), "abcabcabcabcabcab");
}

TEST_F(CharStringStorage, AppendReservesExactly)
{
    CharString s("ab");
    StorageRequests::sizes.clear();
    s.append("cdef", 3);
    s.append("g");
    s.append("h", INT_MAX);
    // Each append asks for the new length plus one: 5 gives 6, 6 gives 7, and 7 gives 8. The
    // INT_MAX count still asks for only one more byte.
    EXPECT_EQ(StorageRequests::sizes, (std::vector<std::size_t>{6, 7, 8}));
    EXPECT_STREQ(s.c_str(), "abcdegh");
}

// --- Resizing ---------------------------------------------------------------

TEST(CharString, ResizeCases)
{
    CharString s("ab");
    s.resize(5, '*');
    EXPECT_STREQ(s.c_str(), "ab***");

    CharString t("xyz");
    t.resize(1, '\0');
    EXPECT_STREQ(t.c_str(), "x");

    CharString u("xyz");
    // Resizing to 0 gives a null handle, and growing a null handle fills it with the fill
    // character.
    u.resize(0, ' ');
    EXPECT_EQ(u.buffer(), nullptr);
    u.resize(3, '-');
    EXPECT_STREQ(u.c_str(), "---");

    CharString v("ab");
    v.resize(4, '\0');  // positions left for the caller; text ends as before
    ASSERT_NE(v.data(), nullptr);
    v.data()[2] = 'c';
    v.data()[3] = 'd';
    EXPECT_STREQ(v.c_str(), "abcd");

    CharString w("ab");
    w.resize(INT_MAX, '*');  // no room can be asked for: nothing changes
    EXPECT_STREQ(w.c_str(), "ab");
}

TEST(CharString, ResizeToSameLengthKeepsSharing)
{
    CharString a("abc");
    CharString b(a);
    // An unchanged length neither unshares nor writes; growing by one does.
    b.resize(3, 'z');
    EXPECT_EQ(a.buffer(), b.buffer());
    b.resize(4, 'z');
    EXPECT_NE(a.buffer(), b.buffer());
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "abcz");
}

TEST(CharString, ReserveCopiesSharedTextOnlyWhenAsked)
{
    CharString a("shared");
    CharString kept(a);
    // With true, the text is kept up to the reserved size: 10 keeps "shared" and 3 cuts it to
    // "sha". With false, the handle still gets its own buffer and the other copy is untouched.
    ASSERT_TRUE(kept.reserve(10, true));
    EXPECT_STREQ(kept.c_str(), "shared");
    CharString cut(a);
    ASSERT_TRUE(cut.reserve(3, true));
    EXPECT_STREQ(cut.c_str(), "sha");
    CharString dropped(a);
    ASSERT_TRUE(dropped.reserve(10, false));
    EXPECT_NE(dropped.buffer(), a.buffer());
    EXPECT_STREQ(a.c_str(), "shared");
}

// --- Storage failures -------------------------------------------------------

TEST_F(CharStringStorage, FailedGrowthKeepsOwnText)
{
    CharString s("keep");
    // While every request fails, append, resize, reserve and assign all leave the text "keep" and
    // its only reference.
    StorageRequests::fail = true;
    s.append("more");
    s.append("x", 1);
    s.resize(20, '*');
    EXPECT_FALSE(s.reserve(50, true));
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_EQ(s.buffer()->refcount, 1);
    s.assign("other");
    EXPECT_STREQ(s.c_str(), "keep");
    // Once storage works again, the same handle grows normally.
    StorageRequests::fail = false;
    s.append("more");
    EXPECT_STREQ(s.c_str(), "keepmore");
}

TEST_F(CharStringStorage, FailedUnshareKeepsBothCopies)
{
    CharString a("shared");
    CharString b(a);
    StorageRequests::fail = true;
    // unshare reports false, and no operation may write into the shared buffer, so both handles
    // still read "shared" with a count of 2.
    EXPECT_FALSE(b.unshare());
    EXPECT_EQ(b.data(), nullptr);  // never a writable pointer into a shared buffer
    b.append("!");
    b.resize(10, '*');
    EXPECT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->refcount, 2);
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_STREQ(b.c_str(), "shared");
}

TEST_F(CharStringStorage, FailedFirstStorageGivesBufferWithoutText)
{
    // When the first storage request fails, a buffer still exists but holds no text, as with a
    // negative count.
    StorageRequests::fail = true;
    CharString s("text");
    ASSERT_NE(s.buffer(), nullptr);
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_EQ(s.length(), 0);
    EXPECT_TRUE(s.isEmpty());
    CharString copy(s);
    CharString appended;
    // A copy shares that textless buffer.
    appended.append(copy);  // a buffer without text appends nothing
    EXPECT_EQ(appended.buffer(), nullptr);
    StorageRequests::fail = false;
    s.append("later");
    EXPECT_STREQ(s.c_str(), "later");
    // s gets text while copy still has none, so the later append did not write into the shared
    // buffer.
    EXPECT_EQ(copy.c_str(), nullptr);
}

} // namespace
