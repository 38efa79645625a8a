// SPDX-License-Identifier: Apache-2.0
/// @file cache/OpenFileGuard.cpp
/// @brief The file guard of the reader.
#include "cache/OpenFileGuard.h"

#include "cache/OpenFileRegistry.h"

namespace TarvelFrame {

OpenFileGuard::OpenFileGuard(FILE* file, const char* path) : file_(file), path_(path) {}

OpenFileGuard::~OpenFileGuard() { close(false); }

bool OpenFileGuard::acquire(bool exclusive)
{
    // A guard that already holds the registration returns true without registering again; a null
    // file can never be acquired and returns false.
    if (!file_ || acquired_) return acquired_;
    acquired_ = registerOpenFile(path_, file_, exclusive);
    return acquired_;
}

bool OpenFileGuard::close(bool written)
{
    FILE* file = file_;
    if (!file) return true;
    // Clearing file_ before closing makes every later call, the destructor's included, return true
    // without closing the stream a second time.
    file_ = nullptr;
    if (acquired_) {
        acquired_ = false;
        return closeOpenFile(written, file, path_);
    }
    return std::fclose(file) == 0;
}

} // namespace TarvelFrame
