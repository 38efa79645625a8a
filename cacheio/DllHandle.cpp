// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/DllHandle.cpp
/// @brief Plug-in module holder.
#include "cacheio/DllHandle.h"

#include "platform/SharedLibrary.h"

DllHandle::~DllHandle() { unload(); }

bool DllHandle::load(const char* fileName)
{
    // A second load is refused rather than overwriting the held handle, which would then never be
    // unloaded.
    if (module) return false;
    module = platform::loadSharedLibrary(fileName);
    return module != nullptr;
}

void* DllHandle::getProc(const char* name) const
{
    return module ? platform::findSymbol(module, name) : nullptr;
}

void DllHandle::unload()
{
    if (!module) return;
    platform::unloadSharedLibrary(module);
    // Cleared after unloading so a repeated unload or the destructor does not unload the same
    // handle twice.
    module = nullptr;
}
