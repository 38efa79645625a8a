// SPDX-License-Identifier: Apache-2.0
/// @file core/HeapString.h
/// @brief The heap string: a deep-copied text behind a 16-byte block header.
///
/// A value is one pointer to the text of a heap block. The block starts 16
/// bytes before the text with {int32 capacity, int32 length, reserved array
/// pointer}; the text holds capacity + 1 bytes. The converter, the loader SDK
/// and the import plug-in hand these blocks to each other, so the layout and
/// the way blocks are made (`new char[]`) and freed (`delete[]`) are shared by
/// every module.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace KUtils {

/// The header in front of every heap-string text (a layout contract).
struct HeapStringHeader {
    int32_t capacity;  ///< text bytes the block holds, terminator not counted
    int32_t length;    ///< current text length, terminator not counted
    char* reserved;    ///< owned array, always null in blocks made here
};
static_assert(sizeof(HeapStringHeader) == 16, "heap-string header is 16 bytes");
static_assert(offsetof(HeapStringHeader, capacity) == 0, "capacity at offset 0");
static_assert(offsetof(HeapStringHeader, length) == 4, "length at offset 4");
static_assert(offsetof(HeapStringHeader, reserved) == 8, "reserved at offset 8");

/// A text value with deep copies. The text is never null; it may hold any
/// bytes (UTF-8 or ANSI) and is always terminated at `length()`. Allocation
/// failures throw std::bad_alloc; the value then keeps its old block.
class HeapString {
public:
    /// The empty text in a block of capacity 2.
    HeapString();
    /// A copy of s (null gives the empty text).
    HeapString(const char* s);  // NOLINT: implicit on purpose, texts convert freely
    HeapString(const HeapString& other);
    HeapString& operator=(const HeapString& other);
    ~HeapString();

    /// Replaces the text by a copy of s (null: the empty text).
    void assign(const char* s);
    /// Exact, case-sensitive comparison; a null s equals the empty text only.
    bool equals(const char* s) const;
    /// The text; never null.
    const char* c_str() const { return text; }

    /// Appends the other's text (the value itself is allowed).
    void append(const HeapString& other);
    /// Appends one character.
    void append(char c);
    /// Appends s; null or empty changes nothing. s may point into this value's
    /// own text.
    void append(const char* s);

    /// Makes room for a text of n characters; text and length are unchanged.
    void reserve(int n);
    /// Shortens the text to max(n, 0) characters when n is below the length.
    void truncate(int n);
    /// Removes the last character; the empty text stays empty.
    void removeLast();

    /// Replaces the text with printf-style output. A format that fails leaves
    /// the old text and measures its length again. The arguments must not
    /// point into this value's own text.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// format over an argument list (the list is not consumed).
    void formatV(const char* fmt, va_list args);

    /// Reads the stored form {int32 n little-endian; n bytes, no terminator}.
    /// n = -1 keeps the text and measures its length again.
    /// @return false when a read fails, or n is below -1 or larger than the
    ///         bytes left in the file; the value then holds the empty text.
    bool readFromFile(std::FILE* f);

    /// The last character, 0 for the empty text.
    char lastChar() const;
    /// Terminates the text at n and stores n as the length; n = -1 measures
    /// the text. No growth: the caller keeps n <= capacity().
    void setLength(int n);
    /// Turns 'A'..'Z' into 'a'..'z'; every other byte stays.
    void toLower();

    /// The copy of a followed by s.
    static HeapString concat(const HeapString& a, const char* s);

    /// The text length kept in the block header.
    int length() const { return header()->length; }
    /// The text bytes the block holds, terminator not counted.
    int capacity() const { return header()->capacity; }

    char* text = nullptr;  ///< the text; points 16 bytes into the block

private:
    HeapStringHeader* header() const;
    /// The growth rule: a block that holds n characters (see the source).
    void ensure(int n);
    /// Copies at most n characters of s behind position `at`, stopping at a
    /// zero byte, terminates at `at` + n and sets the length to `at` + n.
    void copyIn(int at, const char* s, int n);
};

/// Compares a and b from the start while the characters are equal, a's is
/// not 0 and fewer than n positions have been passed (the first position is
/// always compared).
/// @return the difference of the two characters at the stopping position as
///         signed 8-bit values; 0 when equal over the compared part.
int compareChars(const char* a, const char* b, int n);

} // namespace KUtils
