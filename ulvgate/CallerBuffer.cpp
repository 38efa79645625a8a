// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/CallerBuffer.cpp
/// @brief Copying the SDK's text results into caller buffers.
#include "ulvgate/CallerBuffer.h"

#include "core/Log.h"

namespace ulvgate {

int copyToCallerBuffer(char* out, int outSize, const KUtils::HeapString& text)
{
    // A null buffer is one without room: there is nothing to write into.
    if (!out || outSize <= 0) return 0;
    KUtils::boundedCopy(out, text.c_str(), outSize);
    return text.length() < outSize ? 1 : 0;
}

} // namespace ulvgate
