// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugOutput.cpp
/// @brief The process-wide debugger-output sink.
#include "platform/DebugOutput.h"

#include <mutex>

namespace platform {

// Its type has external linkage, so that the accessor has too: an accessor
// returning a type of an unnamed namespace would be local to each module.
struct DebugSink {
    std::mutex lock;
    DebugListener listener = nullptr;
    void* context = nullptr;
};

DebugSink& debugSinkInstance()
{
    static DebugSink sink;
    return sink;
}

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
