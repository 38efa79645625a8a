// SPDX-License-Identifier: Apache-2.0
// The product log, the debugger output and the bounded text primitives.
#include "core/Log.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/LogFileCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using KUtils::logPrintf;
using KUtils::logSettings;

// Starts each test from the module's default log state and restores the
// settings afterwards.
class LogTest : public ::testing::Test {
protected:
    // Each test gets the module's default settings. The shared settings are saved first and reset
    // to a default-constructed value, because logSettings() is one global that every test here
    // writes.
    void SetUp() override
    {
        saved_ = logSettings();
        logSettings() = KUtils::LogSettings{};
    }
    // Puts back the settings that SetUp saved, so settings changed inside a test do not reach
    // later tests.
    void TearDown() override { logSettings() = saved_; }

    KUtils::LogSettings saved_;
};

// With default settings, only text that begins with '#' reaches the debugger output, and nothing
// is echoed to stdout.
TEST_F(LogTest, StartStateSendsOnlyHashMessagesToTheDebuggerOutput)
{
    trxtest::DebugCapture capture;
    ::testing::internal::CaptureStdout();
    logPrintf("#job of %s did not exit properly\n", "SGCompressor");
    logPrintf("plain message %d\n", 1);
    // A null format writes nothing anywhere, as the single captured message and the empty stdout
    // show.
    logPrintf(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "#job of SGCompressor did not exit properly\n");
}

TEST_F(LogTest, PrefixedMessageGoesToFileAndEchoButNotToTheDebugger)
{
    trxtest::LogFileCapture log;
    // The prefix and echo are switched on before the captures start, so the one call below is seen
    // in its final form on stdout and in the file.
    logSettings().prefixEnabled = true;
    logSettings().echo = true;
    trxtest::DebugCapture capture;
    ::testing::internal::CaptureStdout();
    logPrintf("value %d and %s\n", 42, "text");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string file = log.text();

    // A message without '#' is not sent to the debugger, even when echo is on.
    EXPECT_TRUE(capture.messages().empty());
    // Both copies pass the same checks: an opening '[', a prefix closed by "] " with a '|'
    // somewhere in the line, then the message unchanged. Only '|' is checked inside the prefix.
    for (const std::string& got : {out, file}) {
        SCOPED_TRACE(got);
        ASSERT_GT(got.size(), 2u);
        EXPECT_EQ(got[0], '[');
        const size_t close = got.find("] ");
        ASSERT_NE(close, std::string::npos);
        EXPECT_NE(got.find('|'), std::string::npos);
        EXPECT_EQ(got.substr(close + 2), "value 42 and text\n");
    }
}

TEST_F(LogTest, HashMessageIsWrittenWithoutItsHashToTheFile)
{
    trxtest::LogFileCapture log;
    trxtest::DebugCapture capture;
    // The file receives the message with its leading '#' removed, while the debugger copy keeps
    // it.
    logPrintf("#bad particles found in group %s, count:%d\n", "water", 3);
    EXPECT_EQ(log.text(), "bad particles found in group water, count:3\n");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "#bad particles found in group water, count:3\n");
}

TEST_F(LogTest, MessagesAppendAndNeverInterleaveAcrossThreads)
{
    trxtest::LogFileCapture log;
    // 8 threads write 200 messages each, 1600 lines in all, with no pause between calls.
    constexpr int kThreads = 8, kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) logPrintf("thread %d message %d end\n", t, i);
        });
    }
    for (auto& th : threads) th.join();

    std::istringstream lines(log.text());
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char tail[8] = {};
        // Each line must parse as exactly one whole message ending in "end". %3s reads at most
        // three characters into the 8-byte tail.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d %3s", &t, &i, tail), 3) << line;
        EXPECT_STREQ(tail, "end");
        ++n;
    }
    // The line count must equal 1600. A lost message, or one split across two lines, would change
    // the count.
    EXPECT_EQ(n, kThreads * kMessages);
}

TEST_F(LogTest, DebuggerTextOfAHashMessageIsCutAt1023Characters)
{
    trxtest::DebugCapture capture;
    const std::string longText(3000, 'x');
    logPrintf("#%s", longText.c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    // The 3000-character message is cut to 1023 characters: the '#' plus 1022 'x'.
    EXPECT_EQ(capture.messages()[0], "#" + std::string(1022, 'x'));
}

TEST(DebugPrintf, CutsAt4095Characters)
{
    trxtest::DebugCapture capture;
    const std::string longText(5000, 'y');
    // debugPrintf cuts its text at 4095 characters, and the next call is delivered whole.
    KUtils::debugPrintf("%s", longText.c_str());
    KUtils::debugPrintf("[KUtils::checkHeap] %d\n", 7);
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_EQ(capture.messages()[0], std::string(4095, 'y'));
    EXPECT_EQ(capture.messages()[1], "[KUtils::checkHeap] 7\n");
}

TEST(LogTimeText, FormatsDateAndTimeInLocalTime)
{
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    // TZ is set to UTC so that local time equals the UTC instant that timegm builds below. The old
    // value is restored at the end of the test.
    setenv("TZ", "UTC", 1);
    tzset();

    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 7;
    when.tm_sec = 3;
    const int64_t t = static_cast<int64_t>(timegm(&when));

    char date[100], time[100];
    // The return values are the text lengths: "2024/Mar/5" has 10 characters and "09:07:03" has 8.
    // Month index 2 is written "Mar", and the day has no leading zero.
    EXPECT_EQ(KUtils::formatLogDate(date, sizeof date, t), 10);
    EXPECT_EQ(KUtils::formatLogTime(time, sizeof time, t), 8);
    EXPECT_STREQ(date, "2024/Mar/5");
    EXPECT_STREQ(time, "09:07:03");

    char small[6];
    // A 6-byte buffer holds 5 characters and the terminator. The result is -1, which reports the
    // cut, but the text up to the cut is still written.
    EXPECT_EQ(KUtils::formatLogTime(small, sizeof small, t), -1);
    EXPECT_STREQ(small, "09:07");

    // TZ is unset again when it had no value before the test.
    if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(BoundedText, SafeSnprintfReportsCutText)
{
    char buf[4];
    // The result is the length when the text fits. It is -1 when the text is cut to size - 1
    // characters. A size of 0 returns 0 and leaves the buffer untouched.
    EXPECT_EQ(KUtils::safeSnprintf(buf, 4, "%s", "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(KUtils::safeSnprintf(buf, 4, "%s", "abcd"), -1);
    EXPECT_STREQ(buf, "abc");
    buf[0] = 'z';
    EXPECT_EQ(KUtils::safeSnprintf(buf, 0, "%s", "abc"), 0);
    EXPECT_EQ(buf[0], 'z');
}

TEST(BoundedText, BoundedCopyAndLength)
{
    char dst[8] = "zzzzzzz";
    // The result counts the bytes written, terminator included. Size 3 writes "ab" plus the
    // terminator, which is 3. Size 8 writes "abc" plus the terminator, which is 4. Size 0 writes
    // nothing.
    EXPECT_EQ(KUtils::boundedCopy(dst, "abc", 3), 3);
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(KUtils::boundedCopy(dst, "abc", 8), 4);
    EXPECT_STREQ(dst, "abc");
    dst[0] = 'q';
    EXPECT_EQ(KUtils::boundedCopy(dst, "abc", 0), 0);
    EXPECT_EQ(dst[0], 'q');

    // boundedLength is the smaller of the text length and the limit. Any limit of 0 or below gives
    // 0.
    EXPECT_EQ(KUtils::boundedLength("abc", 2), 2);
    EXPECT_EQ(KUtils::boundedLength("abc", 10), 3);
    EXPECT_EQ(KUtils::boundedLength("abc", 0), 0);
    EXPECT_EQ(KUtils::boundedLength("abc", -1), 0);
}

} // namespace
