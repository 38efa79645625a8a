// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/FolderWatch.h
/// @brief The files that are created or written in a folder, as the system
///        reports them, for a test that waits for another process's write.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace trxtest {

/// Watches one folder (inotify) from construction on.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    /// Waits for the next report of a file created or written in the folder
    /// (one already made is taken also after the deadline).
    /// @return the file's name in the folder; empty when none came before
    ///         the deadline.
    std::string next(std::chrono::steady_clock::time_point deadline);

private:
    int fd_ = -1;
    std::deque<std::string> reported_;
};

} // namespace trxtest
