// SPDX-License-Identifier: Apache-2.0
/// @file core/FileList.cpp
/// @brief Directory listing through the platform's folder search.
#include "core/FileList.h"

#include "core/BlockArray.h"
#include "platform/DirectoryScan.h"
#include "platform/PathSeparator.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace KUtils {

namespace {

// ".", ".." and every name that begins with two dots are never listed.
bool isSkippedEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || name[1] == '.');
}

int prefixLength(const char* pattern)
{
    int length = 0;
    for (int i = 0; pattern[i]; ++i) {
        if (platform::isPathSeparator(pattern[i])) length = i + 1;
    }
    return length;
}

int compareForQsort(const void* a, const void* b)
{
    return FileList::compareNames(static_cast<const char* const*>(a),
                                  static_cast<const char* const*>(b));
}

} // namespace

FileList::FileList(const char* pattern) { list(pattern); }

FileList::~FileList() { clear(); }

bool FileList::list(const char* pattern)
{
    platform::DirectoryScan scan;
    if (!scan.open(pattern)) return false;
    const int prefix = prefixLength(pattern);

    BlockArray<char*> found(100);
    try {
        while (const char* name = scan.next()) {
            if (isSkippedEntry(name)) continue;
            const size_t nameLength = std::strlen(name);
            std::unique_ptr<char[]> full(
                new (std::nothrow) char[static_cast<size_t>(prefix) + nameLength + 1]);
            if (!full) continue;  // a name that cannot be stored is skipped
            std::memcpy(full.get(), pattern, static_cast<size_t>(prefix));
            std::memcpy(full.get() + prefix, name, nameLength + 1);
            // Held here until the list holds it: a list that cannot grow
            // throws, and the name must not be lost with it.
            found.append(full.get());
            full.release();
        }
    } catch (...) {
        for (int32_t i = 0; i < found.count; ++i) delete[] found[i];
        throw;
    }
    char** fresh = new (std::nothrow) char*[found.count > 0 ? found.count : 1];
    if (!fresh) {
        for (int32_t i = 0; i < found.count; ++i) delete[] found[i];
        return false;
    }
    for (int32_t i = 0; i < found.count; ++i) fresh[i] = found[i];

    // A list that already held names releases them instead of losing them.
    clear();
    items_ = fresh;
    count_ = found.count;
    cursor_ = 0;
    sort();
    return true;
}

int FileList::reset()
{
    items_ = nullptr;
    count_ = 0;
    cursor_ = 0;
    return 0;
}

void FileList::clear()
{
    if (items_) {
        for (int32_t i = 0; i < count_; ++i) delete[] items_[i];
        delete[] items_;
    }
    items_ = nullptr;
    count_ = 0;
}

bool FileList::isEmpty() const { return count_ == 0; }

int FileList::count() const { return count_; }

const char* FileList::item(int i) const
{
    if (!items_ || i < 0 || i >= count_) return nullptr;
    return items_[i];
}

const char* FileList::next()
{
    if (!items_ || cursor_ >= count_) return nullptr;
    return items_[cursor_++];
}

void FileList::rewind() { cursor_ = 0; }

void FileList::sort()
{
    if (!items_ || count_ == 0) return;
    std::qsort(items_, static_cast<size_t>(count_), sizeof(char*), compareForQsort);
}

int FileList::compareNames(const char* const* a, const char* const* b)
{
    const char* x = *a;
    const char* y = *b;
    if (!x) return y ? -1 : 0;
    if (!y) return 1;
    for (;; ++x, ++y) {
        const unsigned char cx = static_cast<unsigned char>(*x);
        const unsigned char cy = static_cast<unsigned char>(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

} // namespace KUtils
