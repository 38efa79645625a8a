// SPDX-License-Identifier: Apache-2.0
/// @file platform/EnvironmentUpdate.cpp
/// @brief setenv and unsetenv.
#include "platform/EnvironmentUpdate.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

int setEnvironmentVariable(const char* name, const char* value)
{
    if (!name || !*name) return EINVAL;
    const int rc = (value && *value) ? setenv(name, value, 1) : unsetenv(name);
    return rc == 0 ? 0 : errno;
}

} // namespace platform
