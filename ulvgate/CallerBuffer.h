// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/CallerBuffer.h
/// @brief The one rule by which the SDK's functions hand text to a caller's
///        buffer.
#pragma once

#include "core/HeapString.h"

namespace ulvgate {

/// Copies text into out of outSize bytes: at most outSize - 1 characters and
/// a terminating zero. When outSize is 0 or below, or out is null, nothing is
/// written.
/// @return 1 when the whole text fitted (its length below outSize), else 0.
int copyToCallerBuffer(char* out, int outSize, const KUtils::HeapString& text);

} // namespace ulvgate
