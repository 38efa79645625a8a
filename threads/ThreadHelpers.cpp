// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadHelpers.cpp
/// @brief The six-argument thread start over platform::startThread.
#include "threads/ThreadHelpers.h"

#include <climits>
#include <new>

namespace KUtils {
namespace {

// What the new thread runs; it owns the request.
struct StartRequest {
    ThreadStartRoutine start;
    void* argument;
};

void runStartRoutine(void* raw)
{
    const StartRequest request = *static_cast<StartRequest*>(raw);
    delete static_cast<StartRequest*>(raw);
    request.start(request.argument);
}

} // namespace

platform::ThreadHandle startThreadEx(void* /*security*/, unsigned stackSize, ThreadStartRoutine start,
                                     void* argument, unsigned initFlags, unsigned* threadId)
{
    platform::ThreadHandle handle;
    if (start == nullptr || initFlags != 0 || stackSize > static_cast<unsigned>(INT_MAX)) return handle;
    StartRequest* request = new (std::nothrow) StartRequest{start, argument};
    if (request == nullptr) return handle;
    if (!platform::startThread(&runStartRoutine, request, static_cast<int>(stackSize), handle)) {
        delete request;
        return handle;
    }
    if (threadId != nullptr) *threadId = static_cast<unsigned>(handle.tid);
    return handle;
}

} // namespace KUtils
