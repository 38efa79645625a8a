// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingAttributeCalls.h
/// @brief For tests of a writer that gives a new file the old one's
///        attributes: the attribute calls, one of them failing with a chosen
///        error.
#pragma once

namespace trxtest {

/// The attribute calls that a test can make fail.
enum class AttributeCall { List, Get, Set, Chown, Chmod };

/// Installs attribute calls (platform::setAttributeCalls) that are the
/// system's, except the one that fail() names, for the object's lifetime;
/// the system's calls are installed again at its end. One at a time.
class FailingAttributeCalls {
public:
    FailingAttributeCalls();
    ~FailingAttributeCalls();
    FailingAttributeCalls(const FailingAttributeCalls&) = delete;
    FailingAttributeCalls& operator=(const FailingAttributeCalls&) = delete;

    /// From now on `call` fails every time with `error` (errno); 0: none
    /// fails.
    void fail(AttributeCall call, int error);
};

} // namespace trxtest
