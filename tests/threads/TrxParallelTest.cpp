// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/TrxParallelTest.cpp
/// @brief Parallel jobs: set-up with and without a thread manager, range
///        split, passes, the job procedure holder and teardown, with jobs
///        that hold their threads and jobs that borrow them per pass.
#include "threads/TrxParallel.h"

#include "tests/support/DebugCapture.h"
#include "tests/support/QueueingThreadManager.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/WinThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using trxtest::DebugCapture;
using trxtest::TestThreadManager;

const char kNoManager[] =
    "Using TrxParallel without a thread manager. The code will run in single threaded mode\n";
const char kCheckImplementation[] = "Please check the Counting implementation.\n";
const char kForcedToOne[] =
    "Using TrxParallel without threadManager with 'threads' != -1!When the thread manager is "
    "missing 'threads' value is FORCED to 1.This may BREAK YOUR code!\n";

// Records, per job, how often processJob ran, on which thread and in which
// mode. The default thread count is fixed so that tests do not depend on
// the machine.
class Counting : public TRXUtils::TrxParallel {
public:
    static constexpr int kJobSlots = 64;

    explicit Counting(int defaultCount = 3,
                      TRXUtils::JobThreads jobThreads = TRXUtils::JobThreads::Held)
        : TrxParallel(nullptr, jobThreads), defaultCount_(defaultCount)
    {
    }

    const char* name() override { return "Counting"; }
    int defaultThreadCount() override { return defaultCount_; }

    void processJob(TRXUtils::Job* job) override
    {
        Slot& slot = slots_[job->index];
        slot.runs.fetch_add(1);
        slot.mode = job->mode;
        slot.thread = std::this_thread::get_id();
        slot.tid = platform::currentThread().tid;
        progress.add(1);
    }

    void holderWork(TRXUtils::Job* job) { slots_[job->index].holderRuns.fetch_add(1); }

    // Hands the jobs a pass without waiting for it.
    void startPassWithoutWaiting()
    {
        for (TRXUtils::Job* job = TrxParallel::jobs; job; job = job->next) {
            job->doneEvent.reset();
            job->startEvent.set();
        }
    }

    void installHolder()
    {
        delete jobProcHolder;
        jobProcHolder = new TRXUtils::TMTJobProcHolder<Counting>(this, &Counting::holderWork);
    }

    // What a derived decoder reads.
    int jobs() const { return jobCount; }
    KUtils::ThreadManager* usedManager() const { return manager; }
    std::vector<TRXUtils::Job*> chain() const
    {
        std::vector<TRXUtils::Job*> out;
        for (TRXUtils::Job* job = TrxParallel::jobs; job; job = job->next) out.push_back(job);
        return out;
    }
    std::vector<std::pair<int64_t, int64_t>> ranges() const
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (TRXUtils::Job* job : chain()) {
            EXPECT_EQ(job->rangeLength, job->rangeEnd - job->rangeStart);
            out.push_back({job->rangeStart, job->rangeEnd});
        }
        return out;
    }
    const platform::ThreadHandle& handle(int i) const { return threadHandles[i]; }
    int handleCount() const { return threadHandles.count; }

    int runs(int i) const { return slots_[i].runs.load(); }
    int holderRuns(int i) const { return slots_[i].holderRuns.load(); }
    int mode(int i) const { return slots_[i].mode; }
    std::thread::id thread(int i) const { return slots_[i].thread; }
    int tid(int i) const { return slots_[i].tid; }

private:
    struct Slot {
        std::atomic<int> runs{0};
        std::atomic<int> holderRuns{0};
        int mode = -1;
        std::thread::id thread;
        int tid = 0;
    };
    Slot slots_[kJobSlots];
    int defaultCount_;
};

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

std::string lateExitReport(const char* name)
{
    return std::string("#job of ") + name + " did not exit properly\n";
}

// The messages of a capture besides reports of Counting workers late to
// confirm their exit. Idle workers confirm at once, but a loaded machine can
// keep one off the processors past the handshake and have it reported; how
// long they take is measured in bench/ParallelJobsBench.cpp.
std::vector<std::string> besidesLateExits(const DebugCapture& capture)
{
    std::vector<std::string> rest;
    for (const std::string& message : capture.messages()) {
        if (message != lateExitReport("Counting")) rest.push_back(message);
    }
    return rest;
}

// Keeps the registry empty around every test.
class TrxParallelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(topThreadManager(), nullptr); }
    void TearDown() override
    {
        while (topThreadManager()) popThreadManager();
    }
};

// ---------------------------------------------------------------------------
// Inline mode

TEST_F(TrxParallelTest, InlineSetupPrintsMessagesAndMakesOneJob)
{
    DebugCapture capture;
    Counting job;
    job.setupJobs(4, nullptr, nullptr);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{kNoManager, kCheckImplementation, kForcedToOne}));
    EXPECT_EQ(job.jobs(), 1);
    EXPECT_EQ(job.handleCount(), 0);

    job.splitRange(10);
    EXPECT_EQ(job.ranges(), (Ranges{{0, 10}}));
    job.run(7, nullptr);
    EXPECT_EQ(job.runs(0), 1);
    EXPECT_EQ(job.mode(0), 7);
    EXPECT_EQ(job.thread(0), std::this_thread::get_id());
}

TEST_F(TrxParallelTest, InlineSetupWithDefaultCountPrintsTwoMessages)
{
    DebugCapture capture;
    Counting job;
    job.splitRange(5);  // sets up with -1
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{kNoManager, kCheckImplementation}));
    EXPECT_EQ(job.ranges(), (Ranges{{0, 5}}));

    // Every set-up repeats them.
    capture.clear();
    job.setupJobs(-1, nullptr, nullptr);
    EXPECT_EQ(capture.count(kNoManager), 1);
    EXPECT_EQ(job.jobs(), 1);
}

TEST_F(TrxParallelTest, RunBeforeSetupDoesNothing)
{
    Counting job;
    job.run(0, nullptr);
    EXPECT_EQ(job.jobs(), 0);
    EXPECT_EQ(job.runs(0), 0);
}

// ---------------------------------------------------------------------------
// Range split

TEST_F(TrxParallelTest, SplitGivesContiguousPieces)
{
    const struct {
        int jobs;
        int64_t total;
        Ranges expected;
    } cases[] = {
        {3, 10, {{0, 3}, {3, 6}, {6, 10}}},
        {4, 7, {{0, 1}, {1, 3}, {3, 5}, {5, 7}}},
        {3, 0, {{0, 0}, {0, 0}, {0, 0}}},
        {4, 2, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
        {2, INT64_MAX, {{0, INT64_MAX / 2}, {INT64_MAX / 2, INT64_MAX}}},
    };
    TestThreadManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        Counting job;
        TRXUtils::TrxParallel* base = &job;
        (void)base;
        pushThreadManager(&manager);
        job.setupJobs(c.jobs, nullptr, nullptr);
        popThreadManager();
        job.splitRange(c.total);
        EXPECT_EQ(job.ranges(), c.expected);
    }
}

// ---------------------------------------------------------------------------
// With a thread manager

TEST_F(TrxParallelTest, ManagedJobsRunOnWorkerThreads)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    DebugCapture capture;
    {
        Counting job;
        job.setupJobs(4, nullptr, nullptr);
        EXPECT_EQ(job.usedManager(), &manager);
        EXPECT_EQ(manager.runSingleCalls(), 4);
        EXPECT_EQ(manager.setLowPriorityCalls(), 1);
        EXPECT_EQ(manager.lowPriority(), 1);
        ASSERT_EQ(job.jobs(), 4);

        job.splitRange(100);
        for (int pass = 0; pass < 3; ++pass) {
            job.run(pass + 10, nullptr);
            // All jobs have finished when the pass returns.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(job.runs(i), pass + 1);
        }

        std::set<std::thread::id> threads;
        std::set<int> tids;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(job.mode(i), 12);
            EXPECT_NE(job.thread(i), std::this_thread::get_id());
            threads.insert(job.thread(i));
            // Each job stored a handle to its own thread as it started.
            ASSERT_TRUE(job.handle(i).isOpen());
            EXPECT_EQ(job.handle(i).tid, job.tid(i));
            tids.insert(job.handle(i).tid);
        }
        EXPECT_EQ(threads.size(), 4u);
        EXPECT_EQ(tids.size(), 4u);
    }
    EXPECT_TRUE(manager.waitFinishedSingles(4, 5000));
    EXPECT_TRUE(besidesLateExits(capture).empty());
}

TEST_F(TrxParallelTest, DefaultCountComesFromObject)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    Counting job(5);
    job.splitRange(10);
    EXPECT_EQ(job.jobs(), 5);
    EXPECT_EQ(manager.runSingleCalls(), 5);
}

TEST_F(TrxParallelTest, SameCountKeepsJobsAndThreads)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    Counting job(3);
    job.setupJobs(-1, nullptr, nullptr);
    const auto chain = job.chain();
    const int firstTid = job.handle(0).tid;
    job.setupJobs(-1, nullptr, nullptr);
    job.setupJobs(3, nullptr, nullptr);
    EXPECT_EQ(job.chain(), chain);
    EXPECT_EQ(job.handle(0).tid, firstTid);
    EXPECT_EQ(manager.runSingleCalls(), 3);
    EXPECT_EQ(manager.setLowPriorityCalls(), 1);
}

TEST_F(TrxParallelTest, OtherCountReplacesJobs)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    Counting job;
    job.setupJobs(2, nullptr, nullptr);
    job.setupJobs(3, nullptr, nullptr);
    EXPECT_EQ(job.jobs(), 3);
    EXPECT_EQ(job.handleCount(), 3);
    EXPECT_EQ(manager.runSingleCalls(), 5);
    EXPECT_TRUE(manager.waitFinishedSingles(2, 5000));  // the first two workers left
    EXPECT_EQ(manager.finishedSingles(), 2);
    job.splitRange(3);
    job.run(0, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(job.runs(i), 1);
}

TEST_F(TrxParallelTest, ReleasedJobsHandTheirThreadsBack)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    DebugCapture capture;
    Counting job;
    job.setupJobs(3, nullptr, nullptr);
    job.releaseJobs();
    EXPECT_EQ(job.jobs(), 0);
    EXPECT_EQ(job.handleCount(), 0);
    EXPECT_EQ(job.usedManager(), &manager);
    // A worker confirms its exit to the release just before its procedure
    // returns to the manager, so the manager's count may still be short here.
    EXPECT_TRUE(manager.waitFinishedSingles(3, 5000));
    job.releaseJobs();  // nothing left to release
    EXPECT_EQ(manager.finishedSingles(), 3);

    // The next split sets up new workers on the same manager.
    job.splitRange(9);
    EXPECT_EQ(manager.runSingleCalls(), 6);
    job.run(0, nullptr);
    EXPECT_EQ(job.ranges(), (Ranges{{0, 3}, {3, 6}, {6, 9}}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(job.runs(i), 1);
    EXPECT_TRUE(besidesLateExits(capture).empty());  // the new workers are on the manager
}

// A pass is still running when the jobs are released. Each worker's pass
// ends only after the release has told its job to quit, and a little later
// still, so that a release that did not wait would return first; the pass is
// the last thing the worker does in its loop.
class EndsAfterQuit : public Counting {
public:
    void processJob(TRXUtils::Job* job) override
    {
        // The quit is consumed by this wait; signalled again, the loop sees it.
        job->quitEvent.wait();
        job->quitEvent.set();
        // Well inside the release's exit handshake; the test does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Counting::processJob(job);
    }
};

TEST_F(TrxParallelTest, ReleaseWaitsForWorkersToLeaveTheirLoops)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    EndsAfterQuit job;
    job.setupJobs(3, nullptr, nullptr);
    job.startPassWithoutWaiting();
    job.releaseJobs();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(job.runs(i), 1);
    EXPECT_EQ(job.jobs(), 0);
    EXPECT_TRUE(manager.waitFinishedSingles(3, 5000));
}

TEST_F(TrxParallelTest, ReleaseKeepsTheInlineJob)
{
    DebugCapture capture;
    Counting job;
    job.setupJobs(-1, nullptr, nullptr);
    job.releaseJobs();
    EXPECT_EQ(job.jobs(), 1);
    job.splitRange(4);
    job.run(0, nullptr);
    EXPECT_EQ(job.runs(0), 1);
}

TEST_F(TrxParallelTest, SetupWaitsForSlowStartingWorkers)
{
    TestThreadManager manager;
    manager.setStartDelayMs(30);
    pushThreadManager(&manager);
    Counting job;
    job.setupJobs(3, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(job.handle(i).isOpen());
    job.run(0, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(job.runs(i), 1);
}

TEST_F(TrxParallelTest, ZeroThreadsMakeNoJobsAndDoNotWait)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    Counting job;
    job.setupJobs(0, nullptr, nullptr);
    EXPECT_EQ(job.jobs(), 0);
    job.run(0, nullptr);
    EXPECT_EQ(manager.runSingleCalls(), 0);
}

// ---------------------------------------------------------------------------
// Registry

TEST_F(TrxParallelTest, NewObjectsTakeTopOfRegistry)
{
    TestThreadManager a, b;
    pushThreadManager(&a);
    pushThreadManager(&b);
    Counting first;
    first.setupJobs(2, nullptr, nullptr);
    EXPECT_EQ(first.usedManager(), &b);

    popThreadManager();
    Counting second;
    second.setupJobs(2, nullptr, nullptr);
    EXPECT_EQ(second.usedManager(), &a);
    // The popped manager stays with the object that took it.
    first.run(0, nullptr);
    EXPECT_EQ(first.runs(0), 1);
    EXPECT_NE(first.thread(0), std::this_thread::get_id());

    popThreadManager();
    DebugCapture capture;
    Counting third;
    third.setupJobs(2, nullptr, nullptr);
    EXPECT_EQ(third.usedManager(), nullptr);
    EXPECT_EQ(capture.count(kNoManager), 1);
    EXPECT_EQ(a.runSingleCalls(), 2);
    EXPECT_EQ(b.runSingleCalls(), 2);
}

// An object that ran inline has no workers; a manager registered later must
// not be taken up by it, or its passes would wait for workers that do not
// exist.
TEST_F(TrxParallelTest, ObjectStartedInlineStaysInline)
{
    TestThreadManager late;
    DebugCapture capture;
    {
        Counting job;
        job.splitRange(10);
        job.run(0, nullptr);
        pushThreadManager(&late);

        job.setupJobs(1, nullptr, nullptr);  // same count: only placement
        job.run(1, nullptr);
        EXPECT_EQ(job.runs(0), 2);
        EXPECT_EQ(job.thread(0), std::this_thread::get_id());
        EXPECT_EQ(job.usedManager(), nullptr);

        job.setupJobs(4, nullptr, nullptr);  // another count: still inline
        EXPECT_EQ(job.jobs(), 1);
        capture.clear();
    }
    EXPECT_TRUE(capture.messages().empty());  // no exit handshake for inline jobs
    EXPECT_EQ(late.runSingleCalls(), 0);

    // A new object takes the late manager.
    Counting fresh;
    fresh.setupJobs(2, nullptr, nullptr);
    EXPECT_EQ(fresh.usedManager(), &late);
}

TEST_F(TrxParallelTest, ManagerGivenAtConstructionIsKept)
{
    TestThreadManager own, registered;
    pushThreadManager(&registered);
    struct Owned : Counting {
        explicit Owned(KUtils::ThreadManager* m) { manager = m; }
    };
    Owned job(&own);
    job.setupJobs(2, nullptr, nullptr);
    EXPECT_EQ(job.usedManager(), &own);
    EXPECT_EQ(registered.runSingleCalls(), 0);
}

// An object that outlives one piece of work drops what set-up took from the
// registry when the work ends: the next set-up takes the manager registered
// then, or none, whatever the object ran on before.
TEST_F(TrxParallelTest, ReleasedManagerIsLookedUpAgainAtTheNextSetUp)
{
    for (const TRXUtils::JobThreads threads :
         {TRXUtils::JobThreads::Held, TRXUtils::JobThreads::PerPass}) {
        SCOPED_TRACE(threads == TRXUtils::JobThreads::Held ? "held" : "per pass");
        TestThreadManager first, second;
        Counting job(2, threads);
        const auto pass = [&](KUtils::ThreadManager* expected) {
            {
                const TRXUtils::ManagerLease lease(job);
                job.setupJobs(-1, nullptr, nullptr);
                EXPECT_EQ(job.usedManager(), expected);
                job.splitRange(4);
                job.run(0, nullptr);
            }
            EXPECT_EQ(job.usedManager(), nullptr);
            EXPECT_EQ(job.jobs(), 0);
        };

        pass(nullptr);  // none registered: inline
        pushThreadManager(&first);
        pass(&first);   // an object that ran inline takes the one registered since
        const int firstCalls = first.runSingleCalls() + first.runCalls();
        EXPECT_GT(firstCalls, 0);
        popThreadManager();
        pushThreadManager(&second);
        pass(&second);
        EXPECT_EQ(first.runSingleCalls() + first.runCalls(), firstCalls);
        EXPECT_GT(second.runSingleCalls() + second.runCalls(), 0);
        popThreadManager();
        pass(nullptr);
        EXPECT_EQ(job.thread(0), std::this_thread::get_id());
    }
}

TEST_F(TrxParallelTest, ReleaseKeepsAManagerGivenToTheObject)
{
    TestThreadManager own;
    TRXUtils::TrxParallel job(&own, TRXUtils::JobThreads::PerPass);
    job.setupJobs(2, nullptr, nullptr);
    job.releaseManager();
    job.splitRange(8);
    job.run(0, nullptr);
    EXPECT_EQ(own.runCalls(), 1);
}

// ---------------------------------------------------------------------------
// Job procedure holder

TEST_F(TrxParallelTest, RunJobProcWithoutHolderInlineDoesNothing)
{
    Counting job;
    job.setupJobs(-1, nullptr, nullptr);
    job.runJobProc(nullptr);
    EXPECT_EQ(job.runs(0), 0);
    EXPECT_EQ(job.holderRuns(0), 0);
}

TEST_F(TrxParallelTest, HolderReplacesProcessJobUntilNextRun)
{
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed);
        TestThreadManager manager;
        if (managed) pushThreadManager(&manager);
        {
            Counting job;
            job.setupJobs(managed ? 3 : -1, nullptr, nullptr);
            job.installHolder();
            job.runJobProc(nullptr);
            job.runJobProc(nullptr);
            for (int i = 0; i < job.jobs(); ++i) {
                EXPECT_EQ(job.holderRuns(i), 2);
                EXPECT_EQ(job.runs(i), 0);
            }
            job.run(0, nullptr);  // drops the holder
            job.runJobProc(nullptr);
            for (int i = 0; i < job.jobs(); ++i) {
                EXPECT_EQ(job.holderRuns(i), 2);
                EXPECT_EQ(job.runs(i), managed ? 2 : 1);
            }
        }
        if (managed) popThreadManager();
    }
}

TEST(TMTJobProcHolder, NullObjectDoesNothing)
{
    TRXUtils::TMTJobProcHolder<Counting> holder(nullptr, &Counting::holderWork);
    TRXUtils::Job job;
    holder.call(&job);  // must not dereference the object
    SUCCEED();
}

// ---------------------------------------------------------------------------
// Sink, abort and names

class RecordingSink final : public ProgressSink {
public:
    void setProgress(int done) override
    {
        ++progressCalls;
        lastProgress = done;
    }
    int abortCode() override { return abort; }
    int pumpsMessages() override { return 0; }
    void pumpMessages() override { ++pumpCalls; }
    void log(int, int, const char*, ...) override {}
    void beginThreads() override {}
    void endThreads() override {}

    std::atomic<int> progressCalls{0};
    std::atomic<int> lastProgress{0};
    std::atomic<int> pumpCalls{0};
    std::atomic<int> abort{0};
};

// Works until the waiting thread has reported progress at least once (at
// most 5 s), so that a loaded machine cannot end the job before the wait.
class Slow : public Counting {
public:
    explicit Slow(const RecordingSink& sink) : sink_(sink) {}
    void processJob(TRXUtils::Job* job) override
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sink_.progressCalls.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Counting::processJob(job);
    }

private:
    const RecordingSink& sink_;
};

TEST_F(TrxParallelTest, WaitReportsProgressToSink)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    RecordingSink sink;
    Slow job(sink);
    job.setupJobs(2, nullptr, nullptr);
    job.run(0, &sink);
    EXPECT_GT(sink.progressCalls.load(), 0);
    EXPECT_EQ(sink.progressCalls.load(), sink.pumpCalls.load());
    EXPECT_LE(sink.lastProgress.load(), 2);
}

TEST_F(TrxParallelTest, IsAbortedFollowsSink)
{
    RecordingSink sink;
    Counting job;
    EXPECT_EQ(job.isAborted(), 0);
    job.splitRange(1);
    job.run(0, &sink);
    EXPECT_EQ(job.isAborted(), 0);
    sink.abort = 5;
    EXPECT_EQ(job.isAborted(), 1);
}

TEST(Job, NameComesFromOwner)
{
    TRXUtils::Job lone;
    EXPECT_STREQ(lone.name(), "MTJobWithoutOwner");
    Counting owner;
    lone.owner = &owner;
    EXPECT_STREQ(lone.name(), "Counting");
    lone.owner = nullptr;
}

TEST(Job, ServesStartSignalledTogetherWithQuit)
{
    TRXUtils::Job job;
    job.startEvent.set();
    job.quitEvent.set();
    std::thread worker([&] { job.run(nullptr, nullptr, 0, 1); });
    worker.join();  // returns: the quit is taken after the start
    EXPECT_TRUE(job.doneEvent.wait(0));
    EXPECT_TRUE(job.exitedEvent.wait(0));
}

// ---------------------------------------------------------------------------
// Teardown

// A pass is still in progress on a worker when its object is destroyed (as
// when the driving thread leaves a pass early). The worker does not confirm
// its exit within the handshake: it is reported once, and the job stays alive
// until the worker has left it.
struct SlowExitState {
    platform::Event began{true};
    std::atomic<bool> finished{false};
    const DebugCapture* capture = nullptr;
};

class SlowExit : public Counting {
public:
    explicit SlowExit(SlowExitState* state) : state_(state) {}
    const char* name() override { return "SlowExit"; }
    void processJob(TRXUtils::Job*) override
    {
        SlowExitState* state = state_;  // the object is torn down meanwhile
        state->began.set();
        // Stays in the pass until the destruction has reported it late (at
        // most 10 s, so that a destruction that never does fails the test
        // instead of hanging it).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (state->capture->count(lateExitReport("SlowExit")) == 0 &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state->finished = true;
    }

private:
    SlowExitState* state_;
};

TEST_F(TrxParallelTest, WorkerLateToExitIsReportedOnceAndWaitedFor)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    DebugCapture capture;
    SlowExitState state;
    state.capture = &capture;
    auto job = std::make_unique<SlowExit>(&state);
    job->setupJobs(1, nullptr, nullptr);
    job->startPassWithoutWaiting();
    ASSERT_TRUE(state.began.wait(5000));

    job.reset();
    EXPECT_TRUE(state.finished.load());
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{lateExitReport("SlowExit")}));
    EXPECT_TRUE(manager.waitFinishedSingles(1, 5000));
}

// Many short-lived objects, inline and managed, several alive at once.
TEST_F(TrxParallelTest, ManyShortJobsRunCleanly)
{
    TestThreadManager manager;
    constexpr int kRounds = 40;
    constexpr int kAlive = 6;
    constexpr int kPasses = 5;
    for (int round = 0; round < kRounds; ++round) {
        const bool managed = round % 4 != 3;
        if (managed) pushThreadManager(&manager);
        std::vector<std::unique_ptr<Counting>> objects;
        for (int k = 0; k < kAlive; ++k) {
            objects.push_back(std::make_unique<Counting>(1 + (round + k) % 4));
            objects.back()->splitRange(1000 + k);
        }
        if (managed) popThreadManager();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (auto& object : objects) object->run(pass, nullptr);
        }
        for (auto& object : objects) {
            int64_t covered = 0;
            for (const auto& range : object->ranges()) covered += range.second - range.first;
            ASSERT_EQ(covered, 1000 + (&object - objects.data()));
            for (int i = 0; i < object->jobs(); ++i) ASSERT_EQ(object->runs(i), kPasses);
        }
    }
}

// Host threads make and drop objects at the same time: every constructor and
// destructor changes the process's list of live objects, which must stay
// whole (and clean under ThreadSanitizer).
TEST_F(TrxParallelTest, ObjectsMadeAndDroppedOnManyThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            std::vector<std::unique_ptr<TRXUtils::TrxParallel>> alive;
            for (int round = 0; round < kRounds; ++round) {
                alive.push_back(std::make_unique<TRXUtils::TrxParallel>());
                // Up to three alive per thread, dropped oldest first.
                if (alive.size() > 3) alive.erase(alive.begin());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The list is empty again: one more object comes and goes cleanly.
    { TRXUtils::TrxParallel last; }
}

// ---------------------------------------------------------------------------
// Jobs that hold no thread between passes: each pass is one run of the
// manager, every job runs exactly once whatever threads the run gets, and
// many live objects share the pool's threads.

TEST_F(TrxParallelTest, PerPassPassesBorrowTheManagersThreadsAndHoldNone)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    DebugCapture capture;
    {
        // Two jobs per thread: the threads that start first take the shares
        // of those that start late.
        Counting job(3, TRXUtils::JobThreads::PerPass);
        job.setupJobs(-1, nullptr, nullptr);
        EXPECT_EQ(job.jobs(), 6);
        EXPECT_EQ(job.handleCount(), 0);
        EXPECT_EQ(manager.runCalls(), 0);  // set-up starts nothing
        EXPECT_EQ(manager.setLowPriorityCalls(), 1);

        job.splitRange(12);
        EXPECT_EQ(job.ranges(), (Ranges{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}}));
        job.run(5, nullptr);
        EXPECT_EQ(manager.runCalls(), 1);
        EXPECT_EQ(manager.lastRunThreads(), 3);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(job.runs(i), 1);
            EXPECT_EQ(job.mode(i), 5);
            EXPECT_NE(job.thread(i), std::this_thread::get_id());
        }

        // The same count keeps the jobs; a release has nothing to hand back.
        const auto chain = job.chain();
        job.setupJobs(3, nullptr, nullptr);
        job.releaseJobs();
        EXPECT_EQ(job.chain(), chain);
        EXPECT_EQ(job.jobs(), 6);

        job.installHolder();
        job.runJobProc(nullptr);
        EXPECT_EQ(manager.runCalls(), 2);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(job.holderRuns(i), 1);
            EXPECT_EQ(job.runs(i), 1);
        }
        job.run(6, nullptr);  // drops the holder
        for (int i = 0; i < 6; ++i) EXPECT_EQ(job.runs(i), 2);
    }
    // No job ever waited on a thread of its own: no quit handshake to report.
    EXPECT_EQ(manager.runSingleCalls(), 0);
    EXPECT_TRUE(capture.messages().empty());
}

// Each job runs exactly once per pass, on the threads the manager starts or,
// for the jobs none of them took, on the calling thread.
TEST_F(TrxParallelTest, PerPassEveryJobRunsOnceWhateverThreadsThePassGets)
{
    struct Case {
        const char* name;
        int threads;          // set up
        int64_t minItems;     // splitRange's minimum of items per thread (100 items)
        int managerStarts;    // threads the manager starts of those asked (-1: all)
        int askedThreads;     // what the pass asks the manager for
        bool allOnCaller;     // every job ran on the calling thread
    };
    const Case cases[] = {
        {"every thread set up", 4, 1, -1, 4, false},
        {"fewer threads than set up", 5, 50, -1, 2, false},
        {"more pieces than threads set up", 3, 12, -1, 3, false},
        {"one thread started", 4, 1, 1, 4, false},
        {"no thread started", 4, 1, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestThreadManager manager;
        manager.setRunThreadLimit(c.managerStarts);
        pushThreadManager(&manager);
        {
            Counting job(c.threads, TRXUtils::JobThreads::PerPass);
            job.splitRange(100, c.minItems);
            job.run(1, nullptr);
            EXPECT_EQ(manager.runCalls(), 1);
            EXPECT_EQ(manager.lastRunThreads(), c.askedThreads);
            for (int i = 0; i < job.jobs(); ++i) {
                EXPECT_EQ(job.runs(i), 1) << "job " << i;
                if (c.allOnCaller) {
                    EXPECT_EQ(job.thread(i), std::this_thread::get_id());
                }
            }
        }
        popThreadManager();
    }
}

// A manager's run with 0 threads means its default count: no jobs, no run.
TEST_F(TrxParallelTest, PerPassZeroJobsAskTheManagerForNothing)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    Counting job(3, TRXUtils::JobThreads::PerPass);
    job.setupJobs(0, nullptr, nullptr);
    EXPECT_EQ(job.jobs(), 0);
    job.run(0, nullptr);
    job.runJobProc(nullptr);
    EXPECT_EQ(manager.runCalls(), 0);
}

TEST_F(TrxParallelTest, PerPassWithoutAManagerTheOneJobRunsInline)
{
    DebugCapture capture;
    Counting job(3, TRXUtils::JobThreads::PerPass);
    job.splitRange(4);
    EXPECT_EQ(job.jobs(), 1);
    job.run(2, nullptr);
    EXPECT_EQ(job.runs(0), 1);
    EXPECT_EQ(job.thread(0), std::this_thread::get_id());
    job.runJobProc(nullptr);  // no holder: nothing runs inline
    EXPECT_EQ(job.runs(0), 1);
}

// Objects that keep their jobs alive between passes hold no pool thread: many
// of them, alive at once, run their passes on the same few threads.
TEST_F(TrxParallelTest, PerPassManyLiveObjectsShareThePoolsThreads)
{
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        std::vector<std::unique_ptr<Counting>> objects;
        for (int i = 0; i < 50; ++i) {
            objects.push_back(std::make_unique<Counting>(4, TRXUtils::JobThreads::PerPass));
            objects.back()->splitRange(8);
            objects.back()->run(0, nullptr);
        }
        for (const auto& object : objects) object->run(1, nullptr);
        for (const auto& object : objects) {
            for (int i = 0; i < object->jobs(); ++i) EXPECT_EQ(object->runs(i), 2);
        }
        // A pass returns once its threads are idle again, so the next pass
        // finds them: the pool never grows beyond one pass's threads.
        EXPECT_EQ(pool.threadCount(), 4);
    }
    popThreadManager();
}

// ---------------------------------------------------------------------------
// Failures in set-up and passes, and passes asked for where they must not
// wait: every job still runs exactly once, and an exception reaches the
// thread that drives the object.

// How the jobs of a pass run.
struct PassMode {
    const char* name;
    bool managed;             // a TestThreadManager is registered
    TRXUtils::JobThreads jobThreads;
    int managerStarts;        // threads a run of the manager starts (-1: all)
};
const PassMode kPassModes[] = {
    {"inline", false, TRXUtils::JobThreads::Held, -1},
    {"held workers", true, TRXUtils::JobThreads::Held, -1},
    {"threads borrowed per pass", true, TRXUtils::JobThreads::PerPass, -1},
    {"per pass, no thread started", true, TRXUtils::JobThreads::PerPass, 0},
};

// Registers a test manager for the mode, and removes it before the manager
// goes (objects made meanwhile must be gone first).
class ModeManager {
public:
    explicit ModeManager(const PassMode& mode) : mode_(mode)
    {
        manager.setRunThreadLimit(mode.managerStarts);
        if (mode_.managed) pushThreadManager(&manager);
    }
    ~ModeManager()
    {
        if (mode_.managed) popThreadManager();
    }
    TestThreadManager manager;

private:
    const PassMode& mode_;
};

// The `failAt`-th job creation of the next set-up throws (-1: none does).
class FailingCreation : public Counting {
public:
    using Counting::Counting;
    TRXUtils::Job* createJob() override
    {
        if (created_++ == failAt_) throw std::bad_alloc();
        return Counting::createJob();
    }
    void failAtCreation(int n)
    {
        failAt_ = n;
        created_ = 0;
    }

private:
    int failAt_ = -1;
    int created_ = 0;
};

TEST_F(TrxParallelTest, ASetUpWhoseJobCreationThrowsLeavesNoJobsAndTheNextPassRunsEveryJobOnce)
{
    for (const PassMode& mode : kPassModes) {
        SCOPED_TRACE(mode.name);
        ModeManager lent(mode);
        FailingCreation job(8, mode.jobThreads);
        job.failAtCreation(mode.managed ? 2 : 0);  // inline makes one job
        EXPECT_THROW(job.setupJobs(-1, nullptr, nullptr), std::bad_alloc);
        EXPECT_EQ(job.jobs(), 0);
        EXPECT_EQ(lent.manager.runSingleCalls(), 0);  // nothing started before all jobs existed

        job.failAtCreation(-1);
        job.splitRange(80);  // sets up anew
        job.run(0, nullptr);
        // All the jobs of the set-up, each run once.
        EXPECT_GE(job.jobs(), mode.managed ? 8 : 1);
        for (int i = 0; i < job.jobs(); ++i) EXPECT_EQ(job.runs(i), 1) << "job " << i;
    }
}

// Lends a test manager whose runSingle throws at the given call, and whose
// run throws without running anything while `runThrows` is set.
class ThrowingManager final : public KUtils::ThreadManager {
public:
    explicit ThrowingManager(int startThrowsAt) : startThrowsAt_(startThrowsAt) {}
    void terminateAll(bool force) override { inner.terminateAll(force); }
    int run(int threads, KUtils::MultiThreadProcedure* procedure, ProgressSink* sink,
            int reportProgress) override
    {
        if (runThrows) throw std::bad_alloc();
        return inner.run(threads, procedure, sink, reportProgress);
    }
    void setLowPriority(int on) override { inner.setLowPriority(on); }
    int runSingle(KUtils::ThreadProcedure* procedure, intptr_t argument) override
    {
        if (starts_++ == startThrowsAt_) throw std::runtime_error("no thread for you");
        return inner.runSingle(procedure, argument);
    }
    void setStackSize(int bytes) override { inner.setStackSize(bytes); }
    int currentThreadIndex() override { return inner.currentThreadIndex(); }

    TestThreadManager inner;
    bool runThrows = false;

private:
    int startThrowsAt_;
    int starts_ = 0;
};

TEST_F(TrxParallelTest, AStartThatThrowsEndsTheStartedWorkersAndReachesTheCaller)
{
    ThrowingManager manager(2);
    pushThreadManager(&manager);
    {
        Counting job(5);
        EXPECT_THROW(job.setupJobs(-1, nullptr, nullptr), std::runtime_error);
        EXPECT_EQ(job.jobs(), 0);
        // The two workers that started have left their loops.
        EXPECT_TRUE(manager.inner.waitFinishedSingles(2, 5000));

        job.splitRange(50);
        job.run(0, nullptr);
        ASSERT_EQ(job.jobs(), 5);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(job.runs(i), 1) << "job " << i;
    }
    popThreadManager();
}

// A run of the manager that fails gives the pass no thread: the calling
// thread does every job, as it does the jobs of threads that did not start.
TEST_F(TrxParallelTest, APassWhoseRunThrowsDoesEveryJobOnTheCallingThread)
{
    ThrowingManager manager(-1);
    manager.runThrows = true;
    pushThreadManager(&manager);
    {
        Counting job(4, TRXUtils::JobThreads::PerPass);
        job.splitRange(40);
        EXPECT_NO_THROW(job.run(0, nullptr));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(job.runs(i), 1) << "job " << i;
            EXPECT_EQ(job.thread(i), std::this_thread::get_id());
        }
    }
    popThreadManager();
}

// One job throws from its work while `throwing` is set; the others count.
class ThrowingJob : public Counting {
public:
    ThrowingJob(int defaultCount, TRXUtils::JobThreads jobThreads, int thrower)
        : Counting(defaultCount, jobThreads), thrower_(thrower)
    {
    }
    void processJob(TRXUtils::Job* job) override
    {
        Counting::processJob(job);
        if (throwing && job->index == thrower_) {
            throw std::runtime_error("job " + std::to_string(job->index));
        }
    }
    std::atomic<bool> throwing{true};

private:
    int thrower_;
};

TEST_F(TrxParallelTest, AJobThatThrowsLetsTheOthersFinishAndTheCallerGetsItsException)
{
    for (const PassMode& mode : kPassModes) {
        SCOPED_TRACE(mode.name);
        ModeManager lent(mode);
        const int thrower = mode.managed ? 2 : 0;
        ThrowingJob job(6, mode.jobThreads, thrower);
        job.splitRange(60);
        try {
            job.run(0, nullptr);
            ADD_FAILURE() << "the job's exception did not reach the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "job " + std::to_string(thrower));
        }
        for (int i = 0; i < job.jobs(); ++i) EXPECT_EQ(job.runs(i), 1) << "job " << i;

        // The object serves the next pass as before.
        job.throwing = false;
        job.run(1, nullptr);
        for (int i = 0; i < job.jobs(); ++i) EXPECT_EQ(job.runs(i), 2) << "job " << i;
    }
}

// The pool's own threads run the jobs of a pass that borrows them; a job
// that throws there must not end the process.
TEST_F(TrxParallelTest, AJobThatThrowsOnThePoolsThreadsReachesTheCaller)
{
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        ThrowingJob job(8, TRXUtils::JobThreads::PerPass, 5);
        job.splitRange(80);
        EXPECT_THROW(job.run(0, nullptr), std::runtime_error);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(job.runs(i), 1) << "job " << i;
    }
    popThreadManager();
}

// The last job asks its own object for a pass, once.
class NestedPass : public Counting {
public:
    using Counting::Counting;
    void processJob(TRXUtils::Job* job) override
    {
        Counting::processJob(job);
        if (job->index == jobs() - 1 && !nested_.exchange(true)) run(7, nullptr);
    }

private:
    std::atomic<bool> nested_{false};
};

TEST_F(TrxParallelTest, ANestedPassOnItsOwnObjectIsRefusedAndNoJobIsLost)
{
    for (const PassMode& mode : kPassModes) {
        SCOPED_TRACE(mode.name);
        ModeManager lent(mode);
        NestedPass job(8, mode.jobThreads);
        job.splitRange(80);
        EXPECT_THROW(job.run(0, nullptr), std::logic_error);
        for (int i = 0; i < job.jobs(); ++i) {
            EXPECT_EQ(job.runs(i), 1) << "job " << i;
            EXPECT_EQ(job.mode(i), 0) << "job " << i;
        }
        job.run(1, nullptr);
        for (int i = 0; i < job.jobs(); ++i) EXPECT_EQ(job.runs(i), 2) << "job " << i;
    }
}

// A host's pool of fixed threads, all of them busy with passes of their own:
// a pass asked for on one of its threads must not wait for calls queued
// behind them. It runs on that thread; from another thread the same object
// borrows the pool.
TEST_F(TrxParallelTest, APassAskedForOnAThreadOfTheManagerRunsOnThatThread)
{
    constexpr int kThreads = 2;
    trxtest::QueueingThreadManager pool(kThreads);
    pushThreadManager(&pool);
    std::vector<std::unique_ptr<Counting>> objects;
    for (int k = 0; k < kThreads; ++k) {
        objects.push_back(std::make_unique<Counting>(4, TRXUtils::JobThreads::PerPass));
        objects.back()->splitRange(40);
    }
    popThreadManager();

    std::thread::id poolThread[kThreads];
    for (int k = 0; k < kThreads; ++k) {
        pool.submit([&, k] {
            poolThread[k] = std::this_thread::get_id();
            objects[k]->run(0, nullptr);
        });
    }
    pool.waitIdle();
    EXPECT_EQ(pool.ownThreadRuns(), 0);
    EXPECT_EQ(pool.runCalls(), 0);
    for (int k = 0; k < kThreads; ++k) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(objects[k]->runs(i), 1);
            EXPECT_EQ(objects[k]->thread(i), poolThread[k]);
        }
    }

    objects[0]->run(1, nullptr);
    EXPECT_EQ(pool.runCalls(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(objects[0]->runs(i), 2);
}

} // namespace
