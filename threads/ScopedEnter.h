// SPDX-License-Identifier: Apache-2.0
/// @file threads/ScopedEnter.h
/// @brief Holds a lock that has `enter` and `leave` for one scope, so that
///        every way out of the scope, an exception included, lets it go.
#pragma once

namespace KUtils {

template <class Lock>
class ScopedEnter {
public:
    explicit ScopedEnter(Lock& lock) : lock_(lock) { lock_.enter(); }
    ~ScopedEnter() { lock_.leave(); }
    ScopedEnter(const ScopedEnter&) = delete;
    ScopedEnter& operator=(const ScopedEnter&) = delete;

private:
    Lock& lock_;
};

} // namespace KUtils
