// SPDX-License-Identifier: Apache-2.0
/// @file platform/DebugSink.cpp
/// @brief The one debugger-output sink of the process.
///
/// The accessor is alone in its file: a compiler that assumes no symbol
/// interposition (clang) would otherwise see through a call from the same
/// file and use this module's sink directly instead of the one the dynamic
/// linker chose.
#include "platform/DebugSink.h"

namespace platform {

DebugSink& debugSinkInstance()
{
    static DebugSink sink;
    return sink;
}

} // namespace platform
