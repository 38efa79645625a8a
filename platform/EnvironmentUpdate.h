// SPDX-License-Identifier: Apache-2.0
/// @file platform/EnvironmentUpdate.h
/// @brief Setting and removing variables of the process environment.
#pragma once

namespace platform {

/// Sets the environment variable `name` to `value`; an empty or null value
/// removes the variable.
/// @return 0 on success, else the system's error number (EINVAL for a null
///         or empty name or one that holds '=').
int setEnvironmentVariable(const char* name, const char* value);

} // namespace platform
