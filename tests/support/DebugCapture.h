// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/DebugCapture.h
/// @brief Collects what the library sends to the debugger output.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace trxtest {

/// Installs itself as the debugger-output listener for its lifetime and
/// records every message. Thread-safe; one capture at a time per process.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    /// The messages received so far, in order.
    std::vector<std::string> messages() const;
    /// All messages joined.
    std::string text() const;
    /// How many messages equal msg exactly.
    int count(const std::string& msg) const;
    void clear();

private:
    static void receive(const char* text, void* context);
    mutable std::mutex lock_;
    std::vector<std::string> messages_;
};

} // namespace trxtest
