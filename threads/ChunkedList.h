// SPDX-License-Identifier: Apache-2.0
/// @file threads/ChunkedList.h
/// @brief An append-only list stored in linked blocks, whose entries never move.
///
/// The thread pool keeps its thread records, its latches and its message
/// records in such lists: an entry's address stays valid until the whole list
/// is released, so other threads may hold it. Entries are never removed singly.
/// The list has no lock of its own; its owner guards it.
#pragma once

#include "core/SequenceBlock.h"

#include <cstdint>

namespace KUtils {

template <class T>
class ChunkedList {
public:
    /// `blockSize` entries are allocated at a time (at least 1).
    explicit ChunkedList(int blockSize) : blockSize_(blockSize > 0 ? blockSize : 1) {}
    ~ChunkedList() { releaseAll(); }
    ChunkedList(const ChunkedList&) = delete;
    ChunkedList& operator=(const ChunkedList&) = delete;

    /// The next free entry, default-constructed; a new block is linked after
    /// the last one when it is full.
    /// @throw std::bad_alloc or ExceptionMsg when a block cannot be allocated.
    T& append()
    {
        if (!current_ || current_->used == current_->capacity) {
            SequenceBlock<T>* block = new SequenceBlock<T>(blockSize_);
            block->prev = current_;
            if (current_) {
                current_->next = block;
            } else {
                first_ = block;
            }
            current_ = block;
        }
        ++count_;
        return current_->entries[current_->used++];
    }

    /// Calls `visit(entry)` for every entry handed out, in order.
    template <class Visit>
    void forEach(Visit visit)
    {
        for (SequenceBlock<T>* block = first_; block; block = block->next) {
            for (int32_t i = 0; i < block->used; ++i) visit(block->entries[i]);
        }
    }

    /// Frees every block (destroying its entries); the list becomes empty.
    void releaseAll()
    {
        SequenceBlock<T>* block = first_;
        while (block) {
            SequenceBlock<T>* next = block->next;
            delete block;
            block = next;
        }
        first_ = current_ = nullptr;
        count_ = 0;
    }

    /// Forgets every block without freeing it. For entries that a thread which
    /// could not be waited out may still touch.
    void abandon()
    {
        first_ = current_ = nullptr;
        count_ = 0;
    }

    int32_t count() const { return count_; }

private:
    SequenceBlock<T>* first_ = nullptr;
    SequenceBlock<T>* current_ = nullptr;  // where the next entry is taken
    int32_t count_ = 0;
    int32_t blockSize_;
};

} // namespace KUtils
