// SPDX-License-Identifier: Apache-2.0
/// @file core/ErrorText.h
/// @brief Texts of system and run-time error numbers for error chains.
///
/// On this platform both are errno values with the C library's English texts
/// (without a line end).
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// "(code) " followed by the system's text for code, or only "(code) " when
/// the system has none; the null handle for code 0.
CharString systemErrorText(int code);

/// "(code) " followed, for a non-zero code, by the run-time's text for it cut
/// to 127 bytes.
CharString runtimeErrorText(int code);

} // namespace KUtils
