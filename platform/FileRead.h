// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileRead.h
/// @brief Read-only files read at explicit offsets, through one descriptor.
///
/// Reads at an offset do not move or use a shared file position, so several
/// threads can read different ranges of one open file at the same time.
#pragma once

#include <cstdint>

namespace platform {

/// Opens an existing file for reading.
/// @return the descriptor, or -1 when the file cannot be opened.
int openForReading(const char* path);

/// Closes a descriptor from openForReading; -1 is ignored.
void closeFile(int fd);

/// Reads up to n bytes starting at byte `offset` of the file into dst,
/// going on after short reads and interruptions until n bytes are read or
/// the file ends.
/// @return the number of bytes read (below n only at the end of the file),
///         or -1 on a read error, a negative n or a negative offset.
int64_t readAt(int fd, void* dst, int64_t n, int64_t offset);

/// Reads exactly n bytes at `offset`.
/// @return false when the file ends first or a read fails.
bool preadAll(int fd, void* dst, int64_t n, int64_t offset);

/// Closes its descriptor when it goes out of scope.
class ScopedFile {
public:
    explicit ScopedFile(int fd = -1) : fd_(fd) {}
    ~ScopedFile() { closeFile(fd_); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace platform
