// SPDX-License-Identifier: Apache-2.0
/// @file platform/EnvironmentVariable.h
/// @brief Reading one variable of the process environment.
#pragma once

#include <string>

namespace platform {

/// Copies the value of the environment variable `name` into `value`.
/// @return false, with `value` unchanged, when the variable is not set.
bool readEnvironmentVariable(const char* name, std::string& value);

} // namespace platform
