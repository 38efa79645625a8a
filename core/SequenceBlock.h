// SPDX-License-Identifier: Apache-2.0
/// @file core/SequenceBlock.h
/// @brief One block of a chunked list (named without the leading
///        underscore its message keeps: such names are reserved in C++).
///
/// The lists themselves live with their users (thread pool, open-file
/// registry), which link blocks through `next`/`prev` and hand out entries in
/// order, counting them in `used`.
#pragma once

#include "core/Alloc.h"
#include "core/ExceptionMsg.h"

#include <cstdint>

namespace KUtils {

template <class T>
struct SequenceBlock {
    SequenceBlock* next;  ///< the following block, null for the last
    SequenceBlock* prev;  ///< the preceding block, null for the first
    int32_t used;         ///< entries already handed out
    int32_t capacity;     ///< entries the block holds
    T* entries;           ///< storage of `capacity` entries (each constructed)

    /// Allocates the entries with the throwing array allocation (a failure
    /// raises std::bad_alloc); where the allocation yields no storage (the
    /// simulated failure of the test hook), throws
    /// ExceptionMsg("[_SequenceBlock] Could not allocate memory").
    explicit SequenceBlock(int capacity_)
        : next(nullptr), prev(nullptr), used(0), capacity(capacity_), entries(nullptr)
    {
        const size_t n = capacity_ > 0 ? static_cast<size_t>(capacity_) : 0;
        if (!allocFailureInjected(kAllocSiteNoThrow, n * sizeof(T))) entries = new T[n];
        if (!entries) throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
    }

    ~SequenceBlock() { delete[] entries; }

    SequenceBlock(const SequenceBlock&) = delete;
    SequenceBlock& operator=(const SequenceBlock&) = delete;
};

} // namespace KUtils
