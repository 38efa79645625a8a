// SPDX-License-Identifier: Apache-2.0
/// @file core/FileList.h
/// @brief The names of the files and folders that match a wildcard path.
#pragma once

#include <cstdint>

namespace KUtils {

/// Full path names of the entries matching a wildcard, handed out by index or
/// through a cursor. Each name is the pattern's folder prefix (up to and
/// including its last '/' or '\', as written) followed by the entry name.
/// The names are sorted by byte value once listed, so a listing does not
/// depend on the order in which the file system returns entries.
class FileList {
public:
    FileList() = default;
    /// An empty list, then list(pattern).
    explicit FileList(const char* pattern);
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    /// Replaces the list by the matches of pattern ('*' and '?' in its last
    /// component). Entries named ".", ".." or starting with ".." are skipped.
    /// @return false, with the list unchanged, when nothing matches or the
    ///         folder cannot be read; true otherwise.
    bool list(const char* pattern);
    /// Forgets the names without freeing them; returns 0.
    int reset();
    /// Frees every name and the array; the cursor stays where it was.
    void clear();

    bool isEmpty() const;
    int count() const;
    /// The i-th name; null when i is out of range.
    const char* item(int i) const;
    /// The name at the cursor, then the cursor advances; null at the end.
    const char* next();
    /// Sets the cursor back to the first name.
    void rewind();
    /// Sorts the names with compareNames.
    void sort();

    /// Byte-wise, case-sensitive order of two names (unsigned bytes); a null
    /// name comes before any text. @return -1, 0 or 1.
    static int compareNames(const char* const* a, const char* const* b);

private:
    char** items_ = nullptr;  ///< `count_` names, each a `new char[]` block
    int32_t count_ = 0;
    int32_t cursor_ = 0;
};

} // namespace KUtils
