// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/WinThreadManagerTest.cpp
/// @brief The thread pool: multi-thread runs, single runs, parallel jobs and
///        decoding on the pool, termination, placement, latches and threads
///        that cannot be started.
#include "threads/WinThreadManager.h"

#include "cache/SGCompressor.h"
#include "platform/Thread.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/StreamWriter.h"
#include "threads/DefaultThreadManager.h"
#include "threads/ThreadCount.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/TrxParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using KUtils::WinThreadManager;
using trxtest::DebugCapture;

int32_t loadAbort(void* first) { return __atomic_load_n(static_cast<int32_t*>(first), __ATOMIC_ACQUIRE); }

// Records, per thread index, how often it ran, its thread id and what the
// pool told it.
class Recording : public KUtils::MultiThreadProcedure {
public:
    explicit Recording(WinThreadManager& pool, int slots = 64) : pool_(pool), slots_(slots) {}

    void run(void* first, int* progress, int threadIndex, int threadCount) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        Slot& slot = slots_.at(static_cast<size_t>(threadIndex));
        ++slot.runs;
        slot.tid = platform::currentThread().tid;
        slot.count = threadCount;
        slot.seenIndex = pool_.currentThreadIndex();
        slot.sawAbortAddress = first == &abortCode;
        __atomic_fetch_add(progress, 1, __ATOMIC_RELAXED);
        finished.fetch_add(1);
    }
    const char* name() override { return "Recording"; }

    struct Slot {
        int runs = 0;
        int tid = 0;
        int count = 0;
        int seenIndex = -2;
        bool sawAbortAddress = false;
    };
    Slot slot(int i)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return slots_.at(static_cast<size_t>(i));
    }
    std::atomic<int> finished{0};

private:
    WinThreadManager& pool_;
    std::mutex lock_;
    std::vector<Slot> slots_;
};

// A sink that counts its calls and always answers `abortWith` (0: go on).
class CountingSink final : public ProgressSink {
public:
    explicit CountingSink(int abortWith = 0) : abortWith_(abortWith) {}
    void setProgress(int) override { ++progressCalls; }
    int abortCode() override { return abortWith_; }
    int pumpsMessages() override { return pumps; }
    void pumpMessages() override { ++pumpCalls; }
    void log(int, int, const char* format, ...) override { logs.emplace_back(format); }
    void beginThreads() override { ++begins; }
    void endThreads() override { ++ends; }

    int progressCalls = 0, pumpCalls = 0, begins = 0, ends = 0, pumps = 0;
    std::vector<std::string> logs;

private:
    int abortWith_;
};

// Runs until its abort code turns non-zero.
class UntilAborted : public KUtils::MultiThreadProcedure {
public:
    void run(void* first, int*, int, int) override
    {
        while (loadAbort(first) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* name() override { return nullptr; }
};

// A single-run procedure that waits at a gate until released; counts its
// starts and ends.
class Gated : public KUtils::ThreadProcedure {
public:
    void run(void* first, int*, int, int) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        tids.insert(platform::currentThread().tid);
        arguments.insert(reinterpret_cast<intptr_t>(first));
        ++started;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
        ++ended;
        changed_.notify_all();
    }
    const char* name() override { return "Gated"; }

    bool waitStarted(int n)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return started >= n; });
    }
    bool waitEnded(int n)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return ended >= n; });
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    int startedCount()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return started;
    }
    std::set<int> threadIds()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return tids;
    }
    std::set<intptr_t> seenArguments()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return arguments;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int started = 0;
    int ended = 0;
    std::set<int> tids;
    std::set<intptr_t> arguments;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Failures armed for one test only.
struct ScopedStartFailures {
    explicit ScopedStartFailures(int count) { platform::injectThreadStartFailures(count); }
    ~ScopedStartFailures() { platform::injectThreadStartFailures(0); }
};

// --- Multi-thread runs ----------------------------------------------------------

TEST(WinThreadManagerRun, EveryIndexRunsOnceOnItsOwnPoolThread)
{
    WinThreadManager pool;
    Recording work(pool);
    const int mainTid = platform::currentThread().tid;
    ASSERT_EQ(pool.run(6, &work, nullptr, 0), 0);

    std::set<int> tids;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Recording::Slot slot = work.slot(i);
        EXPECT_EQ(slot.runs, 1);
        EXPECT_EQ(slot.count, 6);
        EXPECT_EQ(slot.seenIndex, i);
        EXPECT_TRUE(slot.sawAbortAddress);
        EXPECT_NE(slot.tid, mainTid);
        tids.insert(slot.tid);
    }
    EXPECT_EQ(tids.size(), 6u);
    EXPECT_EQ(pool.currentThreadIndex(), -1);
    EXPECT_EQ(work.slot(6).runs, 0);
}

TEST(WinThreadManagerRun, ZeroThreadsMeansTheDefaultCount)
{
    WinThreadManager pool;
    Recording work(pool, 1024);
    pool.run(0, &work, nullptr, 0);
    EXPECT_EQ(work.finished.load(), KUtils::getDefaultThreadCount());
}

TEST(WinThreadManagerRun, ASecondRunReusesTheThreads)
{
    WinThreadManager pool;
    for (int round = 0; round < 3; ++round) {
        Recording work(pool);
        pool.run(4, &work, nullptr, 0);
        EXPECT_EQ(work.finished.load(), 4);
    }
    EXPECT_EQ(pool.threadCount(), 4);
}

TEST(WinThreadManagerRun, ReturnsOnlyAfterEveryThreadOfItsOwnRun)
{
    // Latches are reused from run to run: a run must never end on the wake-up
    // of an earlier one.
    WinThreadManager pool;
    for (int round = 0; round < 200; ++round) {
        Recording work(pool);
        pool.run(3, &work, nullptr, 0);
        ASSERT_EQ(work.finished.load(), 3) << "round " << round;
    }
}

TEST(WinThreadManagerRun, ConcurrentCallersEachWaitForTheirOwnRun)
{
    WinThreadManager pool;
    std::atomic<int> bad{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                Recording work(pool);
                pool.run(2, &work, nullptr, 0);
                if (work.finished.load() != 2) bad.fetch_add(1);
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(WinThreadManagerRun, TheSinkBracketsTheRunAndItsAbortCodeIsReturned)
{
    WinThreadManager pool;
    CountingSink sink(5);
    UntilAborted work;
    EXPECT_EQ(pool.run(3, &work, &sink, 1), 5);
    EXPECT_EQ(work.abortCode, 5);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_GE(sink.progressCalls, 1);
    EXPECT_EQ(sink.pumpCalls, 0);
    ASSERT_EQ(sink.logs.size(), 2u);
    EXPECT_EQ(sink.logs[0], "Setting up %i thread(s)\n");
    EXPECT_EQ(sink.logs[1], "Threads completed\n");
}

TEST(WinThreadManagerRun, APumpingSinkIsServedWhileTheRunWaits)
{
    WinThreadManager pool;
    CountingSink sink(7);
    sink.pumps = 1;
    UntilAborted work;
    EXPECT_EQ(pool.run(2, &work, &sink, 0), 7);
    EXPECT_EQ(sink.progressCalls, 0);  // progress switch off
    EXPECT_GE(sink.pumpCalls, 2);      // while waiting, and once at the end
}

// --- Single runs ---------------------------------------------------------------------

TEST(WinThreadManagerRunSingle, EachProcedureGetsAThreadOfItsOwn)
{
    constexpr int kProcedures = 6;
    WinThreadManager pool;
    Gated gate;
    for (int i = 0; i < kProcedures; ++i) EXPECT_EQ(pool.runSingle(&gate, 100 + i), 0);
    // All are blocked at the gate at once: each has its own thread.
    ASSERT_TRUE(gate.waitStarted(kProcedures));
    const std::set<int> tids = gate.threadIds();
    EXPECT_EQ(tids.size(), static_cast<size_t>(kProcedures));
    EXPECT_EQ(tids.count(platform::currentThread().tid), 0u);
    const std::set<intptr_t> args = gate.seenArguments();
    EXPECT_EQ(args, (std::set<intptr_t>{100, 101, 102, 103, 104, 105}));
    gate.open();
    ASSERT_TRUE(gate.waitEnded(kProcedures));
}

TEST(WinThreadManagerRunSingle, ReturnsBeforeTheProcedureBegins)
{
    WinThreadManager pool;
    Gated busy;
    pool.runSingle(&busy, 0);
    ASSERT_TRUE(busy.waitStarted(1));
    // Every thread is busy: a new one is made, and the call does not wait for it.
    Gated second;
    EXPECT_EQ(pool.runSingle(&second, 1), 0);
    EXPECT_EQ(pool.threadCount(), 2);
    ASSERT_TRUE(second.waitStarted(1));
    busy.open();
    second.open();
    ASSERT_TRUE(busy.waitEnded(1));
    ASSERT_TRUE(second.waitEnded(1));
}

// --- Parallel jobs and decoding on the pool --------------------------------------------

TEST(WinThreadManagerJobs, MultiZoneDecodingGivesTheSameFloatsAsInline)
{
    constexpr int64_t kCount = 16 * 20000;
    const std::vector<float> values = trxtest::smoothValues(kCount, 7);
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 2;
    const trxtest::Bytes stream = trxtest::writeStream(values.data(), kCount, 20000, params);
    ASSERT_FALSE(stream.empty());

    std::vector<float> inlineOut(kCount, -1.0f);
    {
        TRXUtils::SGCompressor<1> decoder;
        ASSERT_EQ(decoder.decompress(stream.data(), static_cast<int64_t>(stream.size()),
                                     inlineOut.data(), kCount, false),
                  1);
    }

    WinThreadManager pool;
    pushThreadManager(&pool);
    {
        TRXUtils::SGCompressor<1> decoder(8);
        for (int round = 0; round < 3; ++round) {
            std::vector<float> pooled(kCount, -2.0f);
            ASSERT_EQ(decoder.decompress(stream.data(), static_cast<int64_t>(stream.size()),
                                         pooled.data(), kCount, false),
                      1);
            EXPECT_EQ(std::memcmp(pooled.data(), inlineOut.data(), kCount * sizeof(float)), 0);
        }
        // Each decode borrows 8 threads and returns once they are idle
        // again: the next decode finds the same threads.
        EXPECT_EQ(pool.threadCount(), 8);
    }
    popThreadManager();
}

// Counts the items each pass covers.
class Covering : public TRXUtils::TrxParallel {
public:
    explicit Covering(TRXUtils::JobThreads jobThreads = TRXUtils::JobThreads::Held)
        : TrxParallel(nullptr, jobThreads)
    {
    }
    void processJob(TRXUtils::Job* job) override
    {
        covered.fetch_add(job->rangeEnd - job->rangeStart);
        passes.fetch_add(1);
    }
    const char* name() override { return "Covering"; }
    int jobs() const { return jobCount; }
    bool inlineOnly() const { return manager == nullptr; }
    std::atomic<int64_t> covered{0};
    std::atomic<int> passes{0};
};

TEST(WinThreadManagerJobs, JobsWhoseThreadCannotStartAreDroppedOrRunInline)
{
    struct Case {
        int idle;        // threads the pool has before the set-up
        int failures;
        int threads;
        int jobs;        // after set-up
        bool inlineOnly; // no job started
    };
    // After a start fails no other is tried for a while: the jobs get the
    // pool's idle threads and no more.
    const Case cases[] = {{3, 2, 5, 3, false}, {0, 100, 4, 1, true}, {0, 0, 3, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures of " << c.threads);
        // A fresh pool: idle threads of an earlier case would need no start.
        WinThreadManager pool;
        if (c.idle > 0) {
            Recording warm(pool);
            pool.run(c.idle, &warm, nullptr, 0);
        }
        pushThreadManager(&pool);
        Covering work;
        {
            ScopedStartFailures failures(c.failures);
            work.setupJobs(c.threads, nullptr, nullptr);
        }
        EXPECT_EQ(work.jobs(), c.jobs);
        EXPECT_EQ(work.inlineOnly(), c.inlineOnly);
        work.splitRange(100);
        work.run(0, nullptr);
        EXPECT_EQ(work.covered.load(), 100);
        EXPECT_EQ(work.passes.load(), c.jobs);
        popThreadManager();
    }
}

// --- Threads that cannot be started ----------------------------------------------------

// A start that fails holds off the next ones: the run goes on with the
// threads the pool has (none here), and a run once the hold-off is over
// starts the threads it needs.
TEST(WinThreadManagerStartFailure, AFailedStartHoldsOffTheNextOnesForAWhile)
{
    WinThreadManager pool;
    Recording work(pool);
    {
        ScopedStartFailures failures(1);
        EXPECT_EQ(pool.run(4, &work, nullptr, 0), 0);
    }
    EXPECT_EQ(work.finished.load(), 0);
    EXPECT_EQ(pool.threadCount(), 1);  // the failed start's record, kept for the next start
    // Waits for the pool to start threads again (the time is a guard only).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int finished = 0;
    while (finished < 4 && std::chrono::steady_clock::now() < giveUp) {
        Recording again(pool);
        pool.run(4, &again, nullptr, 0);
        finished = again.finished.load();
        if (finished < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(pool.threadCount(), 4);  // the record of the failed start took a thread
}

// With every start failing, passes of jobs that borrow the pool's threads
// run on the calling thread and leave the pool one record, however many.
TEST(WinThreadManagerStartFailure, FailingStartsLeaveOneRecordWhateverThePasses)
{
    WinThreadManager pool;
    pushThreadManager(&pool);
    {
        ScopedStartFailures failures(1 << 30);
        Covering work(TRXUtils::JobThreads::PerPass);
        work.setupJobs(8, nullptr, nullptr);
        work.splitRange(800);
        for (int pass = 0; pass < 500; ++pass) work.run(0, nullptr);
        EXPECT_EQ(work.covered.load(), 500 * 800);
        EXPECT_EQ(work.passes.load(), 500 * work.jobs());
    }
    popThreadManager();
    EXPECT_EQ(pool.threadCount(), 1);
}

TEST(WinThreadManagerStartFailure, RunSingleReturnsMinusOne)
{
    WinThreadManager pool;
    Gated gate;
    {
        ScopedStartFailures failures(1);
        EXPECT_EQ(pool.runSingle(&gate, 0), -1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gate.startedCount(), 0);
}

// --- Termination -------------------------------------------------------------------------

TEST(WinThreadManagerTerminate, EndsEveryIdleThread)
{
    DebugCapture capture;
    {
        WinThreadManager pool;
        Recording work(pool);
        pool.run(3, &work, nullptr, 0);
        pool.terminateAll(false);
        EXPECT_EQ(pool.threadCount(), 0);
        EXPECT_EQ(capture.count("[WinThreadManager] Terminating 3 threads\n"), 1);
        EXPECT_EQ(capture.count("[WinThreadManager] Waiting for KGL thread to finish...\n"), 3);
        EXPECT_EQ(capture.count("[WinThreadManager] Thread is terminating\n"), 3);
        EXPECT_EQ(capture.count("[WinThreadManager] All threads terminated\n"), 1);
        EXPECT_EQ(capture.count("[WinThreadManager] Thread did not terminate for the timeout interval\n"), 0);
        // The pool grows again after a termination.
        Recording again(pool);
        pool.run(2, &again, nullptr, 0);
        EXPECT_EQ(again.finished.load(), 2);
    }
    EXPECT_EQ(capture.count("[WinThreadManager] Destructor.\n"), 1);
}

TEST(WinThreadManagerTerminate, ABusyThreadIsReportedAndLeftRunningEvenWhenForced)
{
    DebugCapture capture;
    Gated gate;
    {
        WinThreadManager pool;
        pool.runSingle(&gate, 0);
        ASSERT_TRUE(gate.waitStarted(1));
        const auto start = std::chrono::steady_clock::now();
        pool.terminateAll(true);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
        EXPECT_EQ(capture.count("[WinThreadManager] Thread did not terminate for the timeout interval\n"), 1);
        EXPECT_NE(capture.text().find("cannot be killed on this system; it is left running"),
                  std::string::npos);
    }
    // The thread still runs its procedure; released, it ends on its own.
    gate.open();
    ASSERT_TRUE(gate.waitEnded(1));
    EXPECT_TRUE(waitFor([&] { return capture.count("[WinThreadManager] Thread is terminating\n") == 1; }, 5000));
}

TEST(WinThreadManagerTerminate, DeletingNullDoesNothing)
{
    KUtils::deleteThreadManager(nullptr);
    destroyDefaultThreadManager(nullptr);
    KUtils::ThreadManager* pool = createDefaultThreadManager();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->currentThreadIndex(), -1);
    destroyDefaultThreadManager(pool);
}

// --- Placement ---------------------------------------------------------------------------

TEST(WinThreadManagerPlacement, ThreadsFillTheNodesInTableOrder)
{
    // Two nodes of four processors each.
    std::mutex lock;
    std::map<int, uint64_t> placedMask;  // thread id -> mask
    KUtils::NumaEntryPoints system;
    system.nodeRecords = [](std::vector<platform::NumaNodeRecord>& records) {
        records = {{0, 0, 0x0F}, {1, 0, 0xF0}};
        return true;
    };
    system.setThreadGroupAffinity = [&](const platform::ThreadHandle& thread, uint16_t, uint64_t mask) {
        std::lock_guard<std::mutex> guard(lock);
        placedMask[thread.tid] = mask;
        return true;
    };

    WinThreadManager pool;
    pool.numa.resolveEntryPoints(system, 1);
    Recording work(pool);
    pool.run(10, &work, nullptr, 0);
    ASSERT_EQ(pool.numa.nodesWithProcessors, 2);

    const uint64_t expected[10] = {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F};
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placedMask[work.slot(i).tid], expected[i]);
    }
}

TEST(WinThreadManagerPlacement, OneNodePlacesNothing)
{
    int placements = 0;
    KUtils::NumaEntryPoints system;
    system.nodeRecords = [](std::vector<platform::NumaNodeRecord>& records) {
        records = {{0, 0, 0xFF}};
        return true;
    };
    system.setThreadGroupAffinity = [&](const platform::ThreadHandle&, uint16_t, uint64_t) {
        ++placements;
        return true;
    };
    WinThreadManager pool;
    pool.numa.resolveEntryPoints(system, 1);
    Recording work(pool);
    pool.run(4, &work, nullptr, 0);
    EXPECT_EQ(placements, 0);
}

// --- The latch -----------------------------------------------------------------------------

TEST(ThreadLatch, AWakeUpLeftByAnEarlierRunDoesNotEndTheWait)
{
    KUtils::ThreadLatch latch;
    latch.arm(2);
    // The last thread of the previous run on this latch sets the event late.
    latch.event->set();
    EXPECT_FALSE(latch.waitDone(20));
    EXPECT_FALSE(latch.waitDone(20));  // and the next slice waits again
    EXPECT_FALSE(latch.countDown());
    EXPECT_FALSE(latch.waitDone(0));
    EXPECT_TRUE(latch.countDown());
    EXPECT_TRUE(latch.waitDone(0));
}

TEST(ThreadLatch, ArmingLeavesALatchWithRunningThreadsAlone)
{
    KUtils::ThreadLatch latch;
    latch.arm(3);
    latch.arm(5);
    EXPECT_EQ(latch.counter.load(), 3);
}

} // namespace
