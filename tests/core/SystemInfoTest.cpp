// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/SystemInfoTest.cpp
/// @brief System information in the caller's buffers, the colour print, the
///        raw memory helpers, the numbered debug logs and the heap check.
#include "core/ConsolePrint.h"
#include "core/DebugLogFile.h"
#include "core/HeapCheck.h"
#include "core/RawMemory.h"
#include "core/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets TMPDIR for one test.
class ScopedTempDir {
public:
    // Records whether TMPDIR was set, and its value, so the destructor can restore it or remove
    // it. The change affects the whole process until then.
    explicit ScopedTempDir(const std::string& dir)
    {
        const char* old = std::getenv("TMPDIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTempDir()
    {
        if (hadOld_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// A fresh folder below the system's temporary folder.
std::string makeFolder()
{
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array. A failure
    // returns an empty string, which callers assert against.
    char pattern[] = "/tmp/trx_sysinfo_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? std::string(dir) : std::string();
}

// --- The caller-buffer rule --------------------------------------------------------

// One text helper: writes into (buf, size) and returns whether it reports success.
struct TextHelper {
    const char* name;
    // call wraps each helper as a success flag; moduleFileNameOfAddress signals success by
    // returning 0.
    std::function<bool(char*, int)> call;
    bool cutSucceeds;   // the helper's result for a cut text
    bool zeroSucceeds;  // its result for a buffer of size 0
};

TEST(SystemInfoText, BufferSizesZeroExactAndOneShort)
{
    const ScopedTempDir temp("/var/tmp/trx-test-folder//");
    const std::vector<TextHelper> helpers = {
        {"moduleFileName", [](char* b, int s) { return KUtils::moduleFileName(b, s, 0); }, true, true},
        {"moduleFolder", [](char* b, int s) { return KUtils::moduleFolder(b, s); }, true, true},
        {"moduleFileNameOfAddress",
         [](char* b, int s) { return KUtils::moduleFileNameOfAddress(b, s, nullptr) == 0; }, true,
         false},
    };
    for (const TextHelper& helper : helpers) {
        SCOPED_TRACE(helper.name);
        // A large buffer first gets the full text, which sets the lengths for the cut checks
        // below.
        std::vector<char> full(4096, 'X');
        ASSERT_TRUE(helper.call(full.data(), static_cast<int>(full.size())));
        const std::string text = full.data();
        ASSERT_FALSE(text.empty());
        const int length = static_cast<int>(text.size());

        // Eight spare 'X' bytes past the text let a write just beyond the given size show up
        // inside owned memory.
        std::vector<char> buf(static_cast<size_t>(length) + 8, 'X');
        EXPECT_EQ(helper.call(buf.data(), 0), helper.zeroSucceeds);
        EXPECT_EQ(buf[0], 'X');  // size 0: nothing written

        std::fill(buf.begin(), buf.end(), 'X');
        // length + 1 bytes hold the text and its terminator exactly, and the byte after them must
        // stay untouched.
        EXPECT_TRUE(helper.call(buf.data(), length + 1));
        EXPECT_EQ(std::string(buf.data()), text);
        EXPECT_EQ(buf[static_cast<size_t>(length) + 1], 'X');

        std::fill(buf.begin(), buf.end(), 'X');
        // One byte short, the helper writes the text less its last character plus a terminator,
        // and nothing at index length. Each of these helpers still reports success for a cut text.
        EXPECT_EQ(helper.call(buf.data(), length), helper.cutSucceeds);
        EXPECT_EQ(std::string(buf.data()), text.substr(0, static_cast<size_t>(length) - 1));
        EXPECT_EQ(buf[static_cast<size_t>(length)], 'X');
    }
}

// The working set changes between calls, so its text is checked by form and
// its cut by the fixed words at its start.
TEST(SystemInfoText, WorkingSetTextFollowsTheBufferRule)
{
    char full[64];
    ASSERT_TRUE(KUtils::workingSetText(full, sizeof full));
    long long mb = -1;
    char tail[8] = {};
    // The text must read "Working set: <number> MB"; %7s stays inside the 8-byte tail.
    ASSERT_EQ(std::sscanf(full, "Working set: %lld %7s", &mb, tail), 2) << full;
    EXPECT_GE(mb, 0);
    EXPECT_STREQ(tail, "MB");

    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_FALSE(KUtils::workingSetText(buf, 0));
    EXPECT_EQ(buf[0], 'X');
    // Eight bytes hold "Working" and its terminator. Unlike the module helpers, a cut text reports
    // failure, and nothing is written past the eight bytes.
    EXPECT_FALSE(KUtils::workingSetText(buf, 8));
    EXPECT_STREQ(buf, "Working");
    EXPECT_EQ(buf[8], 'X');
}

TEST(SystemInfoText, TempPathDropsTrailingSlashesAndFallsBackWhenCut)
{
    // The TMPDIR value ends in two slashes, and both are removed from the result.
    const ScopedTempDir temp("/var/tmp/trx-test-folder//");
    char buf[64];
    KUtils::tempPath(buf, sizeof buf);
    EXPECT_STREQ(buf, "/var/tmp/trx-test-folder");
    const int exact = static_cast<int>(std::strlen("/var/tmp/trx-test-folder")) + 1;
    KUtils::tempPath(buf, exact);
    EXPECT_STREQ(buf, "/var/tmp/trx-test-folder");
    // When the value does not fit, tempPath falls back to "/tmp", which is itself cut to "/t" in a
    // 3-byte buffer. A size of 0 writes nothing.
    KUtils::tempPath(buf, exact - 1);
    EXPECT_STREQ(buf, "/tmp");
    KUtils::tempPath(buf, 3);
    EXPECT_STREQ(buf, "/t");
    buf[0] = 'X';
    KUtils::tempPath(buf, 0);
    EXPECT_EQ(buf[0], 'X');
    // This second override is destroyed first, so the outer one then restores the value TMPDIR had
    // before the test.
    const ScopedTempDir root("/");
    KUtils::tempPath(buf, sizeof buf);
    EXPECT_STREQ(buf, "/");  // the first character stays
}

TEST(SystemInfoText, ComputerNameIsLowerCaseAndNeedsRoomForAll)
{
    char buf[300];
    unsigned size = sizeof buf;
    // On success the size is set to the name's length plus the terminator, and the name has no
    // capital letters.
    ASSERT_EQ(KUtils::computerName(buf, &size), 0);
    const std::string name = buf;
    EXPECT_EQ(size, name.size() + 1);
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z');

    unsigned exact = static_cast<unsigned>(name.size() + 1);
    EXPECT_EQ(KUtils::computerName(buf, &exact), 0);
    EXPECT_EQ(std::string(buf), name);
    unsigned shortSize = static_cast<unsigned>(name.size());
    // A buffer too small for the whole name fails with -1 and sets the size to 0, not to the size
    // needed.
    EXPECT_EQ(KUtils::computerName(buf, &shortSize), -1);
    EXPECT_EQ(shortSize, 0u);
    unsigned zero = 0;
    EXPECT_EQ(KUtils::computerName(buf, &zero), -1);
    EXPECT_EQ(zero, 0u);
}

TEST(SystemInfoText, OSVersionTextStaysInsideItsBuffer)
{
    // 64 spare 'X' bytes after kOSVersionTextSize catch any write past that size. The returned
    // length must match the terminated text and leave room for the terminator.
    char buf[KUtils::kOSVersionTextSize + 64];
    std::memset(buf, 'X', sizeof buf);
    const int length = KUtils::getOSVersionText(buf);
    EXPECT_EQ(length, static_cast<int>(std::strlen(buf)));
    EXPECT_LT(length, KUtils::kOSVersionTextSize);
    EXPECT_GT(length, 0);
    for (size_t i = KUtils::kOSVersionTextSize; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'X');
    EXPECT_STREQ(KUtils::osVersionText(), buf);
}

TEST(SystemInfoText, ModuleOfAnAddressInTheProgramIsTheProgramFile)
{
    char program[4096];
    ASSERT_TRUE(KUtils::moduleFileName(program, sizeof program, 0));
    char module[4096];
    // A static object lies in the program's own image, so its module must be the program file. A
    // null buffer gives -1.
    static const int local = 0;
    EXPECT_EQ(KUtils::moduleFileNameOfAddress(module, sizeof module, &local), 0);
    EXPECT_STREQ(module, program);
    EXPECT_EQ(KUtils::moduleFileNameOfAddress(nullptr, 10, nullptr), -1);

    char folder[4096];
    ASSERT_TRUE(KUtils::moduleFolder(folder, sizeof folder));
    const std::string programText = program;
    // The folder is the program path up to and including its last '/'.
    EXPECT_EQ(std::string(folder), programText.substr(0, programText.rfind('/') + 1));
}

TEST(SystemInfoText, AnotherProcessThatDoesNotExistGivesAnEmptyText)
{
    char buf[64] = "old";
    // Even when the lookup fails, the buffer is overwritten with an empty text, so the old
    // contents do not survive.
    EXPECT_FALSE(KUtils::moduleFileName(buf, sizeof buf, 0x7ffffff0));
    EXPECT_STREQ(buf, "");
}

// --- Memory figures --------------------------------------------------------------

TEST(SystemInfoMemory, FiguresAreRoundedUpOnTheMegabyteCount)
{
    const uint64_t mb = uint64_t{1} << 20;
    // The byte count is taken as whole megabytes and then rounded up to the step: 8191.5 MB
    // becomes 8191, then 8192; 8193 becomes 8208; 5 MB in steps of 4 becomes 8; and anything under
    // 1 MB becomes 0.
    EXPECT_EQ(KUtils::roundedMegabytes(8191 * mb + mb / 2, 16), 8192);
    EXPECT_EQ(KUtils::roundedMegabytes(8192 * mb, 16), 8192);
    EXPECT_EQ(KUtils::roundedMegabytes(8193 * mb, 16), 8208);
    EXPECT_EQ(KUtils::roundedMegabytes(5 * mb, 4), 8);
    EXPECT_EQ(KUtils::roundedMegabytes(mb - 1, 16), 0);
    // The live figures use steps of 16 for physical memory and 4 for virtual memory, so they must
    // be multiples of those steps.
    EXPECT_EQ(KUtils::physicalMemoryMB() % 16, 0);
    EXPECT_GT(KUtils::physicalMemoryMB(), 0);
    EXPECT_EQ(KUtils::virtualMemoryMB() % 4, 0);
    EXPECT_GT(KUtils::availableMemoryMB(), 0);
    EXPECT_LE(KUtils::availableMemoryMB(), KUtils::physicalMemoryMB());
    EXPECT_GE(KUtils::workingSetMB(), 0);
}

// --- Raw memory -------------------------------------------------------------------

TEST(RawMemory, AlignedBlocksAre128AlignedWithTheAllocatorPointerBefore)
{
    std::vector<void*> blocks;
    // The sizes include 0 and 1 MiB, and each is requested eight times, so the allocator's results
    // land at varied offsets from a 128-byte boundary.
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{127}, size_t{128}, size_t{1000},
                        size_t{1} << 20}) {
        for (int i = 0; i < 8; ++i) {
            void* p = KUtils::newAligned128(size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
            void* stored;
            // The word just before the aligned block holds the pointer the allocator returned.
            // memcpy reads it without casting the address to an aligned pointer.
            std::memcpy(&stored, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
            const uintptr_t gap = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(stored);
            EXPECT_GE(gap, 8u);
            EXPECT_LE(gap, 256u);
            // Writing every byte of the requested size shows the whole block is usable.
            std::memset(p, 0xAB, size);
            blocks.push_back(p);
        }
    }
    for (void* p : blocks) KUtils::deleteAligned128(p);
    // deleteAligned128 takes the aligned pointer, and a null pointer is accepted.
    KUtils::deleteAligned128(nullptr);
}

TEST(RawMemory, SizesThatOverflowGiveNull)
{
    const size_t max = std::numeric_limits<size_t>::max();
    // Adding the padding to these sizes would overflow size_t, so the result must be null rather
    // than a small block.
    EXPECT_EQ(KUtils::newAligned128(max), nullptr);
    EXPECT_EQ(KUtils::newAligned128(max - 255), nullptr);
    EXPECT_EQ(KUtils::allocBlock(max), nullptr);
    EXPECT_EQ(KUtils::allocBlock(max - 3), nullptr);
    EXPECT_EQ(KUtils::allocBlocks(max / 2 + 1, 2), nullptr);
    EXPECT_EQ(KUtils::allocBlocks(2, max / 2), nullptr);  // fits the product, not the 4 spare bytes
    // 2^33 times 2^31 is exactly 2^64, which a 64-bit size_t cannot hold.
    EXPECT_EQ(KUtils::allocBlocks(size_t{1} << 33, size_t{1} << 31), nullptr);
}

TEST(RawMemory, BlocksHaveFourSpareBytes)
{
    char* one = static_cast<char*>(KUtils::allocBlock(10));
    ASSERT_NE(one, nullptr);
    // allocBlock(10) must be writable for 14 bytes, and allocBlocks(3, 5) for 15 + 4 = 19.
    std::memset(one, 1, 14);
    KUtils::freeBlock(one);
    char* many = static_cast<char*>(KUtils::allocBlocks(3, 5));
    ASSERT_NE(many, nullptr);
    std::memset(many, 1, 19);
    KUtils::freeBlock(many);
    // A count of 0 still returns a real block, which must be freed like any other.
    void* none = KUtils::allocBlocks(0, 100);
    EXPECT_NE(none, nullptr);
    KUtils::freeBlock(none);
}

// --- Console ----------------------------------------------------------------------

TEST(ConsolePrint, SizeHasADefaultWhenOutputIsNotATerminal)
{
    // On a terminal the real size would be reported, so the default values can only be checked
    // when output is redirected.
    if (::isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal";
    int columns = 0, rows = 0;
    EXPECT_FALSE(KUtils::consoleSize(&columns, &rows));
    EXPECT_EQ(columns, KUtils::kDefaultConsoleColumns);
    EXPECT_EQ(rows, KUtils::kDefaultConsoleRows);
    EXPECT_EQ(KUtils::consoleWidth(), KUtils::kDefaultConsoleColumns);
}

TEST(ConsolePrint, EscapesAreKeptWithColourAndRemovedWithout)
{
    struct Case {
        const char* text;
        const char* colored;
        const char* plain;
    };
    // With colour, known escapes are kept, while an escape with no table entry and a trailing
    // escape without its 'm' are dropped. Without colour every escape is removed.
    const Case cases[] = {
        {"\x1b[0;31mx\x1b[0my", "\x1b[0;31mx\x1b[0my", "xy"},
        {"a\x1b[1;34mb", "a\x1b[1;34mb", "ab"},
        {"a\x1b[7;44mb", "ab", "ab"},  // an escape of no entry changes nothing
        {"plain", "plain", "plain"},
        {"tail\x1b[0;3", "tail", "tail"},  // an escape without its 'm'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        // Every expected output is no longer than its input, so the input length plus the
        // terminator is enough room.
        std::vector<char> out(std::strlen(c.text) + 1);
        // tooLong starts true to show that the call clears it.
        bool tooLong = true;
        KUtils::renderColorText(true, c.text, out.data(), tooLong);
        EXPECT_STREQ(out.data(), c.colored);
        EXPECT_FALSE(tooLong);
        KUtils::renderColorText(false, c.text, out.data(), tooLong);
        EXPECT_STREQ(out.data(), c.plain);
    }
}

TEST(ConsolePrint, AnOverLongEscapeEndsTheScan)
{
    // 70 digits after the escape start exceed the escape limit. The scan stops there, so only "ab"
    // is written and tooLong is set.
    const std::string text = "ab\x1b[" + std::string(70, '1') + "mcd";
    std::vector<char> out(text.size() + 1);
    bool tooLong = false;
    KUtils::renderColorText(true, text.c_str(), out.data(), tooLong);
    EXPECT_TRUE(tooLong);
    EXPECT_STREQ(out.data(), "ab");
    // 63 bytes before the 'm' are still an escape.
    const std::string longest = "ab\x1b" + std::string(62, '1') + "mcd";
    // tooLong is still true from the call above, so this call must clear it. The escape has no
    // table entry and is removed, giving "abcd".
    KUtils::renderColorText(true, longest.c_str(), out.data(), tooLong);
    EXPECT_FALSE(tooLong);
    EXPECT_STREQ(out.data(), "abcd");
}

TEST(ConsolePrint, LongFormattedTextsAreWhole)
{
    // Above the stack buffer the arguments are formatted a second time.
    const std::string big(5000, 'q');
    testing::internal::CaptureStdout();
    kutils_cprint(false, "%s|%d|%s\x1b[0;31m!", big.c_str(), 42, "end");
    kutils_cprint(true, "%s", "");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Colour is off, so the escape is removed. The second call has empty output and prints
    // nothing.
    EXPECT_EQ(printed, big + "|42|end!");
}

// With standard output closed the print writes only its message, through
// the C stream. The stream is swapped for one in memory that needs no
// descriptor, and what it got goes to standard error for the death test.
TEST(ConsolePrint, AClosedStandardOutputGivesTheInvalidHandleMessage)
{
    // This runs in a child process: stdout is swapped for a memory stream and descriptor 1 is
    // closed. Each print with text then writes the invalid-handle message once, and an empty text
    // writes nothing. The captured bytes go to standard error for the regex, and _Exit leaves
    // without running exit handlers.
    EXPECT_EXIT(
        {
            char* text = nullptr;
            size_t size = 0;
            std::fflush(stdout);
            stdout = open_memstream(&text, &size);
            ::close(STDOUT_FILENO);
            KUtils::colorPrintText(false, "plain");
            kutils_cprint(true, "%s", "\x1b[0;31mformatted");
            KUtils::colorPrintText(true, "");  // nothing to print: no message
            std::fflush(stdout);
            if (::write(STDERR_FILENO, text, size) != static_cast<ssize_t>(size)) std::_Exit(1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^kutils_cprint: Invalid handle!\nkutils_cprint: Invalid handle!\n$");
}

// --- Debug logs -----------------------------------------------------------------------

TEST(DebugLogFile, ResetEmptiesAndPrintfAppends)
{
    const std::string dir = makeFolder();
    ASSERT_FALSE(dir.empty());
    const ScopedTempDir temp(dir + "/");
    const std::string path = dir + "/kora_dbg_log_3";
    // Printing to a log that does not exist yet returns 0. The reset empties the file, and later
    // prints append in order.
    EXPECT_EQ(KUtils::debugLogPrintf(3, "first %d\n", 1), 0);
    EXPECT_EQ(KUtils::resetDebugLog(3), 0);
    EXPECT_EQ(readFile(path), "");
    KUtils::debugLogPrintf(3, "a%d", 1);
    KUtils::debugLogPrintf(3, "b%s", "2");
    EXPECT_EQ(readFile(path), "a1b2");
    const std::string big(3000, 'z');
    KUtils::debugLogPrintf(3, "%s", big.c_str());
    // Only 1023 of the 3000 characters reach the file, so it holds the 4 earlier bytes plus 1023.
    EXPECT_EQ(readFile(path).size(), 4u + 1023u);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);  // private to its owner
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(DebugLogFile, ALinkPlantedUnderTheNameIsNotFollowed)
{
    const std::string dir = makeFolder();
    ASSERT_FALSE(dir.empty());
    // Here TMPDIR has no trailing slash, unlike the test above.
    const ScopedTempDir temp(dir);
    const std::string victim = dir + "/victim";
    { std::ofstream(victim) << "keep"; }
    const std::string link = dir + "/kora_dbg_log_4";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    KUtils::debugLogPrintf(4, "%s", "overwritten");
    KUtils::resetDebugLog(4);
    // A print and a reset through the symbolic link under the log's name must leave the file it
    // points to unchanged.
    EXPECT_EQ(readFile(victim), "keep");
    ::unlink(link.c_str());
    ::unlink(victim.c_str());
    ::rmdir(dir.c_str());
}

// --- Heap check -------------------------------------------------------------------------

TEST(HeapCheck, ReportsACompleteWalk)
{
    // A heap walk that runs to its end without an error returns kHeapWalkEnd.
    EXPECT_EQ(KUtils::checkHeap(), KUtils::kHeapWalkEnd);
}

} // namespace
