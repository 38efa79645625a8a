// SPDX-License-Identifier: Apache-2.0
// Allocation helpers, the message exception, fillChars and SequenceBlock
// with the test hook that simulates storage failures.
#include "core/Alloc.h"
#include "core/ExceptionMsg.h"
#include "core/Log.h"
#include "core/SequenceBlock.h"

#include "tests/support/LogFileCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

// Real requests of impossible sizes must come back as null. The sanitizers
// report such requests unless their allocator may return null, so this program
// asks for that (the hooks are read only by the sanitizer runtimes).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

using namespace KUtils;

// Sends the product log to a scratch file for one test; disarms the failure
// hook afterwards.
class AllocTest : public ::testing::Test {
protected:
    // Clearing here matters because injectAllocFailures in the first test arms failures without a
    // scope object, so any failures it leaves unused would otherwise reach the next test.
    void TearDown() override { clearAllocFailures(); }
    // Tests compare the whole captured text, so an empty string proves that nothing was logged
    // during the test.
    std::string log() const { return log_.text(); }

    trxtest::LogFileCapture log_;
};

// Its constructor always throws once storage has been obtained, which drives the exception path of
// newArray and newObject rather than the refused-storage path.
struct Throws {
    Throws() { throw std::runtime_error("no"); }
};

// The static counter outlives each test, so every test that reads made resets it first; value
// shows whether the default member initializer ran.
struct Counted {
    static int made;
    int value = 7;
    Counted() { ++made; }
};
int Counted::made = 0;

// --- the failure hook -------------------------------------------------------

TEST_F(AllocTest, HookFailsTheNextCallsThenServesAgain)
{
    // Two armed failures refuse the first two requests, the third is served, and the failure count
    // read afterwards is 2.
    injectAllocFailures(2);
    EXPECT_EQ(newNoThrow(16), nullptr);
    EXPECT_EQ(newNoThrow(16), nullptr);
    void* p = newNoThrow(16);
    EXPECT_NE(p, nullptr);
    releaseNoThrow(p);
    EXPECT_EQ(injectedAllocFailures(), 2);
}

TEST_F(AllocTest, HookFailsOnlyRequestsOfTheSizeAndSite)
{
    // Arguments: unlimited count (-1), only the newNoThrow site, and only requests of at least
    // 1000 bytes. So 999 is served, while 1000 and 5000 are refused.
    ScopedAllocFailures fail(-1, kAllocSiteNoThrow, 1000);
    void* small = newNoThrow(999);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(newNoThrow(1000), nullptr);
    EXPECT_EQ(newNoThrow(5000), nullptr);  // unlimited count
    releaseNoThrow(small);
    // The calloc site is not armed.
    int* z = nullptr;
    // 1000 ints ask the calloc site for 4000 bytes, above the armed size, yet they are served
    // because that site is not armed.
    EXPECT_TRUE(newZeroedArray(z, 1000));
    std::free(z);
    // Refusals by newNoThrow and the hook write nothing to the log.
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, ScopedHookDisarmsAtTheEndOfItsScope)
{
    {
        // With only an unlimited count, every request is refused, down to a single byte, until the
        // object leaves scope.
        ScopedAllocFailures fail(-1);
        EXPECT_EQ(newNoThrow(1), nullptr);
    }
    void* p = newNoThrow(1);
    EXPECT_NE(p, nullptr);
    releaseNoThrow(p);
}

// The count sees every request at every site, the ones that armed failures
// refuse included, and nothing before it starts or after it ends; arming and
// disarming failures meanwhile leave it counting.
TEST_F(AllocTest, CountSeesEveryRequestWhileItLasts)
{
    // This request comes before the count starts, so the totals below exclude it.
    releaseNoThrow(newNoThrow(7));
    AllocCounts seen;
    {
        ScopedAllocCount count;
        void* p = newNoThrow(100);
        {
            // Arming failures inside the counted scope must not stop or reset the count.
            ScopedAllocFailures fail(-1, kAllocSiteNoThrow, 1000);
            EXPECT_EQ(newNoThrow(5000), nullptr);
        }
        int* z = nullptr;
        EXPECT_TRUE(newZeroedArray(z, 10));  // the calloc site: 40 bytes
        std::free(z);
        releaseNoThrow(p);
        seen = count.counts();
    }
    // This 9-byte request comes after the count ended and is not added.
    releaseNoThrow(newNoThrow(9));
    // Trace: 100 + 5000 + 40 gives 5140 bytes over three requests, with the refused 5000 included
    // and releases not counted; allocCounts still reads the finished count afterwards.
    EXPECT_EQ(seen.requests, 3);
    EXPECT_EQ(seen.bytes, 5140u);
    EXPECT_EQ(seen.largest, 5000u);
    EXPECT_EQ(allocCounts().requests, 3);
}

// The ceiling serves requests while their bytes fit under it, refuses the
// one that would pass it (and not the smaller ones after it), and is gone
// with the count.
TEST_F(AllocTest, CountCeilingRefusesWhatWouldPassIt)
{
    void* served[3] = {};
    AllocCounts seen;
    {
        // Ceiling 1000: 600 is served, and 401 would reach 1001 so it is refused. 400 reaches
        // exactly 1000 and is served, so a refused request adds no bytes and the ceiling itself
        // fits. Then 1 is refused, and the 4-byte calloc and its retry are both refused: six
        // requests, four refused.
        ScopedAllocCount count(1000);
        served[0] = newNoThrow(600);
        EXPECT_NE(served[0], nullptr);
        EXPECT_EQ(newNoThrow(401), nullptr);
        served[1] = newNoThrow(400);
        EXPECT_NE(served[1], nullptr);
        EXPECT_EQ(newNoThrow(1), nullptr);
        int* z = nullptr;
        EXPECT_FALSE(newZeroedArray(z, 1));  // the calloc site and its retry
        seen = count.counts();
    }
    // 5000 bytes are far above the old ceiling, so serving them shows the ceiling ended with its
    // scope.
    served[2] = newNoThrow(5000);
    EXPECT_NE(served[2], nullptr);
    for (void* p : served) releaseNoThrow(p);
    EXPECT_EQ(seen.requests, 6);
    EXPECT_EQ(seen.refused, 4);
}

// --- newNoThrow, newArray, newObject ----------------------------------------

TEST_F(AllocTest, NewNoThrowGivesWritableStorage)
{
    char* p = static_cast<char*>(newNoThrow(64));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 64);
    releaseNoThrow(p);
    // Releasing null must be accepted without effect.
    releaseNoThrow(nullptr);
}

TEST_F(AllocTest, NewNoThrowOfAnImpossibleSizeIsNull)
{
    // This relies on the sanitizer option above; without it the runtime would report instead of
    // returning null.
    EXPECT_EQ(newNoThrow(std::numeric_limits<size_t>::max()), nullptr);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewArrayAllocates)
{
    // The output is preset to a non-null value so the test sees that newArray writes it; the
    // failure tests check that it becomes null.
    int* out = reinterpret_cast<int*>(0x1);
    ASSERT_TRUE(newArray(out, 100));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 100; ++i) out[i] = i;
    // The storage is released with delete[], so newArray's storage must pair with array delete.
    delete[] out;
}

TEST_F(AllocTest, NewArrayOfZeroElementsSucceeds)
{
    int* out = nullptr;
    // Zero elements still give true and a non-null pointer that delete[] accepts.
    ASSERT_TRUE(newArray(out, 0));
    EXPECT_NE(out, nullptr);
    delete[] out;
}

TEST_F(AllocTest, NewArrayWithAnOverflowingCountFailsWithoutWrapping)
{
    // 2^62 + 1 int32 elements: the byte size wraps to 4 in 64 bits.
    int* out = reinterpret_cast<int*>(0x1);
    // The element count must be checked before multiplying; otherwise 4 bytes would be served for
    // an array that cannot exist. The same holds for size_t max doubles.
    EXPECT_FALSE(newArray(out, (size_t(1) << 62) + 1));
    EXPECT_EQ(out, nullptr);
    double* d = reinterpret_cast<double*>(0x1);
    EXPECT_FALSE(newArray(d, std::numeric_limits<size_t>::max()));
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewArrayOfAHugeButRepresentableSizeFailsQuietly)
{
    int* out = reinterpret_cast<int*>(0x1);
    // 2^60 ints need 2^62 bytes, which size_t can hold but storage cannot serve: false with no
    // message, unlike the exception path.
    EXPECT_FALSE(newArray(out, size_t(1) << 60));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewArrayFailureIsFalseWithoutMessage)
{
    ScopedAllocFailures fail(1);
    int* out = reinterpret_cast<int*>(0x1);
    EXPECT_FALSE(newArray(out, 10));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewArrayTurnsAnExceptionIntoFalseAndAMessage)
{
    Throws* out = reinterpret_cast<Throws*>(0x1);
    // The constructor throws after storage was obtained; newArray catches it, reports false with a
    // null output, and logs the element count.
    EXPECT_FALSE(newArray(out, 3));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log(), "[ERROR] newArray failed to allocate 3\n");
}

TEST_F(AllocTest, NewObjectDefaultConstructs)
{
    Counted::made = 0;
    Counted* out = nullptr;
    ASSERT_TRUE(newObject(out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->value, 7);
    EXPECT_EQ(Counted::made, 1);
    delete out;
}

TEST_F(AllocTest, NewObjectFailureIsFalseWithoutMessage)
{
    Counted::made = 0;
    ScopedAllocFailures fail(1);
    Counted* out = reinterpret_cast<Counted*>(0x1);
    EXPECT_FALSE(newObject(out));
    EXPECT_EQ(out, nullptr);
    // Made stays 0, so the constructor never runs when storage is refused.
    EXPECT_EQ(Counted::made, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewObjectTurnsAnExceptionIntoFalseAndAMessage)
{
    Throws* out = reinterpret_cast<Throws*>(0x1);
    EXPECT_FALSE(newObject(out));
    EXPECT_EQ(out, nullptr);
    // Unlike newArray's message, this one carries no count and ends with an exclamation mark.
    EXPECT_EQ(log(), "[ERROR] newObject failed to allocate!\n");
}

// --- newZeroedArray ---------------------------------------------------------

TEST_F(AllocTest, NewZeroedArrayGivesZerosReleasedWithFree)
{
    int* out = nullptr;
    ASSERT_TRUE(newZeroedArray(out, 1000));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[i], 0) << i;
    // Zeroed arrays are released with free, not delete[].
    std::free(out);
    EXPECT_EQ(log(), "");
}

TEST_F(AllocTest, NewZeroedArrayOfZeroElementsSucceeds)
{
    int* out = nullptr;
    EXPECT_TRUE(newZeroedArray(out, 0));
    EXPECT_NE(out, nullptr);  // glibc's calloc(0, 4) is not null
    std::free(out);
}

TEST_F(AllocTest, NewZeroedArrayRetriesAfterEnomemAndLogsInOrder)
{
    // Only the calloc site is armed, so calloc fails once and the retry through newArray plus
    // memset succeeds. The three log lines come in this order: the failure with its count, the
    // retry notice, and the result 1.
    ScopedAllocFailures fail(1, kAllocSiteCalloc);
    int* out = nullptr;
    ASSERT_TRUE(newZeroedArray(out, 300));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], 0) << i;
    std::free(out);  // the retry's storage is released with free (ASan checks the pairing)
    EXPECT_EQ(log(),
              "[ERROR] newZeroedArray failed to allocate ENOMEM 300\n"
              "Retry newZeroedArray with newArray and memset\n"
              "Retry newZeroedArray with newArray and memset result = 1\n");
}

TEST_F(AllocTest, NewZeroedArrayRetryOfZeroElementsSucceeds)
{
    ScopedAllocFailures fail(1, kAllocSiteCalloc);
    int* out = nullptr;
    // The retry path also gives a non-null pointer for zero elements.
    EXPECT_TRUE(newZeroedArray(out, 0));
    EXPECT_NE(out, nullptr);
    std::free(out);
}

TEST_F(AllocTest, NewZeroedArrayFailingTwiceIsFalse)
{
    // Both calloc and the retry are refused, so the result is false, the output is null, and the
    // log ends with result = 0.
    ScopedAllocFailures fail(2, kAllocSiteAll);
    int* out = reinterpret_cast<int*>(0x1);
    EXPECT_FALSE(newZeroedArray(out, 16777217));
    EXPECT_EQ(out, nullptr);
    // The count is shown in single precision: 2^24 + 1 reads 2^24.
    EXPECT_EQ(log(),
              "[ERROR] newZeroedArray failed to allocate ENOMEM 16777216\n"
              "Retry newZeroedArray with newArray and memset\n"
              "Retry newZeroedArray with newArray and memset result = 0\n");
}

TEST_F(AllocTest, NewZeroedArrayWithAnOverflowingCountFailsBothWays)
{
    int* out = reinterpret_cast<int*>(0x1);
    // The count parameter takes int64 values; int64 max (2^63 - 1) is shown as 9223372036854775808
    // after the single-precision rounding, and both attempts fail.
    EXPECT_FALSE(newZeroedArray(out, std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log(),
              "[ERROR] newZeroedArray failed to allocate ENOMEM 9223372036854775808\n"
              "Retry newZeroedArray with newArray and memset\n"
              "Retry newZeroedArray with newArray and memset result = 0\n");
}

TEST_F(AllocTest, NewZeroedArrayWithANegativeCountFails)
{
    int* out = reinterpret_cast<int*>(0x1);
    // A negative count is logged as given and neither attempt succeeds.
    EXPECT_FALSE(newZeroedArray(out, -5));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log(),
              "[ERROR] newZeroedArray failed to allocate ENOMEM -5\n"
              "Retry newZeroedArray with newArray and memset\n"
              "Retry newZeroedArray with newArray and memset result = 0\n");
}

// --- ExceptionMsg -----------------------------------------------------------

TEST_F(AllocTest, ExceptionMsgFormats)
{
    // Printf-style formatting; message() returns the text array itself, which is what the pointer
    // comparison below checks.
    ExceptionMsg e("%s %d", "code", 42);
    EXPECT_STREQ(e.message(), "code 42");
    EXPECT_EQ(e.message(), e.text);
}

TEST_F(AllocTest, ExceptionMsgCutsAt1023Characters)
{
    std::string longText(2000, 'q');
    // Cycling letters rather than one repeated letter makes a cut at the wrong place show up as a
    // mismatch.
    for (size_t i = 0; i < longText.size(); ++i) longText[i] = char('a' + i % 26);
    ExceptionMsg e("%s", longText.c_str());
    // The text keeps at most 1023 characters with the terminator at index 1023.
    EXPECT_EQ(std::strlen(e.text), 1023u);
    EXPECT_EQ(std::string(e.text), longText.substr(0, 1023));
    EXPECT_EQ(e.text[1023], '\0');
}

TEST_F(AllocTest, ExceptionMsgOfExactly1023CharactersIsKept)
{
    std::string text(1023, 'z');
    ExceptionMsg e("%s", text.c_str());
    // The boundary case: exactly 1023 characters survive whole.
    EXPECT_EQ(std::string(e.message()), text);
}

TEST_F(AllocTest, ExceptionMsgCopiesItsText)
{
    ExceptionMsg a("first %d", 1);
    ExceptionMsg b(a);
    EXPECT_STREQ(b.message(), "first 1");
    // Comparing the whole array, past the terminator too, shows that copying duplicates the array
    // rather than sharing a pointer.
    EXPECT_EQ(std::memcmp(a.text, b.text, sizeof a.text), 0);
    ExceptionMsg c("other");
    c = a;
    EXPECT_STREQ(c.message(), "first 1");
}

TEST_F(AllocTest, ExceptionMsgIsThrownByValue)
{
    try {
        // Thrown by value and caught by const reference; the return inside the handler means the
        // FAIL line runs only when nothing is caught.
        throw ExceptionMsg("thrown %s", "here");
    } catch (const ExceptionMsg& e) {
        EXPECT_STREQ(e.message(), "thrown here");
        return;
    }
    FAIL() << "not caught";
}

// --- fillChars --------------------------------------------------------------

TEST_F(AllocTest, FillCharsSetsOnlyTheFirstBytes)
{
    char buf[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', '\0'};
    // fillChars returns its destination, writes exactly the given number of bytes and leaves the
    // rest, terminator included; a count of 0 writes nothing.
    EXPECT_EQ(fillChars(buf, ' ', 3), buf);
    EXPECT_STREQ(buf, "   defg");
    EXPECT_EQ(fillChars(buf, 'x', 0), buf);
    EXPECT_STREQ(buf, "   defg");
}

// --- SequenceBlock ----------------------------------------------------------

TEST_F(AllocTest, SequenceBlockStartsEmptyWithConstructedEntries)
{
    Counted::made = 0;
    // The constructor default-constructs all capacity entries at once (made reaches 5), while used
    // starts at 0 and both links start null.
    SequenceBlock<Counted> block(5);
    EXPECT_EQ(block.next, nullptr);
    EXPECT_EQ(block.prev, nullptr);
    EXPECT_EQ(block.used, 0);
    EXPECT_EQ(block.capacity, 5);
    ASSERT_NE(block.entries, nullptr);
    EXPECT_EQ(Counted::made, 5);
    EXPECT_EQ(block.entries[4].value, 7);
}

TEST_F(AllocTest, SequenceBlockWithoutStorageThrowsItsMessage)
{
    // With storage refused, the constructor throws this ExceptionMsg instead of leaving a block
    // without entries.
    ScopedAllocFailures fail(1);
    try {
        SequenceBlock<int> block(16);
        // This line is reached only if the constructor returned.
        FAIL() << "no exception";
    } catch (const ExceptionMsg& e) {
        EXPECT_STREQ(e.message(), "[_SequenceBlock] Could not allocate memory");
    }
}

TEST_F(AllocTest, SequenceBlocksLinkIntoAList)
{
    // The links and the used counter are plain fields that the caller maintains; the block itself
    // does neither.
    SequenceBlock<void*> first(2);
    SequenceBlock<void*> second(2);
    first.next = &second;
    second.prev = &first;
    first.entries[first.used++] = &first;
    EXPECT_EQ(first.used, 1);
    EXPECT_EQ(second.prev->next, &second);
}

} // namespace
