// SPDX-License-Identifier: Apache-2.0
/// @file platform/DirectoryScan.h
/// @brief Entries of one folder whose names match a wildcard.
///
/// The pattern is a path whose last component may hold '*' (any run of
/// characters, also none) and '?' (exactly one character); the match is
/// case-sensitive and byte-wise. Everything before the last '/' or '\' names
/// the folder ('\' is taken as a separator too, so that the library's
/// Windows-style patterns work); no separator means the current folder.
/// Entries come in the order the file system gives them.
#pragma once

#include <string>

namespace platform {

/// True when name matches the wildcard (the whole of both; '*' and '?').
bool matchWildcard(const char* wildcard, const char* name);

/// One search over a folder, like a find handle: open, then read the matches.
class DirectoryScan {
public:
    DirectoryScan() = default;
    ~DirectoryScan();
    DirectoryScan(const DirectoryScan&) = delete;
    DirectoryScan& operator=(const DirectoryScan&) = delete;

    /// Starts a search. False (and nothing to read) when the pattern is null,
    /// the folder cannot be opened, or no entry matches.
    bool open(const char* pattern);
    /// The next matching entry name (without the folder), or null at the end.
    /// The text stays valid until the next call.
    const char* next();
    /// Ends the search; open may start another.
    void close();

private:
    /// Reads ahead to the next match; false at the end of the folder.
    bool advance();

    void* dir_ = nullptr;      // the open folder (DIR*)
    std::string wildcard_;     // last component of the pattern
    std::string current_;      // the match that next() hands out
    bool pending_ = false;     // current_ holds a match not yet handed out
};

} // namespace platform
