// SPDX-License-Identifier: Apache-2.0
// The growable array TrxArray, with the mended failure paths.
#include "core/Alloc.h"
#include "core/Log.h"
#include "core/TrxArray.h"

#include "tests/support/LogFileCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using KUtils::ScopedAllocFailures;
using TRXUtils::TrxArray;
using TRXUtils::TrxArrayBase;

// --- layout contract ----------------------------------------------------------

using Array32 = TrxArrayBase<int, int>;
using Array64 = TrxArrayBase<char, int64_t>;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Tests TrxArray, a growable array whose data, count, capacity and step fields follow a vtable
// pointer, with plain values, heap-owning records and nested arrays as elements. The Named record
// keeps a static count of live instances, and the fixture's TearDown requires that count to be
// zero, so each fixture test also checks that constructions and destructions balance.
// ScopedAllocFailures makes storage requests fail inside a scope, so tests can check that a failed
// SetSize, Append or assignment leaves data, count and capacity untouched. The helpers values and
// names copy the live elements out for comparison against std::vector.
static_assert(sizeof(void*) != 8 || sizeof(TrxArray<int, int>) == 32, "vptr + data + 3 x int32");
static_assert(sizeof(void*) != 8 || offsetof(Array32, data) == 8, "data after vptr");
// On 64-bit targets the int32 fields follow the vptr at 0 and data at 8: count 16, capacity 20,
// step 24, ending at 28 and padded to the 32 checked above; on other pointer sizes the left
// operand makes every assert here pass.
static_assert(sizeof(void*) != 8 || offsetof(Array32, count) == 16, "count");
static_assert(sizeof(void*) != 8 || offsetof(Array32, capacity) == 20, "capacity");
static_assert(sizeof(void*) != 8 || offsetof(Array32, step) == 24, "step");
static_assert(sizeof(void*) != 8 || sizeof(TrxArray<char, int64_t>) == 40, "vptr + data + 3 x int64");
// With int64 sizes each field takes 8 bytes: count 16, capacity 24, step 32, for the total of 40
// checked above.
static_assert(sizeof(void*) != 8 || offsetof(Array64, count) == 16, "count");
static_assert(sizeof(void*) != 8 || offsetof(Array64, capacity) == 24, "capacity");
static_assert(sizeof(void*) != 8 || offsetof(Array64, step) == 32, "step");
#pragma GCC diagnostic pop
static_assert(std::is_polymorphic<TrxArray<int, int>>::value, "vtable pointer first");

// Runs on any pointer size: data sits one pointer in, count two pointers in, and capacity and step
// follow count at 4 and 8 bytes for int sizes.
TEST(TrxArrayLayout, FieldsFollowTheVtablePointerInOrder)
{
    TrxArray<float, int> a;
    const char* base = reinterpret_cast<const char*>(&a);
    EXPECT_EQ(reinterpret_cast<const char*>(&a.data) - base, ptrdiff_t(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<const char*>(&a.count) - base, ptrdiff_t(2 * sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<const char*>(&a.capacity) - base, ptrdiff_t(2 * sizeof(void*) + 4));
    EXPECT_EQ(reinterpret_cast<const char*>(&a.step) - base, ptrdiff_t(2 * sizeof(void*) + 8));
}

// --- test elements ------------------------------------------------------------

// A record that owns heap memory, like a channel-mapping record: made
// with the empty name, channel -1 and scale 1.0. ASan catches a lost or doubly
// released name.
struct Named {
    // Raised by each constructor that completes and lowered by the destructor, so a value above
    // zero at TearDown means records were not destroyed, and a value below zero means some were
    // destroyed twice.
    static int live;
    // A positive value counts down once per copy, zero makes the next copy throw, and a negative
    // value leaves copying unlimited.
    static int copiesBeforeThrow;  // < 0: never throw

    char* name;
    int channel;
    float scale;

    Named() : name(dup("")), channel(-1), scale(1.0f) { ++live; }
    Named(const char* n, int c, float s) : name(dup(n)), channel(c), scale(s) { ++live; }
    Named(const Named& o) : name(nullptr), channel(o.channel), scale(o.scale)
    {
        // Throws before name is duplicated and before live is raised, so a refused copy owns
        // nothing and leaves the live count unchanged.
        if (copiesBeforeThrow == 0) throw std::runtime_error("copy refused");
        if (copiesBeforeThrow > 0) --copiesBeforeThrow;
        name = dup(o.name);
        ++live;
    }
    Named& operator=(const Named& o)
    {
        if (this != &o) {
            // The new name is duplicated before the old one is freed, and the self check above
            // keeps a = a from freeing the string it is about to copy.
            char* n = dup(o.name);
            std::free(name);
            name = n;
            channel = o.channel;
            scale = o.scale;
        }
        return *this;
    }
    ~Named()
    {
        std::free(name);
        --live;
    }

    static char* dup(const char* s)
    {
        // The length plus one includes the terminator, so each record owns a full, separately
        // freed copy of the string.
        const size_t n = std::strlen(s) + 1;
        char* p = static_cast<char*>(std::malloc(n));
        std::memcpy(p, s, n);
        return p;
    }
};
int Named::live = 0;
int Named::copiesBeforeThrow = -1;

struct Box {
    float lo[3];
    float hi[3];
};

// Sends the product log to a scratch file, restores the log settings and
// disarms the failure hook afterwards; checks that no record leaked.
class TrxArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These statics outlive each test, so they are reset here before a test can read a count
        // or throw setting left by an earlier one.
        Named::live = 0;
        Named::copiesBeforeThrow = -1;
    }
    void TearDown() override
    {
        // Disarms any failure injection before the leak check, so a guard still armed cannot
        // affect later tests.
        KUtils::clearAllocFailures();
        EXPECT_EQ(Named::live, 0) << "records leaked or destroyed twice";
    }
    std::string log() const { return log_.text(); }

    trxtest::LogFileCapture log_;
};

// Tests compare the whole captured log with this text, so a match means exactly one line was
// logged and nothing else.
const char kNegative[] = "[ERROR] TrxArray SetSize() with a negative newsz!\n";

std::vector<std::string> names(const TrxArray<Named>& a)
{
    std::vector<std::string> out;
    // Reads through operator[] up to count, while values below copies straight from data.
    for (int i = 0; i < a.count; ++i) out.emplace_back(a[i].name);
    return out;
}

template <class T, class S>
std::vector<T> values(const TrxArray<T, S>& a)
{
    return std::vector<T>(a.data, a.data + a.count);
}

// --- construction and growth ----------------------------------------------------

TEST_F(TrxArrayTest, StartsEmptyWithStepFour)
{
    TrxArray<int> a;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.step, 4);
    TrxArray<char, int64_t> b;
    EXPECT_EQ(b.step, 4);
}

TEST_F(TrxArrayTest, GrowthMarginOfSetSize)
{
    // Worked margins: with exact set, capacity equals the size (5 gives 5); otherwise the capacity
    // is the size plus the larger of 8 and a quarter of the size, so 5 gives 5 + 8 = 13 and 100
    // gives 100 + 25 = 125, for int and int64 sizes alike.
    TrxArray<int> exact;
    ASSERT_TRUE(exact.SetSize(5, nullptr, true));
    EXPECT_EQ(exact.count, 5);
    EXPECT_EQ(exact.capacity, 5);

    TrxArray<int> margin;
    ASSERT_TRUE(margin.SetSize(5, nullptr, false));
    EXPECT_EQ(margin.capacity, 13);

    TrxArray<int> large;
    ASSERT_TRUE(large.SetSize(100, nullptr, false));
    EXPECT_EQ(large.capacity, 125);

    TrxArray<float, int64_t> wide;
    ASSERT_TRUE(wide.SetSize(100));
    EXPECT_EQ(wide.capacity, 125);
}

TEST_F(TrxArrayTest, AppendingOneAtATimeGrowsByAQuarterOrAtLeastEight)
{
    TrxArray<int> a;
    std::vector<int> sizes;
    std::vector<int> capacities;
    int lastCapacity = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(a.Append(i));
        if (a.capacity != lastCapacity) {
            sizes.push_back(a.count);
            capacities.push_back(a.capacity);
            lastCapacity = a.capacity;
        }
    }
    // Each growth gives count plus max(8, count/4): 1+8=9, 10+8=18, 19+8=27, 28+8=36, then
    // 37+9=46, 47+11=58, 59+14=73 and so on up to 184+46=230.
    EXPECT_EQ(sizes, (std::vector<int>{1, 10, 19, 28, 37, 47, 59, 74, 93, 117, 147, 184}));
    EXPECT_EQ(capacities, (std::vector<int>{9, 18, 27, 36, 46, 58, 73, 92, 116, 146, 183, 230}));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(a[i], i);
}

TEST_F(TrxArrayTest, GrowingWithinTheCapacityKeepsTheStorage)
{
    TrxArray<int> a;
    // SetSize(3) leaves capacity 11 (3 + 8), so growing to 11 fits and keeps the same storage.
    ASSERT_TRUE(a.SetSize(3));
    int* storage = a.data;
    ASSERT_TRUE(a.SetSize(11));
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.capacity, 11);
}

TEST_F(TrxArrayTest, NegativeSizeLogsOnceAndChangesNothing)
{
    TrxArray<int> a;
    const int fill = 9;
    // Capacity becomes 4 + 8 = 12; the checks below show the failed call keeps that capacity, the
    // storage and the four fill values.
    ASSERT_TRUE(a.SetSize(4, &fill));
    int* storage = a.data;
    EXPECT_FALSE(a.SetSize(-1));
    EXPECT_EQ(log(), kNegative);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.capacity, 12);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(values(a), (std::vector<int>{9, 9, 9, 9}));
}

TEST_F(TrxArrayTest, NegativeSizeWithoutLogPathIsSilent)
{
    // Log settings reset to their defaults; a negative size must still return false and leave the
    // array empty.
    KUtils::logSettings() = KUtils::LogSettings{};
    TrxArray<int> a;
    EXPECT_FALSE(a.SetSize(-3));
    EXPECT_EQ(a.count, 0);
}

TEST_F(TrxArrayTest, SameSizeIsTrueAndChangesNothing)
{
    TrxArray<int> a;
    // Resizing an empty array to 0 requests no storage, so data stays null.
    ASSERT_TRUE(a.SetSize(0));
    EXPECT_EQ(a.data, nullptr);
    ASSERT_TRUE(a.SetSize(2));
    int* storage = a.data;
    ASSERT_TRUE(a.SetSize(2, nullptr, true));
    EXPECT_EQ(a.data, storage);
}

TEST_F(TrxArrayTest, FillValueCopiesIntoEveryNewElement)
{
    TrxArray<int> a;
    const int seven = 7;
    ASSERT_TRUE(a.SetSize(3, &seven));
    const int eight = 8;
    ASSERT_TRUE(a.SetSize(40, &eight));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], 7);
    for (int i = 3; i < 40; ++i) EXPECT_EQ(a[i], 8);

    TrxArray<Box> boxes;
    const Box unit{{0, 0, 0}, {1, 1, 1}};
    ASSERT_TRUE(boxes.SetSize(2, &unit));
    EXPECT_EQ(boxes[1].hi[2], 1.0f);
}

TEST_F(TrxArrayTest, FillValueInsideTheArraySurvivesReallocation)
{
    // The fill points into the array's own storage, which is replaced while growing to 50, so the
    // tests check that every new element still copies the old value.
    TrxArray<Named> a;
    ASSERT_TRUE(a.SetSize(1, nullptr, true));
    a[0] = Named("self", 4, 2.0f);
    ASSERT_TRUE(a.SetSize(50, &a[0]));  // reallocates while reading a[0]
    for (int i = 0; i < 50; ++i) {
        EXPECT_STREQ(a[i].name, "self");
        EXPECT_EQ(a[i].channel, 4);
    }

    TrxArray<int> b;
    const int one = 1;
    ASSERT_TRUE(b.SetSize(1, &one, true));
    ASSERT_TRUE(b.Append(b[0]));  // reallocates while reading b[0]
    EXPECT_EQ(values(b), (std::vector<int>{1, 1}));
}

// --- records ---------------------------------------------------------------------

TEST_F(TrxArrayTest, RecordsWithoutFillAreDefaultConstructed)
{
    TrxArray<Named> a;
    // Without a fill, each new record is default constructed, so live rises to exactly 3.
    ASSERT_TRUE(a.SetSize(3));
    EXPECT_EQ(Named::live, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(a[i].name, "");
        EXPECT_EQ(a[i].channel, -1);
        EXPECT_EQ(a[i].scale, 1.0f);
    }
}

TEST_F(TrxArrayTest, RecordsWithFillAreCopies)
{
    TrxArray<Named> a;
    const Named fill("density", 2, 0.5f);
    ASSERT_TRUE(a.SetSize(2, &fill));
    // Three live records are the two copies plus fill itself.
    EXPECT_EQ(Named::live, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(a[i].name, "density");
        EXPECT_NE(a[i].name, fill.name);  // its own copy
        EXPECT_EQ(a[i].channel, 2);
        EXPECT_EQ(a[i].scale, 0.5f);
    }
}

TEST_F(TrxArrayTest, ShrinkingDestroysTheDroppedRecordsAndKeepsTheCapacity)
{
    TrxArray<Named> a;
    // Each temporary is copied in and then destroyed, so live ends at 3.
    a.Append(Named("a", 0, 1));
    a.Append(Named("b", 1, 1));
    a.Append(Named("c", 2, 1));
    const int capacity = a.capacity;
    Named* storage = a.data;
    EXPECT_EQ(Named::live, 3);
    ASSERT_TRUE(a.SetSize(1));
    EXPECT_EQ(Named::live, 1);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.capacity, capacity);
    EXPECT_EQ(a.data, storage);
    EXPECT_STREQ(a[0].name, "a");
}

TEST_F(TrxArrayTest, RecordsSurviveBitwiseRelocation)
{
    TrxArray<Named> a;
    // 300 appends pass through many capacity changes; reading every name back and the live count
    // of 300 show that moving records to new storage kept their names and did not construct or
    // destroy extra records.
    for (int i = 0; i < 300; ++i) {
        const std::string n = "n" + std::to_string(i);
        ASSERT_TRUE(a.Append(Named(n.c_str(), i, 1)));
    }
    EXPECT_EQ(Named::live, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(std::string(a[i].name), "n" + std::to_string(i));
}

TEST_F(TrxArrayTest, FreeMemoryDestroysAndReleases)
{
    TrxArray<Named> a;
    ASSERT_TRUE(a.SetSize(5));
    a.FreeMemory();
    EXPECT_EQ(Named::live, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.step, 4);
    ASSERT_TRUE(a.Append(Named("again", 1, 1)));
    // After FreeMemory, growth starts over from empty: 1 + 8 gives 9.
    EXPECT_EQ(a.capacity, 9);
}

TEST_F(TrxArrayTest, DestroyingThroughTheBaseDestroysTheRecords)
{
    // Deleting through a base pointer must reach TrxArray's destructor and destroy the four
    // records.
    TrxArrayBase<Named, int>* a = new TrxArray<Named>();
    ASSERT_TRUE(a->SetSize(4));
    delete a;
    EXPECT_EQ(Named::live, 0);
}

TEST_F(TrxArrayTest, ThrowingCopyOfTheFillKeepsTheArray)
{
    TrxArray<Named> a;
    a.Append(Named("keep", 1, 1));
    const Named fill("fill", 2, 2);
    // The new elements are copies of fill; two succeed, the third throws, and the live count of 2
    // shows those two copies were destroyed again while count stays 1.
    Named::copiesBeforeThrow = 2;  // the third copy throws
    EXPECT_THROW(a.SetSize(20, &fill), std::runtime_error);
    Named::copiesBeforeThrow = -1;
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(names(a), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(Named::live, 2);  // a[0] and fill
}

TEST_F(TrxArrayTest, NestedArraysAreEmptyDeepCopiedAndDestroyed)
{
    TrxArray<TrxArray<char, int64_t>> outer;
    // The three nested arrays start like fresh arrays: null data, count 0, step 4.
    ASSERT_TRUE(outer.SetSize(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outer[i].data, nullptr);
        EXPECT_EQ(outer[i].count, 0);
        EXPECT_EQ(outer[i].step, 4);
    }
    TrxArray<char, int64_t> bytes;
    ASSERT_TRUE(bytes.Append("payload", 7, true));
    ASSERT_TRUE(outer.SetSize(40, &bytes));  // deep copies, then relocation
    for (int i = 3; i < 40; ++i) {
        ASSERT_EQ(outer[i].count, 7);
        EXPECT_NE(outer[i].data, bytes.data);
        EXPECT_EQ(std::string(outer[i].data, 7), "payload");
    }
    // Shrinking destroys the nested arrays, each releasing its own byte storage.
    ASSERT_TRUE(outer.SetSize(2));  // destroys 38 nested arrays (ASan: no leak)
    TrxArray<TrxArray<int>> jobs;
    ASSERT_TRUE(jobs.SetSize(2));
    // An element of a nested array can itself grow after the outer array made it.
    ASSERT_TRUE(jobs[1].Append(5));
}

// --- failed storage requests (mended: the array stays as it was) -------------------

TEST_F(TrxArrayTest, FailedGrowthKeepsElementsCountCapacityAndData)
{
    TrxArray<Named> a;
    // Ten appends leave capacity 18 (10 + 8), so SetSize(1000) must request new storage.
    for (int i = 0; i < 10; ++i) a.Append(Named(std::to_string(i).c_str(), i, 1));
    const auto before = names(a);
    Named* storage = a.data;
    const int capacity = a.capacity;
    {
        ScopedAllocFailures fail(1);
        EXPECT_FALSE(a.SetSize(1000));
        // Exactly one injected failure was used, so the request that failed was the growth itself.
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);
    }
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.count, 10);
    EXPECT_EQ(a.capacity, capacity);
    EXPECT_EQ(names(a), before);
    EXPECT_EQ(Named::live, 10);
    EXPECT_EQ(log(), "");  // the array itself logs nothing
    // With the guard gone, the same request succeeds and the old elements are carried over.
    ASSERT_TRUE(a.SetSize(1000));
    EXPECT_EQ(names(a)[9], "9");
}

TEST_F(TrxArrayTest, FailedAppendKeepsTheArrayAndTheNextAppendWorks)
{
    TrxArray<void*> a;
    int x = 0, y = 0, z = 0;
    // An exact size of 2 leaves no spare room, so the next Append must request storage.
    ASSERT_TRUE(a.SetSize(2, nullptr, true));
    a[0] = &x;
    a[1] = &y;
    {
        ScopedAllocFailures fail(-1);
        EXPECT_FALSE(a.Append(&z));
    }
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.capacity, 2);
    EXPECT_EQ(a[1], &y);
    ASSERT_TRUE(a.Append(&z));
    EXPECT_EQ(values(a), (std::vector<void*>{&x, &y, &z}));
}

TEST_F(TrxArrayTest, FailedFirstGrowthLeavesAnEmptyArray)
{
    TrxArray<int> a;
    {
        ScopedAllocFailures fail(1);
        EXPECT_FALSE(a.Append(1));
    }
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    ASSERT_TRUE(a.Append(2));
    // The retry grows as a first growth would: 1 + 8 gives 9.
    EXPECT_EQ(a.capacity, 9);
}

TEST_F(TrxArrayTest, ImpossibleSizeFailsWithoutWrapping)
{
    // int32 sizes: the margin would pass INT32_MAX; the capacity is clamped and
    // the request fails through the hook (or for real) without a wrapped size.
    TrxArray<double> a;
    ASSERT_TRUE(a.Append(1.5));
    {
        ScopedAllocFailures fail(-1, KUtils::kAllocSiteNoThrow, size_t(1) << 30);
        // INT32_MAX plus a margin does not fit in int, so the test requires false and an untouched
        // element, not a wrapped size.
        EXPECT_FALSE(a.SetSize(std::numeric_limits<int>::max()));
    }
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a[0], 1.5);
    // 64-bit sizes: the byte size of 2^62 doubles does not fit in size_t.
    TrxArray<double, int64_t> b;
    // 2^62 elements of 8 bytes need 2^65 bytes, more than a 64-bit size_t holds, so both requests
    // must fail before storage is touched.
    EXPECT_FALSE(b.SetSize(int64_t(1) << 62, nullptr, true));
    EXPECT_FALSE(b.SetSize(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.data, nullptr);
}

// --- byte Append --------------------------------------------------------------------

TEST_F(TrxArrayTest, ByteAppendCopiesBitwiseOrByteByByte)
{
    TrxArray<char, int64_t> a;
    // The third argument chooses a bitwise or byte-by-byte copy, not exactness, so capacity still
    // gets the 5 + 8 margin.
    ASSERT_TRUE(a.Append("hello", 5, true));
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(a.capacity, 13);  // margin of a non-exact SetSize
    ASSERT_TRUE(a.Append(" world", 6, false));
    EXPECT_EQ(std::string(a.data, a.count), "hello world");
    TrxArray<char, int> small;
    ASSERT_TRUE(small.Append("xy", 2, false));
    EXPECT_EQ(std::string(small.data, small.count), "xy");
}

TEST_F(TrxArrayTest, ByteAppendOfNullOrNothingChangesNothing)
{
    TrxArray<char, int64_t> a;
    // A null source or a zero count returns true, requests no storage and logs nothing.
    EXPECT_TRUE(a.Append(nullptr, 5, true));
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_TRUE(a.Append("abc", 0, true));
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(log(), "");
}

TEST_F(TrxArrayTest, ByteAppendWithANegativeCountLogsAndChangesNothing)
{
    TrxArray<char, int64_t> a;
    ASSERT_TRUE(a.Append("abc", 3, true));
    // A negative count logs the same message as SetSize with a negative size.
    EXPECT_FALSE(a.Append("abc", -1, true));
    EXPECT_EQ(log(), kNegative);
    EXPECT_EQ(std::string(a.data, a.count), "abc");
}

TEST_F(TrxArrayTest, ByteAppendFailureKeepsTheBytes)
{
    TrxArray<char, int64_t> a;
    ASSERT_TRUE(a.Append("abc", 3, true));
    // Growing count to the capacity (3 + 8 + ... here 13) leaves no room, so the next Append must
    // request storage; only the first three bytes are compared afterwards.
    ASSERT_TRUE(a.SetSize(a.capacity));  // full
    const int64_t count = a.count;
    char* storage = a.data;
    {
        ScopedAllocFailures fail(1);
        EXPECT_FALSE(a.Append("def", 3, true));
    }
    EXPECT_EQ(a.count, count);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(std::string(a.data, 3), "abc");
}

TEST_F(TrxArrayTest, ByteAppendFromItselfSurvivesReallocation)
{
    TrxArray<char, int64_t> a;
    // Capacity becomes 6 + 8 = 14; SetSize to the capacity and back to 6 keeps 14, so appending 15
    // bytes gives count 21 and forces growth to 21 + 8 = 29.
    ASSERT_TRUE(a.Append("abcdef", 6, true));
    ASSERT_TRUE(a.SetSize(a.capacity));
    a.SetSize(6);
    ASSERT_TRUE(a.Append("ghijklmnopqrstu", 15, true));  // count 21 > capacity 14
    ASSERT_TRUE(a.SetSize(a.capacity));
    a.SetSize(21);
    // Force a reallocation while the source is the array's own storage.
    ASSERT_TRUE(a.Append(a.data, 21, true));
    EXPECT_EQ(std::string(a.data, a.count), "abcdefghijklmnopqrstuabcdefghijklmnopqrstu");
    // Capacity is now 42 + 10 = 52, so two more bytes fit without growth and land at 42 and 43.
    ASSERT_TRUE(a.Append(a.data + 1, 2, false));
    EXPECT_EQ(std::string(a.data + 42, 2), "bc");
}

// --- copying ------------------------------------------------------------------------

TEST_F(TrxArrayTest, AssignmentCopiesElementWise)
{
    TrxArray<int> src;
    for (int i = 0; i < 20; ++i) src.Append(i * i);
    TrxArray<int> dst;
    dst.Append(-1);
    // The assignment's result converts to bool; the target's -1 is replaced, and capacity becomes
    // exactly the 20 copied elements.
    ASSERT_TRUE(dst = src);
    EXPECT_EQ(values(dst), values(src));
    EXPECT_EQ(dst.capacity, 20);  // exact
    TrxArray<int> shorter;
    shorter.Append(3);
    // Copying fewer elements shrinks the count but keeps the capacity of 20.
    ASSERT_TRUE(dst = shorter);
    EXPECT_EQ(values(dst), (std::vector<int>{3}));
    EXPECT_EQ(dst.capacity, 20);
    ASSERT_TRUE(dst = dst);
    EXPECT_EQ(values(dst), (std::vector<int>{3}));
}

TEST_F(TrxArrayTest, FailedAssignmentKeepsTheTarget)
{
    TrxArray<char, int64_t> src;
    ASSERT_TRUE(src.Append("0123456789abcdefghij", 20, true));
    TrxArray<char, int64_t> dst;
    ASSERT_TRUE(dst.Append("xyz", 3, true));
    // Same size as before, so this is a no-op and capacity stays 3 + 8 = 11, below the 20 src
    // needs; the assignment must request storage and fail under the guard.
    ASSERT_TRUE(dst.SetSize(3, nullptr, true));
    char* storage = dst.data;
    {
        ScopedAllocFailures fail(1);
        EXPECT_FALSE(dst = src);
    }
    EXPECT_EQ(dst.data, storage);
    EXPECT_EQ(std::string(dst.data, dst.count), "xyz");
}

TEST_F(TrxArrayTest, CopyConstructionIsDeep)
{
    TrxArray<Named> src;
    src.Append(Named("one", 1, 1));
    src.Append(Named("two", 2, 2));
    TrxArray<Named> copy(src);
    EXPECT_EQ(names(copy), names(src));
    EXPECT_NE(copy.data, src.data);
    EXPECT_NE(copy[0].name, src[0].name);
    EXPECT_EQ(copy.step, 4);
    copy[0] = Named("changed", 0, 0);
    EXPECT_STREQ(src[0].name, "one");
}

TEST_F(TrxArrayTest, CopyConstructionWithoutStorageGivesAnEmptyArray)
{
    TrxArray<int> src;
    src.Append(1);
    // The guard lasts to the end of the test, so the copy constructor's request fails and the copy
    // starts out empty.
    ScopedAllocFailures fail(1);
    TrxArray<int> copy(src);
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.data, nullptr);
}

// --- Remove -------------------------------------------------------------------------

TrxArray<char> letters(const char* s)
{
    TrxArray<char> a;
    // Capacity becomes the length plus 8, which the Remove tests then check is kept.
    a.Append(s, static_cast<int64_t>(std::strlen(s)), true);
    return a;
}

std::string text(const TrxArray<char>& a) { return std::string(a.data, a.count); }

TEST_F(TrxArrayTest, RemoveKeepingOrder)
{
    TrxArray<char> a = letters("abcd");
    const int capacity = a.capacity;
    // A true third argument keeps order: later elements shift down, so removing b gives acd.
    a.Remove(1, 1, true, false);
    EXPECT_EQ(text(a), "acd");
    a.Remove(0, 2, true, true);
    EXPECT_EQ(text(a), "d");
    EXPECT_EQ(a.capacity, capacity);
}

TEST_F(TrxArrayTest, RemoveWithoutOrderMovesTheLastElementsIntoTheHole)
{
    TrxArray<char> a = letters("abcd");
    // Without order, the hole is filled from the end: removing b from abcd moves d into it, giving
    // adc; removing bc from abcdefgh moves g and h in, giving aghdef.
    a.Remove(1, 1, false, true);
    EXPECT_EQ(text(a), "adc");
    TrxArray<char> b = letters("abcdefgh");
    b.Remove(1, 2, false, false);
    EXPECT_EQ(text(b), "aghdef");
}

TEST_F(TrxArrayTest, RemoveWithoutOrderWhenTheHoleAndTheTailOverlap)
{
    // hole [2, 5), tail of 3 = [3, 6): only f survives behind the hole.
    TrxArray<char> a = letters("abcdef");
    a.Remove(2, 3, false, true);
    EXPECT_EQ(text(a), "abf");
    // hole [1, 4) of 5: d and e... only e survives behind it.
    TrxArray<char> b = letters("abcde");
    b.Remove(1, 3, false, false);
    EXPECT_EQ(text(b), "ae");
    // Every shape against a reference: the survivors are exactly the others.
    for (int size = 1; size <= 9; ++size) {
        for (int index = 0; index < size; ++index) {
            for (int n = 1; index + n <= size; ++n) {
                TrxArray<int> c;
                for (int i = 0; i < size; ++i) c.Append(i);
                c.Remove(index, n, false, (size + n) % 2 == 0);
                ASSERT_EQ(c.count, size - n);
                std::vector<int> got = values(c);
                std::sort(got.begin(), got.end());
                std::vector<int> want;
                for (int i = 0; i < size; ++i)
                    if (i < index || i >= index + n) want.push_back(i);
                ASSERT_EQ(got, want) << "size " << size << " index " << index << " n " << n;
                for (int i = 0; i < index; ++i) ASSERT_EQ(c[i], i);  // before the hole: in place
            }
        }
    }
}

TEST_F(TrxArrayTest, RemoveAtTheEndAndNothing)
{
    TrxArray<char> a = letters("abc");
    a.Remove(2, 1, false, true);
    EXPECT_EQ(text(a), "ab");
    a.Remove(0, 0, true, true);
    EXPECT_EQ(text(a), "ab");
    // An index plus count beyond count, or a negative index, leaves the array unchanged.
    a.Remove(1, 5, true, true);  // out of range: ignored
    a.Remove(-1, 1, true, true);
    EXPECT_EQ(text(a), "ab");
    a.Remove(0, 2, false, true);
    EXPECT_EQ(a.count, 0);
}

TEST_F(TrxArrayTest, RemoveDestroysRemovedRecordsOnly)
{
    TrxArray<Named> a;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) a.Append(Named(n, 0, 1));
    // Removing b and c without order moves e and f into the hole, giving a e f d with four live
    // records; the ordered removal then shifts f and d down.
    a.Remove(1, 2, false, true);
    EXPECT_EQ(Named::live, 4);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "e", "f", "d"}));
    a.Remove(0, 2, true, false);
    EXPECT_EQ(Named::live, 2);
    EXPECT_EQ(names(a), (std::vector<std::string>{"f", "d"}));
}

// --- Sort ---------------------------------------------------------------------------

// Orders values by key = value / 1000; the rest of a value tells its original
// position, so stability can be checked.
class KeyOrder : public TrxArray<int, int> {
public:
    // Nonzero when a's key exceeds b's, so Sort puts larger keys later; the count of calls is kept
    // in calls.
    int Compare(const int* a, const int* b) override
    {
        ++calls;
        return *a / 1000 > *b / 1000;
    }
    int calls = 0;
};

std::vector<int> stableReference(std::vector<int> v)
{
    // std::stable_sort on the same key gives the expected stable order.
    std::stable_sort(v.begin(), v.end(), [](int a, int b) { return a / 1000 < b / 1000; });
    return v;
}

// Given passes a caller buffer, Requested passes null so Sort asks for its own, and Unavailable
// makes that request fail.
enum class Scratch { Given, Requested, Unavailable };

void checkSort(int n, int keys, Scratch mode, unsigned seed)
{
    std::mt19937 rng(seed);
    KeyOrder a;
    // Each value is a random key in [0, keys) times 1000 plus its position i, so equal keys must
    // keep rising positions after a stable sort.
    for (int i = 0; i < n; ++i) a.Append(int(rng() % keys) * 1000 + i);
    const std::vector<int> want = stableReference(values(a));
    std::vector<int> scratch(n);
    if (mode == Scratch::Unavailable) {
        ScopedAllocFailures fail(-1);
        a.Sort(0, 0);
    } else {
        a.Sort(0, 0, mode == Scratch::Given ? scratch.data() : nullptr);
    }
    ASSERT_EQ(values(a), want) << "n " << n << " mode " << int(mode);
}

TEST_F(TrxArrayTest, SortBelowSevenIsStable)
{
    // [2a, 2b, 1]: a plain exchange sort would give [1, 2b, 2a].
    KeyOrder a;
    for (int v : {2000, 2001, 1002}) a.Append(v);
    a.Sort(0, 0);
    EXPECT_EQ(values(a), (std::vector<int>{1002, 2000, 2001}));
    for (int n = 0; n < 7; ++n)
        for (unsigned seed = 0; seed < 50; ++seed) checkSort(n, 3, Scratch::Requested, seed);
}

TEST_F(TrxArrayTest, SortFromSevenOnIsStableWithAndWithoutScratch)
{
    for (Scratch mode : {Scratch::Given, Scratch::Requested, Scratch::Unavailable}) {
        for (int n = 7; n <= 70; ++n) checkSort(n, 4, mode, unsigned(n));
        // 5000 values with 10 keys have many equal keys; with 100000 keys most are distinct.
        checkSort(5000, 10, mode, 1);
        checkSort(5000, 100000, mode, 2);
    }
}

TEST_F(TrxArrayTest, SortWithoutScratchReallyRunsWithoutIt)
{
    KeyOrder a;
    // Keys (100 - i) % 7 repeat every seven values, so stability is tested on many equal keys.
    for (int i = 0; i < 100; ++i) a.Append((100 - i) % 7 * 1000 + i);
    const std::vector<int> want = stableReference(values(a));
    {
        ScopedAllocFailures fail(-1);
        a.Sort(0, 0);
        // One failed request shows Sort asked for scratch once and then finished without it, still
        // stable.
        EXPECT_EQ(KUtils::injectedAllocFailures(), 1);  // the scratch request failed
    }
    EXPECT_EQ(values(a), want);
}

TEST_F(TrxArrayTest, SortAscendingWithEqualValuesInOrder)
{
    // Compare nonzero when the first value is larger: ascending order.
    struct Ascending : TrxArray<int> {
        int Compare(const int* a, const int* b) override { return *a > *b; }
    } a;
    for (int v : {5, 3, 9, 1, 3, 7, 2, 8, 0, 6, 4}) a.Append(v);
    a.Sort(0, 0);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TrxArrayTest, SortOfAPartLeavesTheRestAlone)
{
    KeyOrder a;
    for (int v : {9000, 8001, 7002, 6003, 5004, 4005, 3006, 2007, 1008, 10}) a.Append(v);
    // Sort(1, 8) sorts only indices 1 to 8, leaving 9000 and 10 in place; Sort(7, 0) then sorts
    // 7002, 8001, 10 at indices 7 to 9.
    a.Sort(1, 8);
    EXPECT_EQ(values(a), (std::vector<int>{9000, 1008, 2007, 3006, 4005, 5004, 6003, 7002, 8001, 10}));
    a.Sort(7, 0);  // n 0: from start to the end
    EXPECT_EQ(values(a), (std::vector<int>{9000, 1008, 2007, 3006, 4005, 5004, 6003, 10, 7002, 8001}));
}

TEST_F(TrxArrayTest, SortWithTheDefaultCompareKeepsTheOrder)
{
    // The default Compare returns 0 for every pair, so a stable sort keeps the input order.
    TrxArray<int> a;
    for (int v : {3, 1, 2, 9, 8, 7, 6, 5, 4}) a.Append(v);
    a.Sort(0, 0);
    EXPECT_EQ(values(a), (std::vector<int>{3, 1, 2, 9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(a.Compare(&a[0], &a[1]), 0);
}

// --- Pop ----------------------------------------------------------------------------

TEST_F(TrxArrayTest, PopGivesTheLastPointerOrNull)
{
    TrxArray<void*> a;
    // For pointer elements Pop returns null when the array is empty.
    EXPECT_EQ(a.Pop(), nullptr);
    int x = 0, y = 0;
    a.Append(&x);
    a.Append(&y);
    EXPECT_EQ(a.Pop(), &y);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.Pop(), &x);
    EXPECT_EQ(a.Pop(), nullptr);
    EXPECT_EQ(a.count, 0);
}

TEST_F(TrxArrayTest, PopOfARecordDestroysItsSlot)
{
    TrxArray<Named> a;
    a.Append(Named("last", 3, 1));
    {
        // Pop returns the record by value and destroys its slot, so live reaches 0 once popped
        // leaves scope.
        Named popped = a.Pop();
        EXPECT_STREQ(popped.name, "last");
        EXPECT_EQ(a.count, 0);
    }
    EXPECT_EQ(Named::live, 0);
}

} // namespace
