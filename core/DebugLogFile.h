// SPDX-License-Identifier: Apache-2.0
/// @file core/DebugLogFile.h
/// @brief Two numbered debug log files in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// The path of debug log `n`: "<temp>/kora_dbg_log_<n>".
/// @return false when it does not fit in `size` bytes.
bool debugLogPath(char* buf, int size, int n);

/// Creates or empties debug log `n`. @return 0.
int resetDebugLog(int n);

/// Appends one message (at most 1023 characters) to debug log `n`; a file
/// that cannot be opened is skipped. @return 0.
int debugLogPrintf(int n, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace KUtils
