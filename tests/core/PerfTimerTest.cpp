// SPDX-License-Identifier: Apache-2.0
/// @file tests/core/PerfTimerTest.cpp
/// @brief The stopwatch over a simulated performance counter.
#include "core/PerfTimer.h"
#include "platform/PerfCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using KUtils::PerfTimer;

// A counter whose frequency and value the test sets.
struct SimulatedCounter {
    // These are static values shared by every fixture test. SetUp resets them before each test.
    static int64_t frequency;
    static int64_t value;
    static bool available;
    // With no counter available, it reports a frequency of 0 and returns false.
    static bool readFrequency(int64_t& out)
    {
        out = available ? frequency : 0;
        return available;
    }
    static bool readValue(int64_t& out)
    {
        out = value;
        return true;
    }
};
int64_t SimulatedCounter::frequency = 10000000;
int64_t SimulatedCounter::value = 0;
bool SimulatedCounter::available = true;

class PerfTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimulatedCounter::frequency = 10000000;  // 10 MHz
        SimulatedCounter::value = 5000;
        SimulatedCounter::available = true;
        // Every PerfTimer built during the test reads this source. TearDown removes it again, so
        // the last test, which has no fixture, gets the platform counter.
        platform::setPerfCounterSource(&source_);
    }
    void TearDown() override { platform::setPerfCounterSource(nullptr); }

    // This moves the simulated counter, and every later reading, forward by the given number of
    // ticks.
    static void advance(int64_t ticks) { SimulatedCounter::value += ticks; }

    // A member, so it outlives each PerfTimer made in a test. It is removed in TearDown before the
    // fixture is destroyed.
    const platform::PerfCounterSource source_{&SimulatedCounter::readFrequency, &SimulatedCounter::readValue};
};

TEST_F(PerfTimerTest, TenMegahertzCounterResolvesMicroseconds)
{
    PerfTimer timer;
    // The constructor stores the frequency, and start and lap both take the counter value 5000. At
    // 10 MHz the finest unit is 2 (microseconds), at 100 ns per tick.
    EXPECT_EQ(timer.frequency, 10000000);
    EXPECT_EQ(timer.start, 5000);
    EXPECT_EQ(timer.lap, 5000);
    EXPECT_EQ(timer.finestUnit(), 2);
    EXPECT_EQ(timer.nanosecondsPerTick(), 100);
}

TEST_F(PerfTimerTest, FinestUnitFollowsFrequency)
{
    // At or above 10^9 Hz the unit is 3, at or above 10^6 it is 2, at or above 10^3 it is 1, and
    // below that it is 0. nanosecondsPerTick is 10^9 / frequency, truncated: 999 Hz gives 1001001.
    const struct {
        int64_t frequency;
        int unit;
        int64_t nanosecondsPerTick;
    } cases[] = {
        {1000000000, 3, 1}, {999999999, 2, 1},   {1000000, 2, 1000}, {999999, 1, 1000},
        {1000, 1, 1000000}, {999, 0, 1001001}, {1, 0, 1000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        SimulatedCounter::frequency = c.frequency;
        PerfTimer timer;
        EXPECT_EQ(timer.finestUnit(), c.unit);
        EXPECT_EQ(timer.nanosecondsPerTick(), c.nanosecondsPerTick);
    }
}

TEST_F(PerfTimerTest, ReadingsAreTruncatedInEachUnit)
{
    PerfTimer timer;
    // 12345678 ticks at 10 MHz read 1234 ms, 1234567 µs and 1234567800 ns, each truncated.
    advance(12345678);  // 1.2345678 s
    EXPECT_EQ(timer.elapsed(1), 1234);
    EXPECT_EQ(timer.elapsed(2), 1234567);
    EXPECT_EQ(timer.elapsed(3), 1234567800);
    EXPECT_EQ(timer.start, 5000);  // elapsed changes nothing
}

TEST_F(PerfTimerTest, LongIntervalInNanoseconds)
{
    PerfTimer timer;
    // One day and a bit: ticks x 10^9 is far beyond 64 bits.
    const int64_t ticks = 864000000000 + 7;
    advance(ticks);
    EXPECT_EQ(timer.elapsed(3), 86400000000700);
    EXPECT_EQ(timer.elapsed(2), 86400000000);
    EXPECT_EQ(timer.elapsed(1), 86400000);
}

TEST_F(PerfTimerTest, LongIntervalOnNanosecondCounter)
{
    SimulatedCounter::frequency = 1000000000;
    PerfTimer timer;
    // At 1 GHz, nanoseconds equal ticks, and milliseconds drop the last 999 ns.
    const int64_t year = int64_t{365} * 86400 * 1000000000 + 999;
    advance(year);
    EXPECT_EQ(timer.elapsed(3), year);
    EXPECT_EQ(timer.elapsed(1), int64_t{365} * 86400 * 1000);
}

TEST_F(PerfTimerTest, RestartAndLapMoveTheirMarks)
{
    PerfTimer timer;
    advance(20000);  // 2 ms
    // lapTime reads from lap and moves lap to now. 25000 - 5000 ticks is 2000 µs. restart reads
    // from start and moves both marks: 35000 - 5000 ticks is 3 ms.
    EXPECT_EQ(timer.lapTime(2), 2000);
    EXPECT_EQ(timer.lap, 25000);
    EXPECT_EQ(timer.start, 5000);
    advance(10000);
    EXPECT_EQ(timer.lapTime(2), 1000);
    EXPECT_EQ(timer.elapsed(2), 3000);
    EXPECT_EQ(timer.restart(1), 3);
    EXPECT_EQ(timer.start, 35000);
    EXPECT_EQ(timer.lap, 35000);
    EXPECT_EQ(timer.elapsed(3), 0);
}

TEST_F(PerfTimerTest, UnknownUnitsReadZeroButMoveMarks)
{
    // Units outside 1 to 3 read 0, yet lapTime and restart still move their marks to the counter's
    // value.
    for (int unit : {0, 4}) {
        SCOPED_TRACE(unit);
        PerfTimer timer;
        advance(1000);
        EXPECT_EQ(timer.lapTime(unit), 0);
        EXPECT_EQ(timer.lap, SimulatedCounter::value);
        advance(1000);
        EXPECT_EQ(timer.elapsed(unit), 0);
        EXPECT_EQ(timer.restart(unit), 0);
        EXPECT_EQ(timer.start, SimulatedCounter::value);
        EXPECT_EQ(timer.lap, SimulatedCounter::value);
    }
}

TEST_F(PerfTimerTest, NoCounterReadsZero)
{
    SimulatedCounter::available = false;
    PerfTimer timer;
    advance(10000000);
    EXPECT_EQ(timer.frequency, 0);
    EXPECT_EQ(timer.finestUnit(), 0);
    EXPECT_EQ(timer.nanosecondsPerTick(), 0);
    EXPECT_EQ(timer.elapsed(1), 0);
    EXPECT_EQ(timer.lapTime(2), 0);
    EXPECT_EQ(timer.restart(3), 0);
    // The constructor still took 5000 from the counter, but with no frequency restart does not
    // move start.
    EXPECT_EQ(timer.start, 5000);  // no reading took the counter
}

TEST(PerfTimerClock, MonotonicCounterAdvances)
{
    // With no simulated source, the platform counter runs at 1 GHz, and two readings in a row
    // never go backwards.
    PerfTimer timer;
    EXPECT_EQ(timer.frequency, 1000000000);
    EXPECT_EQ(timer.finestUnit(), 3);
    const int64_t first = timer.elapsed(3);
    const int64_t second = timer.elapsed(3);
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
}

} // namespace
