// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/FolderWatch.cpp
/// @brief inotify with IN_CREATE and IN_MODIFY, read through poll with a
///        deadline.
#include "tests/gridshift/FolderWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace trxtest {

// IN_NONBLOCK keeps a read after poll from blocking. IN_CLOEXEC keeps the descriptor out of
// programs that this process starts.
FolderWatch::FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    if (fd_ >= 0) {
        // A failed watch leaves fd_ open but reports nothing, so next returns empty at the
        // deadline.
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY), 0) << folder;
    }
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string FolderWatch::next(std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    while (reported_.empty() && fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Past the deadline, what is already reported is still read.
        struct pollfd p {fd_, POLLIN, 0};
        // The wait is clamped to 0..1000 ms. For example, with 2500 ms left it polls for 1000 ms
        // and loops; past the deadline it polls for 0 ms, which only takes events already queued.
        if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000))) <= 0) {
            // Empty only when nothing was queued and the deadline has passed; a timeout with time
            // left loops.
            if (left <= 0) return std::string();
            continue;
        }
        alignas(struct inotify_event) char buffer[16384];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Events with len 0 carry no name and are skipped.
            if (event->len > 0) reported_.emplace_back(event->name);
            // Each record is the fixed header followed by len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    // Reached when fd_ never opened.
    if (reported_.empty()) return std::string();
    std::string name = std::move(reported_.front());
    reported_.pop_front();
    return name;
}

} // namespace trxtest
