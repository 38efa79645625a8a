// SPDX-License-Identifier: Apache-2.0
/// @file core/BoundedAppend.h
/// @brief Appending a text to a terminated text inside a fixed buffer.
#pragma once

namespace KUtils {

/// Appends src after the text in dst, whose buffer holds size bytes: the
/// terminator of dst is looked for within the first size bytes, and at most
/// (size - its position - 1) characters of src follow it, terminated. A null
/// src appends nothing (only the terminator is rewritten).
/// @return the number of characters copied plus 1; 0, with dst unchanged,
///         when dst holds no terminator within size bytes or size < 1.
int boundedAppend(char* dst, const char* src, int size);

} // namespace KUtils
