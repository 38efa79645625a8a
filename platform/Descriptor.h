// SPDX-License-Identifier: Apache-2.0
/// @file platform/Descriptor.h
/// @brief A file descriptor closed at the end of its owner's scope.
#pragma once

#include <unistd.h>
#include <utility>

namespace platform {

/// Owns one descriptor (or none, -1) and closes it when destroyed or reset,
/// unless it was released first.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    /// Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    /// Closes the descriptor held and takes `fd` in its place.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace platform
