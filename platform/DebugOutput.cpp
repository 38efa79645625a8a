// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugOutput.cpp
/// @brief The process-wide debugger-output sink.
#include "platform/DebugOutput.h"

#include "platform/DebugSink.h"

#include <mutex>

namespace platform {

// Both functions hold the sink's mutex, so changing the listener waits for a message being
// delivered, and the listener is always called under that lock.
void outputDebugString(const char* text)
{
    if (!text) return;
    DebugSink& sink = debugSinkInstance();
    std::lock_guard<std::mutex> guard(sink.lock);
    if (sink.listener) sink.listener(text, sink.context);
}

void setDebugListener(DebugListener listener, void* context)
{
    DebugSink& sink = debugSinkInstance();
    std::lock_guard<std::mutex> guard(sink.lock);
    sink.listener = listener;
    sink.context = context;
}

} // namespace platform
