// SPDX-License-Identifier: Apache-2.0
/// @file platform/DirectoryScan.cpp
/// @brief Wildcard search of a folder over opendir/readdir.
#include "platform/DirectoryScan.h"

#include <dirent.h>

#include <cstring>

namespace platform {

// For example, "a*b" against "axb": 'a' matches, '*' records its place with resume at "xb", 'b'
// against 'x' fails, so the pattern restarts after the star with the name one further on at "b",
// 'b' matches and both end, giving true.
bool matchWildcard(const char* wildcard, const char* name)
{
    // Greedy match with one back-tracking point: the last '*' seen.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*wildcard == '*') {
            star = wildcard++;
            resume = name;
        } else if (*wildcard == '?' || *wildcard == *name) {
            ++wildcard;
            ++name;
        } else if (star) {
            wildcard = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*wildcard == '*') ++wildcard;
    return *wildcard == 0;
}

DirectoryScan::~DirectoryScan() { close(); }

bool DirectoryScan::open(const char* pattern)
{
    close();
    if (!pattern) return false;
    const char* slash = std::strrchr(pattern, '/');
    const char* backslash = std::strrchr(pattern, '\\');
    // The later of the two separators splits folder from wildcard, so a pattern mixing '/' and '\'
    // splits at its last one.
    const char* sep = slash > backslash ? slash : backslash;
    std::string folder;
    if (!sep) {
        folder = ".";
        wildcard_ = pattern;
    } else {
        // The folder keeps its trailing separator, and every '\' in it becomes '/' for opendir.
        folder.assign(pattern, static_cast<size_t>(sep - pattern) + 1);
        for (char& c : folder) {
            if (c == '\\') c = '/';
        }
        wildcard_ = sep + 1;
    }
    dir_ = opendir(folder.c_str());
    if (!dir_) return false;
    // One match is read ahead so that open can report a folder with no matching entry.
    if (!advance()) {
        close();
        return false;
    }
    return true;
}

const char* DirectoryScan::next()
{
    // The match read ahead by open is handed out first; later calls read on.
    if (!pending_ && !advance()) return nullptr;
    pending_ = false;
    return current_.c_str();
}

bool DirectoryScan::advance()
{
    if (!dir_) return false;
    while (const dirent* entry = readdir(static_cast<DIR*>(dir_))) {
        if (matchWildcard(wildcard_.c_str(), entry->d_name)) {
            current_ = entry->d_name;
            pending_ = true;
            return true;
        }
    }
    return false;
}

void DirectoryScan::close()
{
    if (dir_) closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
    // Clearing pending_ makes next return null after close.
    pending_ = false;
}

} // namespace platform
