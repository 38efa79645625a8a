// SPDX-License-Identifier: Apache-2.0
/// @file core/BlockArray.h
/// @brief A growable array that grows by fixed blocks, by doubling, or exactly.
///
/// The storage is one `new T[capacity]`: every element of it is constructed
/// when the storage is made and destroyed when it is freed. Elements between
/// `count` and `capacity` stay as they are, so lowering the count releases
/// nothing (a `CharString` element past the count keeps its buffer until it is
/// overwritten or the storage is freed). Old elements travel to new storage by
/// assignment, which shares reference-counted strings and copies plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace KUtils {

template <class T>
struct BlockArray {
    int32_t count = 0;      ///< elements in use
    int32_t blockSize = 0;  ///< growth step; 0 or negative selects doubling
    int32_t capacity = 0;   ///< elements in the storage
    T* data = nullptr;      ///< the storage; null while capacity is 0

    /// An empty array growing by `blockSize` elements (doubling when <= 0).
    explicit BlockArray(int32_t blockSize_ = 0) : blockSize(blockSize_) {}

    ~BlockArray()
    {
        capacity = 0;
        count = 0;
        delete[] data;
        data = nullptr;
    }

    // The array owns its storage; copying it would free the storage twice.
    BlockArray(const BlockArray&) = delete;
    BlockArray& operator=(const BlockArray&) = delete;

    /// Sets the count to n, growing the storage when it holds fewer than n
    /// elements: to exactly n when `exact` is set, otherwise to the next
    /// multiple of blockSize above n (a multiple gets one further block), or,
    /// with blockSize <= 0, by doubling the capacity until it reaches n.
    /// @throw std::bad_alloc when the storage cannot be allocated or the new
    ///        capacity does not fit in 32 bits.
    void setCount(int32_t n, bool exact)
    {
        if (capacity >= n) {
            count = n;
            return;
        }
        const int64_t wanted = newCapacity(n, exact);
        if (wanted > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
        T* fresh = new T[static_cast<std::size_t>(wanted)];
        for (int32_t i = 0; i < count; ++i) fresh[i] = data[i];
        delete[] data;
        data = fresh;
        capacity = static_cast<int32_t>(wanted);
        count = n;
    }

    /// Appends a copy of value (setCount with count + 1, then assignment to
    /// the last element). value may be an element of this array.
    void append(const T& value)
    {
        T copy(value);  // value may live in the storage that setCount replaces
        setCount(count + 1, false);
        data[count - 1] = copy;
    }

    /// Makes room for k further elements with exact growth; count is unchanged.
    void reserveMore(int32_t k)
    {
        const int32_t kept = count;
        setCount(count + k, true);
        count = kept;
    }

    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }

private:
    int64_t newCapacity(int32_t n, bool exact) const
    {
        if (exact) return n;
        if (blockSize > 0) return int64_t{n} + blockSize - n % blockSize;
        if (capacity > 0) {
            int64_t grown = capacity;
            while (grown < n) grown *= 2;
            return grown;
        }
        return n;
    }
};

} // namespace KUtils
