// SPDX-License-Identifier: Apache-2.0
/// @file core/TrxArray.h
/// @brief The growable array `TRXUtils::TrxArray`.
///
/// Layout contract (shared with import plug-ins): after the vtable pointer the
/// fields are `data`, `count`, `capacity`, `step`, in this order. Storage comes
/// from `KUtils::newNoThrow` and is released with `KUtils::releaseNoThrow`; the
/// elements are relocated bitwise.
///
/// Element rules, chosen from the type:
/// - a type that is trivially default-constructible is left unset when it is
///   made without a fill value; any other type is default-constructed;
/// - with a fill value a new element is copy-constructed from it;
/// - a dropped element is destroyed (nothing for trivially destructible types).
///
/// Failures never throw and never lose elements: a storage request that fails
/// leaves the array as it was (elements, count, capacity, data) and returns
/// false. Element copies may throw where the element's own copy does; the
/// array then keeps the elements it had.
#pragma once

#include "core/Alloc.h"
#include "core/Log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace TRXUtils {

template <class T, class SizeT>
class TrxArrayBase {
    static_assert(std::is_integral<SizeT>::value && std::is_signed<SizeT>::value,
                  "TrxArray sizes are signed integers");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "TrxArray storage is aligned for the default new alignment only");

public:
    T* data;         ///< element storage, null exactly when capacity is 0
    SizeT count;     ///< elements in use (constructed)
    SizeT capacity;  ///< elements the storage holds
    SizeT step;      ///< growth divisor; always 4

    TrxArrayBase() : data(nullptr), count(0), capacity(0), step(4) {}
    TrxArrayBase(const TrxArrayBase&) = delete;
    TrxArrayBase& operator=(const TrxArrayBase&) = delete;

    /// Destroys the elements and releases the storage.
    virtual ~TrxArrayBase() { FreeMemory(); }

    /// Nonzero when *a must come after *b. 0 for every pair here; derived
    /// classes override it to give the array an order for Sort.
    virtual int Compare(const T* /*a*/, const T* /*b*/) { return 0; }

    /// Sets the number of elements.
    /// - newsz < 0: logs "[ERROR] TrxArray SetSize() with a negative newsz!\n",
    ///   changes nothing, false;
    /// - shrinking destroys the dropped elements and keeps the storage;
    /// - growing beyond the capacity asks for newsz + extra elements, extra 0
    ///   when `exact`, else max(8, newsz / step); the old elements are moved as
    ///   one block of bytes. When the storage cannot be had the array stays as
    ///   it was and the result is false.
    /// - new elements are copies of *fill when given (fill may point into the
    ///   array itself), else made as the element rules say.
    bool SetSize(SizeT newsz, const T* fill = nullptr, bool exact = false)
    {
        if (newsz < 0) {
            KUtils::logPrintf("[ERROR] TrxArray SetSize() with a negative newsz!\n");
            return false;
        }
        if (newsz == count) return true;
        if (newsz < count) {
            destroyRange(newsz, count);
            count = newsz;
            return true;
        }

        T* old = nullptr;  // storage to release once the new elements exist
        if (newsz > capacity) {
            const SizeT cap = grownCapacity(newsz, exact);
            T* fresh = allocate(cap);
            if (!fresh) return false;
            if (count > 0) {
                std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data),
                            static_cast<size_t>(count) * sizeof(T));
            }
            old = data;
            data = fresh;
            capacity = cap;
        }

        // The old storage stays readable until here, so a fill value inside it
        // is still valid.
        SizeT made = count;
        // Plain elements without a fill value are left unset: no loop at all
        // (instrumented builds do not remove an empty one).
        if (!fill && kLeftUnset) made = newsz;
        try {
            for (; made < newsz; ++made) construct(data + made, fill);
        } catch (...) {
            destroyRange(count, made);
            KUtils::releaseNoThrow(old);
            throw;
        }
        KUtils::releaseNoThrow(old);
        count = newsz;
        return true;
    }

    /// Destroys every element and releases the storage.
    void FreeMemory()
    {
        SetSize(0, nullptr, true);
        KUtils::releaseNoThrow(data);
        data = nullptr;
        capacity = 0;
    }

    /// Convenience access, unchecked.
    T& operator[](SizeT i) { return data[i]; }
    const T& operator[](SizeT i) const { return data[i]; }

    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    SizeT size() const { return count; }
    bool empty() const { return count == 0; }

protected:
    static constexpr bool kLeftUnset = std::is_trivially_default_constructible<T>::value;

    static void construct(T* p, const T* fill)
    {
        if (fill) {
            ::new (static_cast<void*>(p)) T(*fill);
        } else if constexpr (!kLeftUnset) {
            ::new (static_cast<void*>(p)) T();
        }  // plain elements are left unset
    }

    void destroyRange(SizeT from, SizeT to)
    {
        if constexpr (!std::is_trivially_destructible<T>::value) {
            for (SizeT i = from; i < to; ++i) std::destroy_at(data + i);
        }
    }

    // newsz + extra, clamped to the size type's range.
    SizeT grownCapacity(SizeT newsz, bool exact) const
    {
        SizeT extra = 0;
        if (!exact) {
            const SizeT quarter = step > 0 ? newsz / step : 0;
            extra = quarter > 8 ? quarter : 8;
        }
        const SizeT room = std::numeric_limits<SizeT>::max() - newsz;
        return extra > room ? std::numeric_limits<SizeT>::max() : newsz + extra;
    }

    // Storage for n elements; null when it cannot be had or the byte size
    // does not fit.
    static T* allocate(SizeT n)
    {
        using U = typename std::make_unsigned<SizeT>::type;
        if (static_cast<U>(n) > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
        return static_cast<T*>(KUtils::newNoThrow(static_cast<size_t>(n) * sizeof(T)));
    }
};

template <class T, class SizeT = int>
class TrxArray : public TrxArrayBase<T, SizeT> {
    using Base = TrxArrayBase<T, SizeT>;

public:
    using Base::capacity;
    using Base::count;
    using Base::data;
    using Base::SetSize;

    TrxArray() = default;

    /// Deep copy. When storage cannot be had the copy is empty.
    TrxArray(const TrxArray& other) : Base() { *this = other; }

    ~TrxArray() override = default;

    /// Element-wise copy of other (copy assignment of each element). False,
    /// with this array unchanged, when the storage cannot be had.
    bool operator=(const TrxArray& other)
    {
        if (this == &other) return true;
        if (!SetSize(other.count, nullptr, true)) return false;
        for (SizeT i = 0; i < other.count; ++i) data[i] = other.data[i];
        return true;
    }

    /// Appends a copy of x (x may be an element of this array). False, with
    /// the array unchanged and x not stored, when the array cannot grow.
    bool Append(const T& x)
    {
        if (count == std::numeric_limits<SizeT>::max()) return false;
        return SetSize(count + 1, &x, false);
    }

    /// Byte arrays: appends n bytes from src (src may point into this array),
    /// with the growth margin of a non-exact SetSize; one block copy when
    /// `bitwise`, byte by byte otherwise. A null src or n 0: true, no change.
    /// A negative n: the SetSize message and false. False, with the array
    /// unchanged, when the storage cannot grow.
    template <class U = T,
              typename std::enable_if<sizeof(U) == 1 && std::is_trivially_copyable<U>::value,
                                      int>::type = 0>
    bool Append(const char* src, int64_t n, bool bitwise)
    {
        if (!src) return true;
        if (n < 0) {
            KUtils::logPrintf("[ERROR] TrxArray SetSize() with a negative newsz!\n");
            return false;
        }
        if (n == 0) return true;
        if (n > static_cast<int64_t>(std::numeric_limits<SizeT>::max() - count)) return false;

        // A source inside this array's storage moves with it.
        const char* base = reinterpret_cast<const char*>(data);
        const bool inside = data && src >= base && src < base + capacity;
        const ptrdiff_t offset = inside ? src - base : 0;

        const SizeT old = count;
        if (!SetSize(static_cast<SizeT>(count + n), nullptr, false)) return false;
        if (inside) src = reinterpret_cast<const char*>(data) + offset;
        char* dst = reinterpret_cast<char*>(data + old);
        if (bitwise) {
            std::memmove(dst, src, static_cast<size_t>(n));
        } else {
            for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
        }
        return true;
    }

    /// Removes the n elements from index on. With `keepOrder` the elements
    /// behind them move down in order; otherwise the last elements fill the
    /// hole (only those behind the hole: every surviving element stays).
    /// The storage stays either way (`resize` makes no difference to it).
    /// Out-of-range requests (index < 0, n < 0, index + n > count) do nothing.
    void Remove(int index, int n, bool keepOrder, bool resize)
    {
        (void)resize;
        if (index < 0 || n <= 0 || static_cast<int64_t>(index) + n > static_cast<int64_t>(count)) {
            return;
        }
        const SizeT idx = index;
        const SizeT gap = n;
        this->destroyRange(idx, idx + gap);
        const SizeT behind = count - (idx + gap);  // survivors behind the hole
        if (keepOrder) {
            relocate(idx, idx + gap, behind);
        } else {
            const SizeT moved = behind < gap ? behind : gap;
            relocate(idx, count - moved, moved);
        }
        count -= gap;
    }

    /// Stable sort of the n elements from start by Compare (n 0: every
    /// element from start on). Runs below 7 use an insertion sort; longer runs
    /// a merge sort through scratch (n elements; requested from newNoThrow
    /// when not given) or, when no scratch can be had, an in-place merge.
    void Sort(int start, int n, T* scratch = nullptr)
    {
        static_assert(std::is_trivially_copyable<T>::value, "Sort moves elements bitwise");
        if (start < 0 || static_cast<int64_t>(start) > static_cast<int64_t>(count)) return;
        const int64_t avail = static_cast<int64_t>(count) - start;
        int64_t len = n == 0 ? avail : n;
        if (len < 0) return;
        if (len > avail) len = avail;
        if (len < 2) return;
        T* run = data + start;
        if (len < 7) {
            insertionSort(run, len);
            return;
        }
        T* own = nullptr;
        if (!scratch) {
            own = static_cast<T*>(KUtils::newNoThrow(static_cast<size_t>(len) * sizeof(T)));
            scratch = own;
        }
        mergeSort(run, len, scratch);
        KUtils::releaseNoThrow(own);
    }

    /// Removes and returns the last element; a value-initialised T (null for
    /// pointers) when the array is empty.
    T Pop()
    {
        if (count == 0) return T();
        T last = std::move(data[count - 1]);
        SetSize(count - 1, nullptr, true);
        return last;
    }

private:
    // Moves k elements bitwise from position `from` to position `to`.
    void relocate(SizeT to, SizeT from, SizeT k)
    {
        if (k > 0 && to != from) {
            std::memmove(static_cast<void*>(data + to), static_cast<const void*>(data + from),
                         static_cast<size_t>(k) * sizeof(T));
        }
    }

    bool after(const T* a, const T* b) { return this->Compare(a, b) != 0; }

    // Stable: an element moves left only past elements that must come after it.
    void insertionSort(T* a, int64_t n)
    {
        for (int64_t i = 1; i < n; ++i) {
            for (int64_t j = i; j > 0 && after(a + j - 1, a + j); --j) std::swap(a[j - 1], a[j]);
        }
    }

    // Sorts a[0, n); scratch holds n elements or is null (in-place merges).
    void mergeSort(T* a, int64_t n, T* scratch)
    {
        if (n < 7) {
            insertionSort(a, n);
            return;
        }
        const int64_t half = n / 2;
        mergeSort(a, half, scratch);
        mergeSort(a + half, n - half, scratch ? scratch + half : nullptr);
        if (scratch) {
            mergeThrough(a, half, n, scratch);
        } else {
            mergeInPlace(a, half, n - half);
        }
    }

    // Merges the sorted runs a[0, half) and a[half, n) through scratch.
    void mergeThrough(T* a, int64_t half, int64_t n, T* scratch)
    {
        int64_t i = 0, j = half, k = 0;
        while (i < half && j < n) {
            if (after(a + i, a + j)) {
                scratch[k++] = a[j++];
            } else {
                scratch[k++] = a[i++];
            }
        }
        if (i < half) std::memcpy(static_cast<void*>(scratch + k), a + i, (half - i) * sizeof(T));
        if (j < n) std::memcpy(static_cast<void*>(scratch + k), a + j, (n - j) * sizeof(T));
        std::memcpy(static_cast<void*>(a), scratch, static_cast<size_t>(n) * sizeof(T));
    }

    // Stable merge of the sorted runs a[0, n1) and a[n1, n1 + n2) without a
    // buffer (binary search and rotation).
    void mergeInPlace(T* a, int64_t n1, int64_t n2)
    {
        while (n1 > 0 && n2 > 0) {
            if (n1 + n2 == 2) {
                if (after(a, a + 1)) std::swap(a[0], a[1]);
                return;
            }
            T* mid = a + n1;
            int64_t cut1, cut2;
            if (n1 > n2) {
                cut1 = n1 / 2;
                // first element of the second run that is not before a[cut1]
                int64_t lo = 0, hi = n2;
                while (lo < hi) {
                    const int64_t m = lo + (hi - lo) / 2;
                    if (after(a + cut1, mid + m)) lo = m + 1; else hi = m;
                }
                cut2 = lo;
            } else {
                cut2 = n2 / 2;
                // first element of the first run that must come after mid[cut2]
                int64_t lo = 0, hi = n1;
                while (lo < hi) {
                    const int64_t m = lo + (hi - lo) / 2;
                    if (after(a + m, mid + cut2)) hi = m; else lo = m + 1;
                }
                cut1 = lo;
            }
            std::rotate(a + cut1, mid, mid + cut2);
            const int64_t newMid = cut1 + cut2;
            // Recurse on the smaller side, loop on the larger.
            if (cut1 + cut2 < (n1 - cut1) + (n2 - cut2)) {
                mergeInPlace(a, cut1, cut2);
                a += newMid;
                n1 -= cut1;
                n2 -= cut2;
            } else {
                mergeInPlace(a + newMid, n1 - cut1, n2 - cut2);
                n1 = cut1;
                n2 = cut2;
            }
        }
    }
};

static_assert(sizeof(TrxArray<int, int>) == sizeof(void*) + sizeof(void*) + 3 * sizeof(int) +
                                                (sizeof(void*) == 8 ? 4 : 0),
              "TrxArray layout: vptr, data, count, capacity, step");
static_assert(sizeof(void*) != 8 || sizeof(TrxArray<int, int>) == 32,
              "TrxArray<T, int32> is 32 bytes on 64-bit targets");
static_assert(sizeof(void*) != 8 || sizeof(TrxArray<char, int64_t>) == 40,
              "TrxArray<T, int64> is 40 bytes on 64-bit targets");

} // namespace TRXUtils
