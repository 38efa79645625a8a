// SPDX-License-Identifier: Apache-2.0
/// @file core/ListTokenizer.h
/// @brief Walks a ';'-separated list (such as a list of folders) token by token.
#pragma once

#include <cstdint>

namespace KUtils {

/// Tokens of a ';'-separated list. Tokens of fewer than 2 characters between
/// two ';' are skipped (so "." and stray ';' vanish); the last token, behind
/// the last ';', is kept whatever its length. The source is borrowed.
///
/// A token longer than kMaxToken comes back cut, and so does the last one
/// examined when the list runs on past kMaxSource; `cut` says so. A cut token
/// is another text than the list's entry (a folder /x/pQQQ cut to /x/p names
/// another folder), so a caller that acts on entries skips it.
struct ListTokenizer {
    static constexpr int kMaxToken = 1023;      ///< characters kept of a token
    static constexpr int kMaxSource = 51200;    ///< characters of the list examined

    const char* source = nullptr;   ///< the list text (not copied)
    char token[kMaxToken + 2] = {}; ///< the last token returned, terminated
    int32_t position = 0;           ///< index of the next unread character
    int32_t length = 0;             ///< characters examined (at most kMaxSource)
    bool cut = false;               ///< the last token returned is not its whole entry

    /// Starts over on s. @return the number of characters examined.
    int setSource(const char* s);
    /// setSource(s), then next(); null for a null or empty s.
    const char* first(const char* s);
    /// The next token (in `token`), or null at the end of the list.
    const char* next();

private:
    /// Copies source[from, to) into token, cut to kMaxToken characters, and
    /// sets `cut`.
    const char* takeToken(int from, int to);
};

} // namespace KUtils
