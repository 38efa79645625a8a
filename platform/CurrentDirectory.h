// SPDX-License-Identifier: Apache-2.0
/// @file platform/CurrentDirectory.h
/// @brief The process's current directory.
#pragma once

namespace platform {

/// Copies the current directory into buf (size bytes, terminated).
/// @return false, with buf empty when size > 0, when it does not fit or
///         cannot be read.
bool getCurrentDirectory(char* buf, int size);

/// Makes path the current directory. @return false when that fails.
bool changeDirectory(const char* path);

} // namespace platform
