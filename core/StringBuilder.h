// SPDX-License-Identifier: Apache-2.0
/// @file core/StringBuilder.h
/// @brief The growable character buffer that assembles texts piece by piece.
///
/// Every capacity is a multiple of the builder's block size (16 or more), and
/// an optional growth factor makes a growing buffer at least that many times
/// larger than before, so long assemblies reallocate rarely. A builder has no
/// storage until its first append, `reserve`, positive `truncate` or `clear`;
/// appends that give nothing to append leave it as it is, storage included
/// (only `appendFormat` makes storage for an empty output).
/// Whenever storage exists the text is terminated.
///
/// A failed allocation throws the allocator's exception (`std::bad_alloc`,
/// also for sizes that do not fit in 64 bits) and leaves the builder's text
/// and storage as they were.
///
/// A text given to `append`, `appendN` or `appendFormat` must not lie in the
/// builder's own storage: a growth frees it before the copy. `appendBuilder`
/// of the builder itself is allowed.
#pragma once

#include "core/BlockArray.h"
#include "core/CharString.h"

#include <cstdint>

namespace KUtils {

struct HexDumpFormat;

class StringBuilder {
public:
    /// A function placed in a chain of appends through `apply`.
    using Manipulator = StringBuilder& (*)(StringBuilder&);

    /// An empty builder without storage. A blockSize below 16 becomes 16; a
    /// growthFactor of 1 or less means none, one above 1024 becomes 1024.
    explicit StringBuilder(int64_t blockSize = 16, float growthFactor = 0.0f);
    /// As above, then holds a copy of text (null or empty: no storage).
    StringBuilder(const char* text, int64_t blockSize, float growthFactor);
    /// As above with the text of a CharString.
    StringBuilder(const CharString& text, int64_t blockSize, float growthFactor);
    /// A deep copy with the other's settings; capacity rounded up to a
    /// multiple of the block size.
    StringBuilder(const StringBuilder& other);
    /// Takes the other's settings and a deep copy of its text; assigning a
    /// builder to itself changes nothing.
    StringBuilder& operator=(const StringBuilder& other);
    /// operator= without a result.
    void assign(const StringBuilder& other);
    ~StringBuilder();

    /// Frees the storage; capacity and length become 0, the settings stay.
    void release();

    // --- Settings and accessors ---------------------------------------------

    /// Stores max(value, 16) as the block size and returns it.
    int64_t setBlockSize(int64_t value);
    int64_t blockSize() const { return blockSize_; }
    /// Stores the growth factor (1 or less: none; above 1024: 1024).
    void setGrowthFactor(float value);
    float growthFactor() const { return growthFactor_; }

    /// The text; null without storage.
    char* data() const { return data_; }
    int64_t length() const { return length_; }
    int64_t capacity() const { return capacity_; }
    /// True without storage, with length 0, or when the text begins with 0.
    bool isEmpty() const;
    /// A null handle without storage, otherwise a new string of the text
    /// (non-null and empty for length 0).
    CharString toCharString() const;

    // --- Appends (each returns the builder) ------------------------------------

    /// The bytes of text (null or empty: nothing).
    StringBuilder& append(const char* text);
    /// The text of a CharString (null handle or empty: nothing).
    StringBuilder& append(const CharString& text);
    /// At most n bytes of text, stopping at a 0 byte (null, empty or n <= 0:
    /// nothing). Room is made for all n bytes.
    StringBuilder& appendN(const char* text, int32_t n);
    /// One character (0: nothing).
    StringBuilder& appendChar(char c);
    /// count copies of c (c 0 or count 0: nothing).
    StringBuilder& appendRepeated(char c, uint32_t count);
    /// The other's text; the builder itself may be given (its text doubles).
    StringBuilder& appendBuilder(const StringBuilder& other);
    /// printf-style text (null or empty format, or a format error: nothing).
    /// A format whose output is empty still makes storage, so the builder
    /// then holds an empty text rather than none.
    StringBuilder& appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// value in base (2 to 16; upper-case digits; '-' only in base 10; other
    /// bases write the magnitude). A base outside 2 to 16 appends nothing.
    StringBuilder& appendInt(int32_t value, int32_t base = 10);
    StringBuilder& appendUInt(uint32_t value, int32_t base = 10);
    StringBuilder& appendInt64(int64_t value, int32_t base = 10);
    StringBuilder& appendUInt64(uint64_t value, int32_t base = 10);

    /// Operator forms of the appends (decimal for numbers).
    StringBuilder& operator<<(const char* text) { return append(text); }
    StringBuilder& operator<<(const CharString& text) { return append(text); }
    StringBuilder& operator<<(const StringBuilder& other) { return appendBuilder(other); }
    StringBuilder& operator<<(char c) { return appendChar(c); }
    StringBuilder& operator<<(int32_t value) { return appendInt(value); }
    StringBuilder& operator<<(uint32_t value) { return appendUInt(value); }
    StringBuilder& operator<<(int64_t value) { return appendInt64(value); }
    StringBuilder& operator<<(uint64_t value) { return appendUInt64(value); }
    StringBuilder& operator<<(Manipulator fn) { return apply(fn); }
    StringBuilder& operator+=(const char* text) { return append(text); }
    StringBuilder& operator+=(const CharString& text) { return append(text); }
    StringBuilder& operator+=(const StringBuilder& other) { return appendBuilder(other); }

    // --- Hexadecimal output ------------------------------------------------------

    /// Each byte as two digits, high nibble first, without separators
    /// (flags `hexUpperCase`, `hexReversed`). Null data or size <= 0: nothing.
    StringBuilder& appendHex(const uint8_t* data, int64_t size, int32_t flags = 0);
    /// The bytes in groups and lines as `format` lays them out, reserving
    /// once for the whole dump; never ends with a line feed. Null data or
    /// size <= 0: nothing; groupBytes below 1: `appendHex`.
    StringBuilder& hexDump(const uint8_t* data, int64_t size, const HexDumpFormat& format,
                           uint8_t flags = 0);

    // --- Joins ---------------------------------------------------------------

    /// The values with separator between them, reserving once. A null or
    /// empty value contributes nothing but keeps its separators; null
    /// values or count <= 0: nothing.
    StringBuilder& join(const char* const* values, int32_t count, const char* separator);
    StringBuilder& join(const BlockArray<const char*>& values, const char* separator = "");
    /// As above with strings; a null handle counts as a null value.
    StringBuilder& join(const CharString* values, int32_t count, const char* separator);
    StringBuilder& join(const BlockArray<CharString>& values, const char* separator = "");
    /// The values one after the other: join without a separator.
    StringBuilder& concat(const BlockArray<const char*>& values);
    StringBuilder& concat(const BlockArray<CharString>& values);

    // --- Storage -------------------------------------------------------------

    /// Reallocates to n rounded up to a multiple of the block size (then the
    /// growth factor), keeping the text; n is raised to the text's length + 1
    /// so the text always fits.
    void reserve(int64_t n);
    /// n >= 0: cuts the text to n bytes (a longer n keeps it); n < 0 removes
    /// -n bytes from the end. A capacity below n grows as by reserve(n), so
    /// truncate can make room but never lengthens the text.
    void truncate(int64_t n);
    /// Makes sure storage exists (blockSize bytes when there is none), then
    /// empties the text.
    void clear();
    /// clear() under a second name.
    void makeEmpty();

    /// fn(*this), so a function can be placed in a chain of appends.
    StringBuilder& apply(Manipulator fn);
    StringBuilder& operator()(Manipulator fn) { return apply(fn); }

private:
    /// Grows when there is no storage or capacity <= needed (needed: the
    /// text length the append will reach).
    void makeRoom(int64_t needed);
    /// Reallocates to exactly newCapacity bytes, keeping the text.
    void reallocate(int64_t newCapacity);
    /// Applies the growth factor to a capacity c (a multiple of the block size).
    int64_t withGrowthFactor(int64_t c) const;
    /// Appends n bytes known to hold no terminator, making room first.
    void appendBytes(const char* text, int64_t n);
    /// Appends a converted number text, making room for reserveLength.
    StringBuilder& appendNumberText(const char* text, int64_t reserveLength);
    /// Appends the bytes of a hex run, room made by the caller.
    void writeHex(const uint8_t* data, int64_t size, int32_t flags);
    /// Indentation and hook call at the start of a dump line.
    void startDumpLine(const HexDumpFormat& format, int64_t lineIndex, int64_t firstGroup);
    /// Takes the other's settings and a copy of its storage (none when it
    /// has none); the builder has no storage on entry.
    void copyFrom(const StringBuilder& other);

    int64_t blockSize_ = 16;       ///< allocation granule, 16 or more
    float growthFactor_ = 0.0f;    ///< 0, or in (1, 1024]
    int64_t capacity_ = 0;         ///< bytes of storage
    int64_t length_ = 0;           ///< bytes of text without the terminator
    char* data_ = nullptr;         ///< the storage; null until the first growth
};

} // namespace KUtils
