// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugSink.h
/// @brief The process-wide state behind the debugger output.
#pragma once

#include "platform/DebugOutput.h"

#include <mutex>

namespace platform {

/// The listener of the debugger output. Its type has external linkage, so
/// that debugSinkInstance has too: an accessor returning a type of an unnamed
/// namespace would be local to each module.
struct DebugSink {
    std::mutex lock;
    DebugListener listener = nullptr;
    void* context = nullptr;
};

} // namespace platform
