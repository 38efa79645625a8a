// SPDX-License-Identifier: Apache-2.0
/// @file platform/PathSeparator.h
/// @brief The folder separator that path helpers write.
///
/// The library reads both '/' and '\' as separators in every name it takes
/// apart; where it adds one, it writes the system's own.
#pragma once

namespace platform {

/// The separator of this system's path names.
constexpr char kPathSeparator = '/';

/// True for either separator a name may hold, '/' or '\'.
constexpr bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace platform
