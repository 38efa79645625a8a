// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/TrxParallelPerPassTest.cpp
/// @brief Parallel jobs that hold no thread between passes: each pass is one
///        run of the manager, every job runs exactly once whatever threads
///        the run gets, and many live objects share the pool's threads.
#include "threads/TrxParallel.h"

#include "tests/support/DebugCapture.h"
#include "tests/support/TestThreadManager.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/WinThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using trxtest::TestThreadManager;

// Records per job how often it ran, in which mode and on which thread.
class PerPassCounting : public TRXUtils::TrxParallel {
public:
    static constexpr int kJobSlots = 16;

    explicit PerPassCounting(int defaultCount = 3)
        : TrxParallel(nullptr, TRXUtils::JobThreads::PerPass), defaultCount_(defaultCount)
    {
    }

    const char* name() override { return "PerPassCounting"; }
    int defaultThreadCount() override { return defaultCount_; }

    void processJob(TRXUtils::Job* job) override
    {
        Slot& slot = slots_[job->index];
        slot.runs.fetch_add(1);
        slot.mode = job->mode;
        slot.thread = std::this_thread::get_id();
    }

    void holderWork(TRXUtils::Job* job) { slots_[job->index].holderRuns.fetch_add(1); }
    void installHolder()
    {
        delete jobProcHolder;
        jobProcHolder = new TRXUtils::TMTJobProcHolder<PerPassCounting>(this, &PerPassCounting::holderWork);
    }
    void limitPassThreads(int threads) { passThreadLimit = threads; }

    int jobs() const { return jobCount; }
    int handleCount() const { return threadHandles.count; }
    TRXUtils::Job* firstJob() const { return TrxParallel::jobs; }
    int runs(int i) const { return slots_[i].runs.load(); }
    int holderRuns(int i) const { return slots_[i].holderRuns.load(); }
    int mode(int i) const { return slots_[i].mode; }
    std::thread::id thread(int i) const { return slots_[i].thread; }

private:
    struct Slot {
        std::atomic<int> runs{0};
        std::atomic<int> holderRuns{0};
        int mode = -1;
        std::thread::id thread;
    };
    Slot slots_[kJobSlots];
    int defaultCount_;
};

// Keeps the registry empty around every test.
class PerPassJobs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(topThreadManager(), nullptr); }
    void TearDown() override
    {
        while (topThreadManager()) popThreadManager();
    }
};

TEST_F(PerPassJobs, PassesBorrowTheManagersThreadsAndHoldNone)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    trxtest::DebugCapture capture;
    {
        PerPassCounting job;
        job.setupJobs(-1, nullptr, nullptr);
        EXPECT_EQ(job.jobs(), 3);
        EXPECT_EQ(job.handleCount(), 0);
        EXPECT_EQ(manager.runCalls(), 0);  // set-up starts nothing
        EXPECT_EQ(manager.setLowPriorityCalls(), 1);

        job.splitRange(9);
        job.run(5, nullptr);
        EXPECT_EQ(manager.runCalls(), 1);
        EXPECT_EQ(manager.lastRunThreads(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(job.runs(i), 1);
            EXPECT_EQ(job.mode(i), 5);
            EXPECT_NE(job.thread(i), std::this_thread::get_id());
        }

        // The same count keeps the jobs; a release has nothing to hand back.
        TRXUtils::Job* const chain = job.firstJob();
        job.setupJobs(3, nullptr, nullptr);
        job.releaseJobs();
        EXPECT_EQ(job.firstJob(), chain);
        EXPECT_EQ(job.jobs(), 3);

        job.installHolder();
        job.runJobProc(nullptr);
        EXPECT_EQ(manager.runCalls(), 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(job.holderRuns(i), 1);
            EXPECT_EQ(job.runs(i), 1);
        }
        job.run(6, nullptr);  // drops the holder
        for (int i = 0; i < 3; ++i) EXPECT_EQ(job.runs(i), 2);
    }
    // No job ever waited on a thread of its own: no quit handshake to report.
    EXPECT_EQ(manager.runSingleCalls(), 0);
    EXPECT_TRUE(capture.messages().empty());
}

// Each job runs exactly once per pass, on the threads the manager starts or,
// for the jobs none of them took, on the calling thread.
TEST_F(PerPassJobs, EveryJobRunsOnceWhateverThreadsThePassGets)
{
    struct Case {
        const char* name;
        int jobs;
        int limit;            // passThreadLimit
        int managerStarts;    // threads the manager starts of those asked (-1: all)
        int askedThreads;     // what the pass asks the manager for
        bool allOnCaller;     // every job ran on the calling thread
    };
    const Case cases[] = {
        {"one thread per job", 4, 0, -1, 4, false},
        {"fewer threads than jobs", 5, 2, -1, 2, false},
        {"limit above the jobs", 3, 8, -1, 3, false},
        {"one thread started", 4, 0, 1, 4, false},
        {"no thread started", 4, 0, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestThreadManager manager;
        manager.setRunThreadLimit(c.managerStarts);
        pushThreadManager(&manager);
        {
            PerPassCounting job(c.jobs);
            job.limitPassThreads(c.limit);
            job.splitRange(100);
            job.run(1, nullptr);
            EXPECT_EQ(manager.runCalls(), 1);
            EXPECT_EQ(manager.lastRunThreads(), c.askedThreads);
            for (int i = 0; i < c.jobs; ++i) {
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
TEST_F(PerPassJobs, ZeroJobsAskTheManagerForNothing)
{
    TestThreadManager manager;
    pushThreadManager(&manager);
    PerPassCounting job;
    job.setupJobs(0, nullptr, nullptr);
    EXPECT_EQ(job.jobs(), 0);
    job.run(0, nullptr);
    job.runJobProc(nullptr);
    EXPECT_EQ(manager.runCalls(), 0);
}

TEST_F(PerPassJobs, WithoutAManagerTheOneJobRunsInline)
{
    trxtest::DebugCapture capture;
    PerPassCounting job;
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
TEST_F(PerPassJobs, ManyLiveObjectsShareThePoolsThreads)
{
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        std::vector<std::unique_ptr<PerPassCounting>> objects;
        for (int i = 0; i < 50; ++i) {
            objects.push_back(std::make_unique<PerPassCounting>(4));
            objects.back()->splitRange(8);
            objects.back()->run(0, nullptr);
        }
        for (const auto& object : objects) object->run(1, nullptr);
        for (const auto& object : objects) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(object->runs(i), 2);
        }
        // A pass returns once its threads are idle again, so the next pass
        // finds them: the pool never grows beyond one pass's threads.
        EXPECT_EQ(pool.threadCount(), 4);
    }
    popThreadManager();
}

} // namespace
