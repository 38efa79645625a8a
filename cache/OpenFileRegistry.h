// SPDX-License-Identifier: Apache-2.0
/// @file cache/OpenFileRegistry.h
/// @brief The module's set of path texts being read, and the whole-file lock
///        the reader holds while it reads.
///
/// The registry keys on the address of a path text, never on its contents:
/// two reads handed the same string (one host string used by two threads)
/// run one after the other, while two reads of one file through two strings
/// do not wait for each other. The registry is guarded by the module's
/// global lock (threads/GlobalLock.h); waits between attempts happen outside
/// it, through `platform::sleepMilliseconds`.
#pragma once

#include "core/SequenceBlock.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace TarvelFrame {

/// A hash set of path-text addresses with its own node pool. Not
/// synchronised: the free functions below take the global lock around it.
class OpenFileRegistry {
public:
    /// Bucket count at start and the least it shrinks to.
    static constexpr int kInitialBuckets = 13;
    /// Nodes per block of the node pool.
    static constexpr int kNodesPerBlock = 1000;

    OpenFileRegistry();
    ~OpenFileRegistry();
    OpenFileRegistry(const OpenFileRegistry&) = delete;
    OpenFileRegistry& operator=(const OpenFileRegistry&) = delete;

    /// True when `key` is registered.
    bool contains(const void* key) const;
    /// Runs the load check with the current count, then adds `key` at the
    /// head of its chain. The caller checks that it is not registered yet.
    /// @throw std::bad_alloc or KUtils::ExceptionMsg when a node block or a
    ///        bucket array cannot be allocated; the set is then unchanged.
    void insert(const void* key);
    /// Removes `key` and runs the load check with the new count.
    /// @return false when `key` was not registered.
    bool remove(const void* key);

    /// Moves every node into a new array of `newBucketCount` empty buckets.
    /// @throw std::bad_alloc when the array cannot be allocated (nothing
    ///        moved).
    void rehash(int newBucketCount);
    /// Returns every node to the pool: 13 empty buckets, no entries.
    void clear();

    int bucketCount() const { return static_cast<int>(buckets_.size()); }
    int entryCount() const { return entryCount_; }

    /// The 32-bit hash of an address: lookup3's hashlittle over the 8 bytes
    /// of the pointer value, initial value 0.
    static uint32_t hashAddress(const void* key);
    /// The bucket counts the table takes, in growing order.
    static const std::vector<int>& bucketCounts();

private:
    struct Node {
        const void* key = nullptr;
        Node* next = nullptr;
    };

    /// Nodes handed out from blocks of `kNodesPerBlock`; returned nodes go to
    /// a free list that is used first. Blocks are kept until destruction.
    class NodePool {
    public:
        NodePool() = default;
        ~NodePool();
        NodePool(const NodePool&) = delete;
        NodePool& operator=(const NodePool&) = delete;
        /// @throw what `KUtils::SequenceBlock` throws when a block fails.
        Node* take();
        void give(Node* node);

    private:
        KUtils::SequenceBlock<Node>* last_ = nullptr;
        Node* free_ = nullptr;
    };

    size_t bucketOf(const void* key, size_t count) const;
    /// Grows above 75 % load, shrinks below 20 % (not below 13 buckets).
    void checkLoad();

    std::vector<Node*> buckets_;
    int32_t entryCount_ = 0;
    NodePool pool_;
};

/// The module's registry (made before the module's entry point runs).
OpenFileRegistry& openFileRegistry();

/// Attempts and the wait between them, for registration and for the lock.
constexpr int kOpenFileAttempts = 30;
constexpr int kOpenFileRetryMs = 200;

/// Registers `path` (its address) and locks `file`, shared or exclusive.
/// A path registered already is retried 30 times, 200 ms apart, without
/// touching the file. When the lock fails the entry is removed again.
/// @return true when both succeeded.
/// @throw what `OpenFileRegistry::insert` throws (the global lock released,
///        nothing registered, the file untouched).
bool registerOpenFile(const char* path, FILE* file, bool exclusive);

/// Locks the whole of `file`, shared or exclusive: up to 30 attempts, each
/// failure followed by a 200 ms wait.
/// @return true as soon as one attempt succeeded; false for a null file.
bool lockOpenFile(FILE* file, bool exclusive);

/// Ends a read: flushes `file` to disk first when `written`, unlocks and
/// closes it and removes `path` from the registry. The file is closed and
/// the entry removed whatever failed on the way.
/// @return true when the unlock, the close and the removal all succeeded.
bool closeOpenFile(bool written, FILE* file, const char* path);

} // namespace TarvelFrame
