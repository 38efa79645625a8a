// SPDX-License-Identifier: Apache-2.0
/// @file platform/EnvironmentVariable.cpp
/// @brief Environment variables through getenv.
#include "platform/EnvironmentVariable.h"

#include <cstdlib>

namespace platform {

bool readEnvironmentVariable(const char* name, std::string& value)
{
    if (!name) return false;
    const char* text = std::getenv(name);
    if (!text) return false;
    value = text;
    return true;
}

} // namespace platform
