// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/DebugOutputModule.cpp
/// @brief A shared object with its own copy of the library, loaded by the
///        debugger-output tests as a plug-in would be.
#include "core/Log.h"

extern "C" __attribute__((visibility("default"))) void trxTestModuleWrite(const char* text)
{
    KUtils::debugPrintf("%s", text);
}

extern "C" __attribute__((visibility("default"))) const void* trxTestModuleAddress()
{
    return reinterpret_cast<const void*>(&trxTestModuleWrite);
}
