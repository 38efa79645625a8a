// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugOutput.cpp
/// @brief The process-wide debugger-output sink.
#include "platform/DebugOutput.h"

#include <mutex>

namespace platform {
namespace {

struct DebugSink {
    std::mutex lock;
    DebugListener listener = nullptr;
    void* context = nullptr;
};

} // namespace

// The library is linked into several modules of one process, each with hidden
// symbols. The sink is the one thing they share, as a debugger would: this
// accessor keeps default visibility so that the dynamic linker binds every
// module to the first definition loaded.
__attribute__((visibility("default"))) DebugSink& debugSinkInstance()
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
