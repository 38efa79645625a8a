// SPDX-License-Identifier: Apache-2.0
/// @file cache/OpenFileRegistry.cpp
/// @brief The open-file registry, its hash and load rules, and the
///        register/lock/close sequence of a read.
#include "cache/OpenFileRegistry.h"

#include "core/Lookup3Hash.h"

#include "platform/FileLock.h"
#include "platform/Sleep.h"
#include "threads/GlobalLock.h"
#include "threads/ScopedEnter.h"

#include <cstring>
#include <new>

namespace TarvelFrame {

namespace {

// Primes, each roughly twice the one before.
const std::vector<int> kBucketCounts = {
    13,        29,        59,        127,       257,        521,        1049,
    2099,      4201,      8419,      16843,     33703,      67409,      134837,
    269683,    539389,    1078787,   2157587,   4315183,    8630387,    17260781,
    34521589,  69043189,  138086407, 276172823, 552345671,  1104691373};

constexpr int64_t kGrowAbovePercent = 75;
constexpr int64_t kShrinkBelowPercent = 20;

} // namespace

// --- Node pool ----------------------------------------------------------------

OpenFileRegistry::NodePool::~NodePool()
{
    while (last_) {
        KUtils::SequenceBlock<Node>* prev = last_->prev;
        delete last_;
        last_ = prev;
    }
}

OpenFileRegistry::Node* OpenFileRegistry::NodePool::take()
{
    if (free_) {
        Node* node = free_;
        free_ = node->next;
        node->next = nullptr;
        return node;
    }
    if (!last_ || last_->used >= last_->capacity) {
        auto* block = new KUtils::SequenceBlock<Node>(kNodesPerBlock);
        block->prev = last_;
        if (last_) last_->next = block;
        last_ = block;
    }
    return &last_->entries[last_->used++];
}

void OpenFileRegistry::NodePool::give(Node* node)
{
    node->key = nullptr;
    node->next = free_;
    free_ = node;
}

// --- Registry -----------------------------------------------------------------

OpenFileRegistry::OpenFileRegistry() { clear(); }

// The nodes live in the pool's blocks, which the pool frees with the bucket
// array; nothing needs returning first (and nothing may allocate here).
OpenFileRegistry::~OpenFileRegistry() = default;

const std::vector<int>& OpenFileRegistry::bucketCounts() { return kBucketCounts; }

uint32_t OpenFileRegistry::hashAddress(const void* key)
{
    // The address's 8 bytes as they lie in memory, initial value 0.
    static_assert(sizeof(key) == 8, "addresses are 8 bytes");
    return KUtils::lookup3Hash(&key, sizeof(key));
}

size_t OpenFileRegistry::bucketOf(const void* key, size_t count) const
{
    return hashAddress(key) % count;
}

bool OpenFileRegistry::contains(const void* key) const
{
    for (const Node* n = buckets_[bucketOf(key, buckets_.size())]; n; n = n->next) {
        if (n->key == key) return true;
    }
    return false;
}

void OpenFileRegistry::checkLoad()
{
    // 64-bit arithmetic: entryCount x 100 would overflow 32 bits long before
    // the largest table fills.
    const int64_t load = static_cast<int64_t>(entryCount_) * 100 / bucketCount();
    const auto& counts = kBucketCounts;
    size_t at = 0;
    while (at < counts.size() && counts[at] != bucketCount()) ++at;
    if (load > kGrowAbovePercent && at + 1 < counts.size()) {
        rehash(counts[at + 1]);
    } else if (load < kShrinkBelowPercent && at > 0 && at < counts.size()) {
        rehash(counts[at - 1]);
    }
}

void OpenFileRegistry::insert(const void* key)
{
    checkLoad();
    Node* node = pool_.take();
    node->key = key;
    Node*& head = buckets_[bucketOf(key, buckets_.size())];
    node->next = head;
    head = node;
    ++entryCount_;
}

bool OpenFileRegistry::remove(const void* key)
{
    for (Node** link = &buckets_[bucketOf(key, buckets_.size())]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->key != key) continue;
        *link = node->next;
        pool_.give(node);
        --entryCount_;
        // A failed shrink only leaves the table larger than it needs.
        try {
            checkLoad();
        } catch (const std::bad_alloc&) {
        }
        return true;
    }
    return false;
}

void OpenFileRegistry::rehash(int newBucketCount)
{
    if (newBucketCount < 1) return;
    std::vector<Node*> fresh(static_cast<size_t>(newBucketCount), nullptr);
    for (Node* head : buckets_) {
        while (head) {
            Node* next = head->next;
            Node*& slot = fresh[bucketOf(head->key, fresh.size())];
            head->next = slot;
            slot = head;
            head = next;
        }
    }
    buckets_.swap(fresh);
}

void OpenFileRegistry::clear()
{
    for (Node*& head : buckets_) {
        while (head) {
            Node* next = head->next;
            pool_.give(head);
            head = next;
        }
    }
    buckets_.assign(kInitialBuckets, nullptr);
    entryCount_ = 0;
}

// The module's registry lives in the library state (cache/LibraryState.cpp),
// which fixes its place in the order of construction and teardown.

// --- The read's sequence ------------------------------------------------------

bool registerOpenFile(const char* path, FILE* file, bool exclusive)
{
    bool registered = false;
    for (int attempt = 0; attempt < kOpenFileAttempts && !registered; ++attempt) {
        {
            KUtils::ScopedEnter<KUtils::CriticalSection> guard(KUtils::globalLock());
            if (!openFileRegistry().contains(path)) {
                openFileRegistry().insert(path);
                registered = true;
            }
        }
        if (!registered) platform::sleepMilliseconds(kOpenFileRetryMs);
    }
    if (!registered) return false;

    if (lockOpenFile(file, exclusive)) return true;
    KUtils::ScopedEnter<KUtils::CriticalSection> guard(KUtils::globalLock());
    openFileRegistry().remove(path);
    return false;
}

bool lockOpenFile(FILE* file, bool exclusive)
{
    if (!file) return false;
    for (int attempt = 0; attempt < kOpenFileAttempts; ++attempt) {
        if (platform::tryLockWholeFile(file, exclusive)) return true;
        platform::sleepMilliseconds(kOpenFileRetryMs);
    }
    return false;
}

bool closeOpenFile(bool written, FILE* file, const char* path)
{
    if (written && file && std::fflush(file) == 0) platform::flushFileToDisk(file);
    const bool unlocked = platform::unlockWholeFile(file);
    // Closed and unregistered whatever the unlock said: closing drops the
    // lock anyway, and an entry left behind would block the path for good.
    const bool closed = file && std::fclose(file) == 0;
    bool removed;
    {
        KUtils::ScopedEnter<KUtils::CriticalSection> guard(KUtils::globalLock());
        removed = openFileRegistry().remove(path);
    }
    return unlocked && closed && removed;
}

} // namespace TarvelFrame
