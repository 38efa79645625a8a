// SPDX-License-Identifier: Apache-2.0
/// @file core/BoundedAppend.cpp
/// @brief Appending a text to a terminated text inside a fixed buffer.
#include "core/BoundedAppend.h"

#include "core/Log.h"

namespace KUtils {

int boundedAppend(char* dst, const char* src, int size)
{
    if (size < 1) return 0;
    const int used = boundedLength(dst, size);
    if (used == size) return 0;  // no terminator within the buffer
    return boundedCopy(dst + used, src != nullptr ? src : "", size - used);
}

} // namespace KUtils
