// SPDX-License-Identifier: Apache-2.0
/// @file core/SyncEnvironment.h
/// @brief Bringing the run-time's environment in line with the process's.
#pragma once

namespace KUtils {

/// Copies the process environment into the run-time's environment, for code
/// that reads variables through the run-time after the environment block
/// changed. @return nonzero on success.
int syncEnvironment();

} // namespace KUtils
