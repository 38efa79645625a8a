// SPDX-License-Identifier: Apache-2.0
/// @file core/DualString.h
/// @brief A short-lived holder that hands out one text in UTF-8 and UTF-16.
///
/// Made from a text in one encoding, which it only borrows, the holder gives
/// the same text in the other encoding, converting on the first request with
/// the lossless conversions of core/Unicode.h and keeping the converted copy
/// until it is destroyed. A borrowed text must outlive the holder. The first
/// request of the other encoding writes the holder, so a holder belongs to
/// one thread at a time.
#pragma once

#include "core/CharString.h"

#include <cstdint>

namespace KUtils {

class DualString {
public:
    /// Borrows a UTF-8 text (may be null).
    explicit DualString(const char* text);
    /// Borrows a UTF-16 text (may be null).
    explicit DualString(const char16_t* text);
    /// Borrows the text of a CharString (none for the null handle); the
    /// string must stay unchanged while the holder lives.
    explicit DualString(const CharString& text);
    /// A copy never refers to what other owns: its converted texts are
    /// duplicated, borrowed views stay borrowed.
    DualString(const DualString& other);
    DualString& operator=(const DualString& other);
    ~DualString();

    /// The UTF-16 text, converted on first use; null without text.
    const char16_t* wide();
    /// The UTF-8 text, converted on first use; null without text.
    const char* utf8();
    /// The same as wide().
    explicit operator const char16_t*() { return wide(); }
    /// The same as utf8().
    explicit operator const char*() { return utf8(); }

    /// Bytes of the UTF-8 form, terminator included; 0 without text. Nothing
    /// is converted and stored.
    uint32_t utf8Size() const;
    /// Units of the UTF-16 form, terminator included; 0 without text.
    uint32_t wideSize() const;

    /// Writes the UTF-8 form into dst of size bytes: a UTF-8 text as strncpy
    /// does (zero-filled, unterminated when it has size bytes or more), a
    /// UTF-16 one converted. Without text dst is not touched.
    void copyUtf8(char* dst, uint32_t size) const;
    /// Writes the UTF-16 form into dst of size units: a UTF-16 text as
    /// wcsncpy does, a UTF-8 one converted. Without text dst is not touched.
    void copyWide(char16_t* dst, uint32_t size) const;

    /// A CharString of the UTF-8 form (stored as utf8() does); the null
    /// handle without text.
    CharString toCharString();

private:
    const char* utf8_ = nullptr;       ///< the UTF-8 view: borrowed, or utf8Owned_
    char* utf8Owned_ = nullptr;        ///< converted UTF-8 text, owned
    uint32_t utf8Size_ = 0;            ///< bytes of utf8Owned_, terminator included
    const char16_t* wide_ = nullptr;   ///< the UTF-16 view: borrowed, or wideOwned_
    char16_t* wideOwned_ = nullptr;    ///< converted UTF-16 text, owned
    uint32_t wideSize_ = 0;            ///< units of wideOwned_, terminator included
};

} // namespace KUtils
