// SPDX-License-Identifier: Apache-2.0
/// @file platform/SharedLibrary.cpp
/// @brief Shared libraries over dlopen, dlsym and dlclose.
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

void* loadSharedLibrary(const char* fileName)
{
    if (!fileName) return nullptr;
    void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!module) (void)dlerror();  // clear the error state; callers only see null
    return module;
}

void* findSymbol(void* module, const char* name)
{
    if (!module || !name) return nullptr;
    void* address = dlsym(module, name);
    if (!address) (void)dlerror();
    return address;
}

void unloadSharedLibrary(void* module)
{
    if (module && dlclose(module) != 0) (void)dlerror();
}

bool fileExists(const char* path)
{
    return path && access(path, F_OK) == 0;
}

} // namespace platform
