// SPDX-License-Identifier: Apache-2.0
/// @file cache/Box.h
/// @brief An axis-aligned box of six floats.
#pragma once

namespace KUtils {

/// Minimum x, y, z, then maximum x, y, z.
struct Box {
    float min[3];
    float max[3];
};

static_assert(sizeof(Box) == 6 * sizeof(float), "Box is six floats");

} // namespace KUtils
