// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/HeapStringTest.cpp
/// @brief The heap string: block layout, growth, editing, formatting and the
///        stored form read from files.
#include "core/HeapString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using KUtils::HeapString;
using KUtils::HeapStringHeader;

// The header is read 16 bytes before the text; comparing its fields with length() and capacity()
// checks that layout.
const HeapStringHeader& headerOf(const HeapString& s)
{
    return *reinterpret_cast<const HeapStringHeader*>(s.c_str() - 16);
}

// --- Block layout and growth ------------------------------------------------

TEST(HeapString, DefaultIsEmptyTextInSmallestBlock)
{
    // Even an empty value owns a block, so c_str() is never null.
    HeapString s;
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.capacity(), 2);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(headerOf(s).capacity, 2);
    EXPECT_EQ(headerOf(s).length, 0);
    EXPECT_EQ(headerOf(s).reserved, nullptr);
}

TEST(HeapString, HeaderMirrorsLengthAndCapacity)
{
    HeapString s("abcdef");
    EXPECT_EQ(headerOf(s).length, 6);
    EXPECT_EQ(headerOf(s).capacity, s.capacity());
    EXPECT_EQ(s.c_str()[6], '\0');
}

TEST(HeapString, ReserveGrowsByAnEighth)
{
    // Every expected capacity equals request + request/8 + 2, e.g. 100 + 12 + 2 = 114; a request
    // of 0 keeps the smallest block of 2.
    const struct {
        int request;
        int capacity;
    } cases[] = {{0, 2}, {10, 13}, {100, 114}, {1000, 1127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        HeapString s;
        s.reserve(c.request);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.length(), 0);
    }
}

TEST(HeapString, AppendingCharactersGrowsAtTheDocumentedLengths)
{
    HeapString s;
    std::vector<int> growthLengths;
    std::vector<int> capacities{s.capacity()};
    // Each growth at length L gives capacity L + L/8 + 2: at 2 it becomes 4, at 8 it becomes 8 + 1
    // + 2 = 11, at 30 it becomes 35.
    for (int i = 1; i <= 35; ++i) {
        const int before = s.capacity();
        s.append('x');
        if (s.capacity() != before) {
            growthLengths.push_back(i);
            capacities.push_back(s.capacity());
        }
        // The length always stays below the capacity, leaving room for the terminator.
        ASSERT_LT(s.length(), s.capacity());
    }
    EXPECT_EQ(growthLengths, (std::vector<int>{2, 4, 6, 8, 11, 14, 17, 21, 25, 30, 35}));
    EXPECT_EQ(std::vector<int>(capacities.begin(), capacities.begin() + 3), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(s.length(), 35);
    EXPECT_EQ(std::string(s.c_str()), std::string(35, 'x'));
}

TEST(HeapString, ReserveKeepsTextAndNeverShrinks)
{
    HeapString s("keep me");
    s.reserve(500);
    EXPECT_STREQ(s.c_str(), "keep me");
    EXPECT_EQ(s.length(), 7);
    const int grown = s.capacity();
    // A request below the current capacity keeps the larger block.
    s.reserve(3);
    EXPECT_EQ(s.capacity(), grown);
}

// --- Construction, assignment and comparison -------------------------------

TEST(HeapString, AssignNullGivesEmptyText)
{
    HeapString s("abc");
    s.assign(nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);
    HeapString fromNull(nullptr);
    EXPECT_STREQ(fromNull.c_str(), "");
}

TEST(HeapString, AssignFromOwnTextTail)
{
    HeapString s("channel");
    // The source lies inside the destination's own text, so the copy must allow overlap.
    s.assign(s.c_str() + 4);
    EXPECT_STREQ(s.c_str(), "nel");
    EXPECT_EQ(s.length(), 3);
}

TEST(HeapString, CopiesAreDeep)
{
    HeapString a("velocity");
    HeapString b(a);
    HeapString c;
    c = a;
    b.append('X');
    c.truncate(3);
    EXPECT_STREQ(a.c_str(), "velocity");
    EXPECT_STREQ(b.c_str(), "velocityX");
    EXPECT_STREQ(c.c_str(), "vel");
    EXPECT_NE(a.c_str(), b.c_str());
    // Assigning through a reference to itself must keep the text.
    const HeapString& same = c;  // self-assignment through a second name
    c = same;
    EXPECT_STREQ(c.c_str(), "vel");
}

TEST(HeapString, EqualsIsExactAndCaseSensitive)
{
    // A null text counts as equal only to an empty value.
    const struct {
        const char* own;
        const char* other;
        bool equal;
    } cases[] = {
        {"abc", "abcd", false}, {"abc", "abc", true}, {"abc", "ABC", false},
        {"abc", "ab", false},   {"", nullptr, true},  {"a", nullptr, false},
        {"", "", true},         {"", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " vs " + (c.other ? c.other : "(null)"));
        EXPECT_EQ(HeapString(c.own).equals(c.other), c.equal);
    }
}

// --- Appending --------------------------------------------------------------

TEST(HeapString, AppendTextsAndValues)
{
    HeapString s("vel");
    s.append("ocity");
    HeapString tail("X");
    s.append(tail);
    EXPECT_STREQ(s.c_str(), "velocityX");
    EXPECT_EQ(s.length(), 9);
}

TEST(HeapString, AppendEmptyOrNullTextChangesNothing)
{
    // Empty and null appends keep the same block: pointer and capacity are unchanged.
    HeapString s("ab");
    const char* before = s.c_str();
    const int capacity = s.capacity();
    s.append("");
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_STREQ(s.c_str(), "ab");
}

TEST(HeapString, AppendValueToItself)
{
    HeapString s("abcdefgh");
    // Each self-append doubles the length: 8, 16, 32, 64, 128.
    for (int i = 0; i < 4; ++i) s.append(s);
    EXPECT_EQ(s.length(), 128);
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "abcdefgh";
    EXPECT_EQ(std::string(s.c_str()), expected);
}

// A value that claims a long text: only its block header is real, so the
// size guards are checked without allocating gigabytes. The text itself must
// not be read. The value's own block comes back before it is destroyed.
class ClaimedLength {
public:
    // Saves the value's own text pointer and points it at a local block whose header claims
    // length; at most 7 real characters are copied, so the zeroed eighth byte keeps the text
    // terminated.
    ClaimedLength(HeapString& value, int32_t length) : value_(value), own_(value.text)
    {
        block_.header = HeapStringHeader{length, length, nullptr};
        std::memcpy(block_.text, value.c_str(), std::min<size_t>(std::strlen(value.c_str()), 7));
        value.text = block_.text;
    }
    // Restoring the saved pointer lets the value release its real block when it is destroyed.
    ~ClaimedLength() { value_.text = own_; }
    ClaimedLength(const ClaimedLength&) = delete;
    ClaimedLength& operator=(const ClaimedLength&) = delete;

private:
    // The text follows the header, where headerOf expects a value's text to sit.
    struct {
        HeapStringHeader header;
        char text[8] = {};
    } block_;
    HeapString& value_;
    char* own_;
};

// Two lengths that add up beyond int32 (two texts of about 1.1 GiB, or a short
// one and one just below 2 GiB): the append is refused before any block is
// sized, and the value keeps its text.
TEST(HeapString, AppendRefusesALengthBeyondInt32)
{
    // kAboutOneGiB is 2^30 + 100 * 2^20 = 1178599424; each pair sums past INT32_MAX, e.g. 3 +
    // (INT32_MAX - 2) = INT32_MAX + 1.
    constexpr int32_t kAboutOneGiB = (1 << 30) + (100 << 20);
    const struct {
        int32_t own;  // 0: the value's real text
        int32_t other;
    } cases[] = {{0, INT32_MAX - 2}, {kAboutOneGiB, kAboutOneGiB}, {kAboutOneGiB, INT32_MAX - kAboutOneGiB + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " + " + std::to_string(c.other));
        HeapString s("abc");
        HeapString other("xyz");
        ClaimedLength longOther(other, c.other);
        if (c.own == 0) {
            EXPECT_THROW(s.append(other), std::bad_alloc);
        } else {
            ClaimedLength longOwn(s, c.own);
            EXPECT_THROW(s.append(other), std::bad_alloc);
            // While the claim is in place, the refused append leaves the claimed length unchanged.
            EXPECT_EQ(s.length(), c.own);
        }
        // longOwn's scope has ended, so the real text and length are back.
        EXPECT_STREQ(s.c_str(), "abc");
        EXPECT_EQ(s.length(), 3);
    }
}

// The appended text lies in the block that growth releases.
TEST(HeapString, AppendOwnTextAcrossGrowth)
{
    // 12 characters need a capacity of at least 23 after appending 10 more, so the block must grow
    // while the source still points into the old one.
    HeapString s("abcdefghijkl");
    ASSERT_LT(s.capacity(), 2 * s.length());
    s.append(s.c_str() + 2);
    EXPECT_STREQ(s.c_str(), "abcdefghijklcdefghijkl");
    EXPECT_EQ(s.length(), 22);
}

// --- Editing ----------------------------------------------------------------

TEST(HeapString, TruncateAndRemoveLast)
{
    HeapString s("abc");
    // A length above the current one changes nothing; a negative one empties the value.
    s.truncate(10);
    EXPECT_STREQ(s.c_str(), "abc");
    s.truncate(2);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.lastChar(), 'b');
    s.truncate(-5);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.lastChar(), '\0');
    // removeLast on an empty value leaves the length at 0.
    s.removeLast();
    EXPECT_EQ(s.length(), 0);
    s.assign("xyz");
    s.removeLast();
    EXPECT_STREQ(s.c_str(), "xy");
    EXPECT_EQ(s.length(), 2);
}

TEST(HeapString, SetLengthMeasuresOrCuts)
{
    HeapString s("abcdef");
    s.text[3] = '\0';
    // -1 measures the text again with the cut at index 3; a positive length cuts.
    s.setLength(-1);
    EXPECT_EQ(s.length(), 3);
    s.setLength(1);
    EXPECT_STREQ(s.c_str(), "a");
}

TEST(HeapString, ToLowerChangesOnlyAsciiCapitals)
{
    // Bytes above 0x7F are left unchanged.
    HeapString s("\xC3\x84" "BC-xY_9");
    s.toLower();
    EXPECT_STREQ(s.c_str(), "\xC3\x84" "bc-xy_9");
}

TEST(HeapString, ConcatLeavesFirstValueUnchanged)
{
    HeapString vel("vel");
    // concat returns a new value and leaves its first argument as it was.
    HeapString x = HeapString::concat(vel, "(x)");
    EXPECT_STREQ(x.c_str(), "vel(x)");
    EXPECT_EQ(x.length(), 6);
    EXPECT_STREQ(vel.c_str(), "vel");
}

// --- Formatting -------------------------------------------------------------

TEST(HeapString, FormatReplacesText)
{
    HeapString s("old text that is longer");
    s.format("%d,%s;", 4, "VelocityX_trx");
    EXPECT_STREQ(s.c_str(), "4,VelocityX_trx;");
    EXPECT_EQ(s.length(), 16);
}

TEST(HeapString, FormatGrowsForLongOutput)
{
    HeapString s;
    // The 500-digit output needs more than the block the empty value starts with.
    s.format("%0500d", 7);
    EXPECT_EQ(s.length(), 500);
    EXPECT_EQ(s.lastChar(), '7');
    EXPECT_GT(s.capacity(), 500);
}

// In the "C" locale a wide character outside ASCII cannot be converted, so
// the format fails; the old text stays and its length is measured again.
TEST(HeapString, FailedFormatKeepsOldText)
{
    HeapString s("keep this");
    // The cut makes the restored length 4 instead of the stored 9.
    s.text[4] = '\0';
    s.format("%ls", L"\u00e9");
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_EQ(s.length(), 4);
}

// formatV may be handed a list the caller goes on to use.
void formatTwice(HeapString& first, HeapString& second, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Both calls use the same list; the second can only match if formatV works on its own copy.
    first.formatV(fmt, args);
    second.formatV(fmt, args);
    va_end(args);
}

TEST(HeapString, FormatVLeavesTheArgumentListUsable)
{
    HeapString a;
    HeapString b;
    // The long last argument makes both outputs exceed the smallest block.
    formatTwice(a, b, "%s-%d-%s", "grid", 42, "channel name long enough to grow");
    EXPECT_STREQ(a.c_str(), "grid-42-channel name long enough to grow");
    EXPECT_STREQ(b.c_str(), a.c_str());
}

// --- Stored form ------------------------------------------------------------

class HeapStringFile : public ::testing::Test {
protected:
    // A temporary file holding bytes, positioned at its start.
    std::FILE* fileWith(const std::vector<unsigned char>& bytes)
    {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a
        // pointer.
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
        return file_;
    }
    void TearDown() override
    {
        if (file_ != nullptr) std::fclose(file_);
    }
    std::FILE* file_ = nullptr;
};

TEST_F(HeapStringFile, ReadsStoredText)
{
    HeapString s("previous");
    // The length field is 4 little-endian bytes, here 3; the trailing 'Z' must remain unread.
    std::FILE* f = fileWith({0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'Z'});
    ASSERT_TRUE(s.readFromFile(f));
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(std::fgetc(f), 'Z');  // exactly n bytes were consumed
}

TEST_F(HeapStringFile, ReadsEmptyText)
{
    HeapString s("previous");
    ASSERT_TRUE(s.readFromFile(fileWith({0x00, 0x00, 0x00, 0x00})));
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);
}

TEST_F(HeapStringFile, ReadsLengthAboveOneByte)
{
    // 0x2C + 0x01 * 256 = 44 + 256 = 300.
    std::vector<unsigned char> bytes{0x2C, 0x01, 0x00, 0x00};  // 300
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<unsigned char>('a' + i % 26));
    HeapString s;
    ASSERT_TRUE(s.readFromFile(fileWith(bytes)));
    EXPECT_EQ(s.length(), 300);
    EXPECT_EQ(std::string(s.c_str()), std::string(bytes.begin() + 4, bytes.end()));
}

TEST_F(HeapStringFile, MinusOneMeasuresTheText)
{
    HeapString s("abcdef");
    s.text[2] = '\0';
    // A length field of -1 reads no text and keeps the current text, measured up to the cut at
    // index 2.
    ASSERT_TRUE(s.readFromFile(fileWith({0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_EQ(s.length(), 2);
    EXPECT_STREQ(s.c_str(), "ab");
}

TEST_F(HeapStringFile, RejectsBadStoredForms)
{
    // Each bad form leaves an empty value, never the previous text: -2, INT32_MIN, 5 bytes claimed
    // with 3 present, INT32_MAX claimed with 1 present, a 2-byte field and no bytes at all.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"negative length", {0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b'}},
        {"most negative length", {0x00, 0x00, 0x00, 0x80}},
        {"length beyond file", {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
        {"short length field", {0x03, 0x00}},
        {"empty file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeapString s("previous");
        EXPECT_FALSE(s.readFromFile(fileWith(c.bytes)));
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(s.length(), 0);
        // Closed inside the loop because the next fileWith overwrites file_.
        std::fclose(file_);
        file_ = nullptr;
    }
}

TEST_F(HeapStringFile, ReadsSeveralInSequence)
{
    // The third item claims 9 bytes but only 1 remains.
    std::FILE* f = fileWith({0x02, 0, 0, 0, 'h', 'i', 0x03, 0, 0, 0, 'y', 'o', 'u', 0x09, 0, 0, 0, 'x'});
    HeapString a;
    HeapString b;
    HeapString c;
    EXPECT_TRUE(a.readFromFile(f));
    EXPECT_TRUE(b.readFromFile(f));
    EXPECT_FALSE(c.readFromFile(f));
    EXPECT_STREQ(a.c_str(), "hi");
    EXPECT_STREQ(b.c_str(), "you");
}

// A stream that cannot tell its size: bytes must really arrive.
TEST(HeapStringPipe, ShortStreamFailsAndFullStreamReads)
{
    const struct {
        const char* command;
        bool ok;
        const char* text;
    } cases[] = {
        {"printf '\\003\\000\\000\\000abc'", true, "abc"},
        {"printf '\\377\\377\\377\\177abc'", false, ""},
        {"printf '\\005\\000\\000\\000ab'", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // popen runs a shell command and returns its output as a pipe, whose size cannot be
        // queried ahead of reading.
        std::FILE* pipe = ::popen(c.command, "r");
        ASSERT_NE(pipe, nullptr);
        HeapString s("previous");
        EXPECT_EQ(s.readFromFile(pipe), c.ok);
        EXPECT_STREQ(s.c_str(), c.text);
        ::pclose(pipe);
    }
}

// --- compareChars ----------------------------------------------------------

TEST(CompareChars, StopsAfterNPositionsOrAtEnd)
{
    using KUtils::compareChars;
    // The comparison stops after 5 positions, so the trailing '>' does not count; a text ending
    // early compares as smaller.
    EXPECT_EQ(compareChars("frame>", "frame", 5), 0);
    EXPECT_LT(compareChars("fram", "frame", 5), 0);
    EXPECT_GT(compareChars("frame", "fram", 5), 0);
    EXPECT_EQ(compareChars("abc", "abd", 2), 0);
    EXPECT_EQ(compareChars("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(compareChars("abc", "abc", 100), 0);
    // The first position is compared even when n is 0.
    EXPECT_EQ(compareChars("x", "y", 0), 'x' - 'y');
    // Characters are signed 8-bit values.
    EXPECT_LT(compareChars("\xC3", "a", 1), 0);
}

} // namespace
