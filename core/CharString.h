// SPDX-License-Identifier: Apache-2.0
/// @file core/CharString.h
/// @brief The reference-counted string with copy on write.
///
/// A `CharString` is one pointer to a shared `CharStringBuf`; copying a handle
/// shares the buffer, and every writing operation first makes the buffer
/// private to the writing handle. A null handle is the normal form of an
/// absent text. The reference count is a plain integer: a string and all the
/// handles sharing its buffer belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KUtils {

/// The shared character buffer behind `CharString`. Its storage comes from
/// the run-time heap (`malloc`/`realloc`/`free`).
struct CharStringBuf {
    char* data = nullptr;  ///< terminated text; null when the storage is missing
    int32_t refcount = 1;  ///< handles sharing the buffer

    /// A buffer with `size` bytes of storage (none for size <= 0).
    explicit CharStringBuf(int size);
    CharStringBuf(const CharStringBuf&) = delete;
    CharStringBuf& operator=(const CharStringBuf&) = delete;

    /// size 0 frees the storage (data null); otherwise reallocates it to size
    /// bytes keeping the first bytes.
    /// @return the new storage; null when size is 0 or the allocation failed.
    ///         A failed allocation (or a negative size) keeps the old storage.
    virtual char* resize(int size);
    /// Destroys the buffer object and frees its memory.
    virtual void deleteThis();
    /// Frees the storage.
    virtual ~CharStringBuf();

    /// Drops one reference; the last one deletes the buffer (`deleteThis`).
    void release();
};

namespace detail {
/// The allocator behind every CharStringBuf storage request: realloc(p, n)
/// semantics (p null allocates). Tests replace it to make requests fail.
using CharStringRealloc = void* (*)(void* p, std::size_t bytes);
/// Installs fn (null restores the run-time's realloc); returns the previous.
CharStringRealloc setCharStringRealloc(CharStringRealloc fn);
} // namespace detail

/// A handle to a shared, reference-counted text.
class CharString {
public:
    /// The null handle.
    CharString() = default;
    /// A copy of text; null gives the null handle, "" a non-null empty text.
    CharString(const char* text);  // NOLINT: implicit on purpose, texts convert freely
    /// At most n characters of text (stopping at a NUL); null text or n 0
    /// gives the null handle, a negative n a buffer without text.
    CharString(const char* text, int n);
    /// Shares the other's buffer.
    CharString(const CharString& other);
    CharString& operator=(const CharString& other);
    ~CharString();

    /// Drops this handle's reference; the handle becomes null.
    void release();

    /// Shares the other's buffer (nothing when it is already shared).
    void assign(const CharString& other);
    /// Replaces the text by a copy of text; null makes the handle null.
    void assign(const char* text);
    /// Replaces the text by at most n characters of text; null text or n 0
    /// makes the handle null.
    void assign(const char* text, int n);

    /// Appends the other's text (the handle itself is allowed). A failed
    /// allocation leaves the text unchanged; so for all appends.
    void append(const CharString& other);
    /// Appends text (null: nothing). text may point into the own text.
    void append(const char* text);
    /// Appends at most n characters of text (null text or n <= 0: nothing).
    void append(const char* text, int n);

    /// Makes the handle own a private buffer of n + 1 bytes; with `keep` a
    /// shared text is copied along (a private one is always kept, cut to n).
    /// @return false when the storage could not be allocated: a handle that
    ///         had a buffer keeps it and its text unchanged, a null handle
    ///         gets a buffer without text.
    bool reserve(int n, bool keep);
    /// Sets the length to n: below 1 makes the handle null, the current length
    /// changes nothing; growth fills the new positions with `fill` unless it
    /// is 0 (the caller fills them). A failed allocation changes nothing.
    void resize(int n, char fill);

    /// The text length; 0 for a null handle or a buffer without text.
    int length() const;
    /// The text for reading; null for a null handle or a buffer without text.
    const char* c_str() const { return buf_ != nullptr ? buf_->data : nullptr; }
    /// The text for writing, made private first.
    /// @return null for a null handle or when the private copy failed.
    char* data();
    /// Gives the handle a private copy of a shared buffer.
    /// @return false when the copy could not be allocated (still shared).
    bool unshare();
    /// The byte at position i; the caller guarantees 0 <= i <= length().
    char at(int i) const { return buf_->data[i]; }
    /// True for a null handle or an empty text.
    bool isEmpty() const;

    /// The shared buffer; null for the null handle.
    CharStringBuf* buffer() const { return buf_; }
    /// A handle that takes over one reference of buf (null: the null handle).
    static CharString adopt(CharStringBuf* buf);

private:
    /// Appends at most `count` characters of text after reserving room.
    void appendBounded(const char* text, int count);
    /// text, or a copy of it kept in `copy` when it lies in the own storage.
    const char* outsideOwnText(const char* text, std::string& copy) const;

    CharStringBuf* buf_ = nullptr;
};

} // namespace KUtils
