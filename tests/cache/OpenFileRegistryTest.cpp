// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/OpenFileRegistryTest.cpp
/// @brief The open-file registry: table growth, waiting on a registered path,
///        file locks held by another process, and closing on every path.
#include "cache/OpenFileGuard.h"
#include "cache/OpenFileRegistry.h"
#include "core/Alloc.h"
#include "core/ExceptionMsg.h"
#include "platform/FileLock.h"
#include "platform/Sleep.h"
#include "tests/support/RegistryFill.h"
#include "threads/GlobalLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TarvelFrame::OpenFileRegistry;

namespace {

// --- Injected sleep: counts the waits and may act on the n-th one. ----------

int gSleeps = 0;
// gSleptMs sums the milliseconds each wait asked for. gActAtSleep is compared with the running
// count, which is 1 on the first wait, so -1 means no wait ever runs gAction.
int gSleptMs = 0;
int gActAtSleep = -1;
void (*gAction)() = nullptr;

// Stands in for the real sleep once SetUp installs it, so retry loops finish at once and the tests
// can check how many waits happened. The action runs inside the n-th wait, so the retry that comes
// after it sees its effect.
void countingSleep(int ms)
{
    ++gSleeps;
    gSleptMs += ms;
    if (gSleeps == gActAtSleep && gAction) gAction();
}

// Each test gets a fresh temporary file holding ten bytes, with the wait counters zeroed. TearDown
// clears the injected sleep function and deletes the file.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSleeps = 0;
        gSleptMs = 0;
        gActAtSleep = -1;
        gAction = nullptr;
        platform::setSleepFunction(&countingSleep);
        char name[] = "/tmp/trx_openfile_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
        path_ = name;
    }
    void TearDown() override
    {
        platform::setSleepFunction(nullptr);
        unlink(path_.c_str());
    }
    // Each call opens a new read-only stream on the test file. The tests close it through
    // closeOpenFile, a guard, or fclose.
    FILE* open() const { return std::fopen(path_.c_str(), "rb"); }

    std::string path_;
};

/// True while `fd` names an open descriptor.
bool fdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

} // namespace

// --- Table ---------------------------------------------------------------------

TEST(OpenFileRegistryTable, GrowsAtEleventhPathAndShrinksBackAtFive)
{
    OpenFileRegistry reg;
    // The keys are the addresses of eleven distinct chars. Only their addresses matter to the
    // table, not the zero values.
    char texts[11] = {};
    for (int i = 0; i < 10; ++i) reg.insert(&texts[i]);
    EXPECT_EQ(reg.bucketCount(), 13);
    reg.insert(&texts[10]);  // load before it: 10 x 100 / 13 = 76
    EXPECT_EQ(reg.bucketCount(), 29);
    EXPECT_EQ(reg.entryCount(), 11);
    for (const char& t : texts) EXPECT_TRUE(reg.contains(&t));

    // Removing texts[10] down to texts[6] leaves 10 down to 6 entries. At 6 the load is 6 x 100 /
    // 29 = 20, and the table is expected to keep its 29 buckets.
    for (int i = 10; i >= 6; --i) {
        ASSERT_TRUE(reg.remove(&texts[i]));
        EXPECT_EQ(reg.bucketCount(), 29) << "with " << i << " left";
    }
    ASSERT_TRUE(reg.remove(&texts[5]));  // 5 x 100 / 29 = 17
    EXPECT_EQ(reg.bucketCount(), 13);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(reg.contains(&texts[i]));
    for (int i = 5; i < 11; ++i) EXPECT_FALSE(reg.contains(&texts[i]));
}

TEST(OpenFileRegistryTable, ManyPathsSurviveGrowthShrinkAndClear)
{
    OpenFileRegistry reg;
    std::vector<char> texts(5000);
    for (char& t : texts) reg.insert(&t);
    EXPECT_EQ(reg.bucketCount(), 8419);  // 4201 would hold more than 75 %
    for (const char& t : texts) ASSERT_TRUE(reg.contains(&t));
    EXPECT_FALSE(reg.remove(texts.data() - 1));
    // Every even index goes, which leaves the 2500 odd-indexed addresses.
    for (size_t i = 0; i < texts.size(); i += 2) ASSERT_TRUE(reg.remove(&texts[i]));
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(reg.contains(&texts[i]), i % 2 == 1);
    // Forces 2500 entries into 257 buckets whatever the load. Every remaining address must still
    // be found afterwards.
    reg.rehash(257);
    for (size_t i = 1; i < texts.size(); i += 2) ASSERT_TRUE(reg.contains(&texts[i]));
    // clear empties the table and brings it back to 13 buckets, the count the first test shrank
    // back to.
    reg.clear();
    EXPECT_EQ(reg.bucketCount(), 13);
    EXPECT_EQ(reg.entryCount(), 0);
    EXPECT_FALSE(reg.contains(&texts[1]));
}

TEST(OpenFileRegistryTable, FailedNodeBlockLeavesTableUnchanged)
{
    OpenFileRegistry reg;
    char text = 0;
    {
        // While this scope is active, the node allocation that insert makes is refused at the
        // no-throw site. insert turns that refusal into an ExceptionMsg.
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
        EXPECT_THROW(reg.insert(&text), KUtils::ExceptionMsg);
    }
    EXPECT_EQ(reg.entryCount(), 0);
    EXPECT_FALSE(reg.contains(&text));
    reg.insert(&text);
    EXPECT_TRUE(reg.contains(&text));
}

// --- Register, lock, close ------------------------------------------------------

TEST_F(RegistryTest, SameAddressWaitsOutItsAttempts)
{
    // Both streams share one key, the address of path_'s text. That is why the second registration
    // below has to wait for the first.
    FILE* first = open();
    FILE* second = open();
    const char* key = path_.c_str();
    ASSERT_TRUE(TarvelFrame::registerOpenFile(key, first, false));

    // The second registration retries and gives up: 30 waits adding up to 6000 ms, so 200 ms per
    // wait.
    EXPECT_FALSE(TarvelFrame::registerOpenFile(key, second, false));
    EXPECT_EQ(gSleeps, 30);
    EXPECT_EQ(gSleptMs, 6000);
    // The second stream was not locked: closing the first frees the key at once.
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, first, key));
    // The counter is reset so that the zero below shows the key was free straight away.
    gSleeps = 0;
    EXPECT_TRUE(TarvelFrame::registerOpenFile(key, second, false));
    EXPECT_EQ(gSleeps, 0);
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, second, key));
}

TEST_F(RegistryTest, SameTextAtTwoAddressesRegistersIndependently)
{
    // copy holds the same text at another address. The registry tells keys apart by address, so
    // neither registration waits.
    const std::string copy = path_;
    FILE* a = open();
    FILE* b = open();
    ASSERT_TRUE(TarvelFrame::registerOpenFile(path_.c_str(), a, false));
    EXPECT_TRUE(TarvelFrame::registerOpenFile(copy.c_str(), b, false));  // both shared
    EXPECT_EQ(gSleeps, 0);
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, a, path_.c_str()));
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, b, copy.c_str()));
}

namespace {

/// A child process that holds an exclusive lock on a file until told to go.
struct LockingChild {
    pid_t pid = -1;
    int toChild = -1;

    // The up pipe reports the child's lock result as 'L' or 'F'. The child then blocks reading the
    // down pipe until release writes to it or the pipe closes. start returns true only when the
    // fork succeeded and the child got the lock.
    bool start(const std::string& path)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return false;
        pid = fork();
        if (pid == 0) {
            FILE* f = std::fopen(path.c_str(), "r+b");  // a write lock needs write access
            char c = platform::tryLockWholeFile(f, true) ? 'L' : 'F';
            if (write(up[1], &c, 1) != 1) _exit(2);
            (void)!read(down[0], &c, 1);  // wait until told (or the pipe closes)
            _exit(0);  // the lock goes with the process
        }
        // The parent keeps only the write end of down and the read end of up.
        close(down[0]);
        close(up[1]);
        toChild = down[1];
        char c = 0;
        const bool locked = read(up[0], &c, 1) == 1 && c == 'L';
        close(up[0]);
        return pid > 0 && locked;
    }
    // Once waitpid returns, the child has exited, so its lock is gone. Setting pid to -1 turns
    // later calls, the destructor's included, into no-ops.
    void release()
    {
        if (pid <= 0) return;
        char c = 'q';
        (void)!write(toChild, &c, 1);
        close(toChild);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~LockingChild() { release(); }
};

// releaseChild has to be a plain function pointer for gAction, so it reaches the test's child
// through this global.
LockingChild* gChild = nullptr;
void releaseChild() { gChild->release(); }

} // namespace

TEST_F(RegistryTest, LockHeldByAnotherProcessBlocksUntilReleased)
{
    LockingChild child;
    ASSERT_TRUE(child.start(path_));
    gChild = &child;
    // The third wait releases the child, so the lock attempt after it succeeds and gSleeps stays
    // at 3.
    gActAtSleep = 3;
    gAction = &releaseChild;

    FILE* f = open();
    EXPECT_TRUE(TarvelFrame::registerOpenFile(path_.c_str(), f, false));
    EXPECT_EQ(gSleeps, 3);  // three failed lock attempts, then the child let go
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, f, path_.c_str()));
}

TEST_F(RegistryTest, LockNeverGrantedFailsAndUnregisters)
{
    LockingChild child;
    ASSERT_TRUE(child.start(path_));
    FILE* f = open();
    EXPECT_FALSE(TarvelFrame::registerOpenFile(path_.c_str(), f, false));
    EXPECT_EQ(gSleeps, 30);
    child.release();

    gSleeps = 0;
    EXPECT_TRUE(TarvelFrame::registerOpenFile(path_.c_str(), f, false));
    EXPECT_EQ(gSleeps, 0);  // the failed attempt left no entry behind
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, f, path_.c_str()));
}

TEST_F(RegistryTest, CloseOfUnregisteredPathStillCloses)
{
    // The stream is opened r+b because an exclusive lock needs write access. lockOpenFile locks
    // the file without registering it, so closeOpenFile returns false yet still closes the
    // descriptor.
    FILE* f = std::fopen(path_.c_str(), "r+b");
    ASSERT_TRUE(TarvelFrame::lockOpenFile(f, true));
    const int fd = fileno(f);
    EXPECT_FALSE(TarvelFrame::closeOpenFile(true, f, path_.c_str()));
    EXPECT_FALSE(fdIsOpen(fd));
}

namespace {

bool gCookieClosed = false;
int cookieClose(void*)
{
    gCookieClosed = true;
    return 0;
}

} // namespace

TEST_F(RegistryTest, CloseAfterFailedUnlockStillClosesAndUnregisters)
{
    // A stream without a descriptor: unlocking it fails.
    cookie_io_functions_t io{};
    io.close = &cookieClose;
    gCookieClosed = false;
    // A cookie stream has no descriptor, so unlocking it fails. cookieClose records that fclose
    // still reached the stream.
    FILE* f = fopencookie(nullptr, "r", io);
    ASSERT_NE(f, nullptr);
    const char* key = path_.c_str();
    {
        // The key goes into the registry directly, under the global lock, so closeOpenFile finds
        // it registered with no file lock behind it.
        KUtils::CriticalSection& lock = KUtils::globalLock();
        lock.enter();
        TarvelFrame::openFileRegistry().insert(key);
        lock.leave();
    }
    EXPECT_FALSE(TarvelFrame::closeOpenFile(false, f, key));
    EXPECT_TRUE(gCookieClosed);
    EXPECT_FALSE(TarvelFrame::openFileRegistry().contains(key));
}

TEST_F(RegistryTest, GuardClosesOnEveryPath)
{
    const char* key = path_.c_str();
    int fd = -1;
    {
        // The guard is left without close, so its destructor must both close the descriptor and
        // remove the key.
        TarvelFrame::OpenFileGuard guard(open(), key);
        fd = fileno(guard.file());
        ASSERT_TRUE(guard.acquire(false));
        EXPECT_TRUE(TarvelFrame::openFileRegistry().contains(key));
    }  // left without an explicit close, as an exception would leave it
    EXPECT_FALSE(fdIsOpen(fd));
    EXPECT_FALSE(TarvelFrame::openFileRegistry().contains(key));

    TarvelFrame::OpenFileGuard guard(open(), key);
    ASSERT_TRUE(guard.acquire(false));
    // After close the guard holds no stream. A second close returns true and does nothing.
    EXPECT_TRUE(guard.close(false));
    EXPECT_EQ(guard.file(), nullptr);
    EXPECT_TRUE(guard.close(false));  // once only
}

TEST_F(RegistryTest, NodePoolFailureLeavesNoEntryAndNoOpenFile)
{
    const trxtest::RegistryFill fill;
    ASSERT_TRUE(fill.filled());
    KUtils::CriticalSection& lock = KUtils::globalLock();

    const char* key = path_.c_str();
    int fd = -1;
    {
        // Refusing the allocation makes acquire throw. The guard's destructor must still close the
        // stream, and the global lock must have been released on the way out.
        KUtils::ScopedAllocFailures fail(1, KUtils::kAllocSiteNoThrow);
        TarvelFrame::OpenFileGuard guard(open(), key);
        fd = fileno(guard.file());
        EXPECT_THROW(guard.acquire(false), KUtils::ExceptionMsg);
    }
    EXPECT_FALSE(fdIsOpen(fd));
    // The global lock was let go: another thread can take it.
    bool entered = false;
    // The lock is probed from a separate thread with tryEnter, so a hold left behind by this
    // thread would show up as a failure.
    std::thread([&] {
        entered = lock.tryEnter();
        if (entered) lock.leave();
    }).join();
    EXPECT_TRUE(entered);

    // The registry is read under the global lock.
    lock.enter();
    EXPECT_FALSE(TarvelFrame::openFileRegistry().contains(key));
    lock.leave();
}

namespace {

std::atomic<int> gShortSleeps{0};
// Sleeps for real, 10 ms, so a waiting thread's retries take up real time. The counter is atomic
// because several threads bump it.
void shortSleep(int)
{
    ++gShortSleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // 30 tries: 0.3 s
}

} // namespace

TEST_F(RegistryTest, ThreadsShareOneAddressInTurn)
{
    platform::setSleepFunction(&shortSleep);
    gShortSleeps = 0;
    const char* key = path_.c_str();
    FILE* first = open();
    ASSERT_TRUE(TarvelFrame::registerOpenFile(key, first, false));

    bool secondResult = false;
    std::thread second([&] {
        FILE* f = open();
        secondResult = TarvelFrame::registerOpenFile(key, f, false);
        // A failed registration leaves the stream open, as the reuse of f in
        // LockNeverGrantedFailsAndUnregisters shows, so the thread closes it itself.
        if (secondResult) TarvelFrame::closeOpenFile(false, f, key);
        else std::fclose(f);
    });
    while (gShortSleeps.load() < 2) std::this_thread::yield();  // the second one waits
    EXPECT_TRUE(TarvelFrame::closeOpenFile(false, first, key));
    second.join();
    EXPECT_TRUE(secondResult);
}

TEST_F(RegistryTest, ThreadsWithTheirOwnPathsDoNotWait)
{
    platform::setSleepFunction(&shortSleep);
    gShortSleeps = 0;
    constexpr int kThreads = 8;
    // Eight copies of the path, each at its own address, so no two threads share a key. All 400
    // register-and-close rounds must succeed with no waits at all.
    std::vector<std::string> keys(kThreads, path_);  // same text, own addresses
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                FILE* f = open();
                if (!TarvelFrame::registerOpenFile(keys[t].c_str(), f, false) ||
                    !TarvelFrame::closeOpenFile(false, f, keys[t].c_str()))
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(gShortSleeps.load(), 0);
}
