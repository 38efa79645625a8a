// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/ThreadCountTest.cpp
/// @brief The default thread count from the environment and the NUMA layout.
#include "threads/ThreadCount.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

// The map is captured by value, so the reader stays valid after the caller's map is gone; an unset
// name returns false and leaves value untouched.
KUtils::EnvironmentReader readerOf(const Environment& env)
{
    return [env](const char* name, std::string& value) {
        auto it = env.find(name);
        if (it == env.end()) return false;
        value = it->second;
        return true;
    };
}

// Two nodes of 4 processors and a processor count that differs from their
// sum, so that each source can be told apart.
KUtils::ThreadCountSources twoNodeMachine(const Environment& env)
{
    KUtils::ThreadCountSources sources;
    sources.environment = readerOf(env);
    sources.numaNodeRecords = [](std::vector<platform::NumaNodeRecord>& out) {
        out = {{0, 0, 0x0F}, {1, 0, 0xF0}};
        return true;
    };
    sources.processorCount = [] { return 3; };
    return sources;
}

// Each of the two node masks, 0x0F and 0xF0, has four bits set, so the NUMA sum is 8; it must
// differ from the 3 returned by processorCount for the two sources to be told apart.
constexpr int kNumaCount = 8;
constexpr int kProcessorCount = 3;

TEST(DefaultThreadCount, FollowsEnvironmentTable)
{
    const std::optional<std::string> numThreads[] = {"6", "0", "-2", "abc", std::nullopt};
    const std::optional<std::string> affinity[] = {"0", "x", "1", std::nullopt};
    for (const auto& threads : numThreads) {
        for (const auto& allow : affinity) {
            Environment env;
            if (threads) env["KORA_NUM_THREADS"] = *threads;
            if (allow) env["KORA_USE_THREAD_AFFINITY"] = *allow;
            SCOPED_TRACE("KORA_NUM_THREADS=" + threads.value_or("<unset>") +
                         " KORA_USE_THREAD_AFFINITY=" + allow.value_or("<unset>"));

            int expected;
            // Only a positive count wins: "0", "-2", "abc" and unset all fall through. Then
            // KORA_USE_THREAD_AFFINITY "0" or "x" gives the processor count 3, while "1" or unset
            // gives the NUMA sum 8.
            if (threads == std::optional<std::string>("6")) {
                expected = 6;
            } else if (allow == std::optional<std::string>("0") ||
                       allow == std::optional<std::string>("x")) {
                expected = kProcessorCount;
            } else {
                expected = kNumaCount;
            }
            EXPECT_EQ(KUtils::computeDefaultThreadCount(twoNodeMachine(env)), expected);
        }
    }
}

TEST(DefaultThreadCount, ReadsLeadingInteger)
{
    // Leading blanks, a plus sign and trailing text are expected to be accepted. "-0" reads as 0
    // and the empty string as nothing, so both fall back to the NUMA sum 8.
    const struct {
        const char* value;
        int expected;
    } cases[] = {{" 12abc", 12}, {"+5", 5}, {"\t7 ", 7}, {"-0", kNumaCount}, {"", kNumaCount}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(KUtils::computeDefaultThreadCount(twoNodeMachine({{"KORA_NUM_THREADS", c.value}})),
                  c.expected);
    }
}

TEST(DefaultThreadCount, FallsBackToProcessorsWithoutNumaLayout)
{
    KUtils::ThreadCountSources sources = twoNodeMachine({});
    // A missing function is handled like a source that reports failure, and both fall back to the
    // processor count.
    sources.numaNodeRecords = nullptr;  // the system offers no layout
    EXPECT_EQ(KUtils::computeDefaultThreadCount(sources), kProcessorCount);

    sources.numaNodeRecords = [](std::vector<platform::NumaNodeRecord>&) { return false; };
    EXPECT_EQ(KUtils::computeDefaultThreadCount(sources), kProcessorCount);

    // Nodes that report no processor say nothing about the machine.
    sources.numaNodeRecords = [](std::vector<platform::NumaNodeRecord>& out) {
        out = {{0, 0, 0}};
        return true;
    };
    EXPECT_EQ(KUtils::computeDefaultThreadCount(sources), kProcessorCount);
}

TEST(DefaultThreadCount, CountsEveryProcessorGroup)
{
    KUtils::ThreadCountSources sources = twoNodeMachine({});
    sources.numaNodeRecords = [](std::vector<platform::NumaNodeRecord>& out) {
        // The second field separates processor groups, and each group's bits are summed. The full
        // mask gives 64 and 0x3 and 0xC give 2 each, so the expected count is 64 + 2 + 2 = 68.
        out = {{0, 0, ~uint64_t{0}}, {0, 1, 0x3}, {1, 1, 0xC}};
        return true;
    };
    EXPECT_EQ(KUtils::computeDefaultThreadCount(sources), 68);
}

TEST(DefaultThreadCount, IsComputedOnceAtLoad)
{
    // The tests do not change the process environment, so the stored value
    // matches a fresh computation, and it is usable.
    EXPECT_EQ(KUtils::getDefaultThreadCount(), KUtils::computeDefaultThreadCount());
    EXPECT_GT(KUtils::getDefaultThreadCount(), 0);
    // The usable processor count must lie between 1 and the default thread count.
    EXPECT_GE(KUtils::usableProcessorCount(), 1);
    EXPECT_LE(KUtils::usableProcessorCount(), KUtils::getDefaultThreadCount());
}

TEST(ThreadAffinityAllowed, ReadsSwitch)
{
    // Unset, or a value whose leading integer is non-zero, allows affinity: " -3" and "2junk" give
    // 1. Zero, non-numeric or empty values forbid it: "0", "00", "x" and "" give 0.
    const struct {
        std::optional<std::string> value;
        int expected;
    } cases[] = {{std::nullopt, 1}, {"1", 1}, {"0", 0}, {"x", 0},
                 {"", 0},           {" -3", 1}, {"00", 0}, {"2junk", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        Environment env;
        if (c.value) env["KORA_USE_THREAD_AFFINITY"] = *c.value;
        EXPECT_EQ(KUtils::threadAffinityAllowed(readerOf(env)), c.expected);
    }
}

} // namespace
