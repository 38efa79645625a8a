// SPDX-License-Identifier: Apache-2.0
/// @file core/Environment.h
/// @brief Setting environment variables by UTF-8 text and expanding "${NAME}"
///        references in texts.
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// Sets the environment variable `name` to `value` (null is the empty text;
/// an empty value removes the variable).
/// @return -1 when `name` is null or empty; otherwise 0 on success or the
///         system's error number.
int uniPutenv(const char* name, const char* value);

/// Most rounds of `expandEnvironmentVars`, and the longest text it grows: a
/// variable that refers to itself, directly or through others, would
/// otherwise expand without end.
constexpr int kMaxExpansionRounds = 4096;
constexpr int kMaxExpandedLength = 1 << 20;

/// Replaces the environment references "${NAME}" of `text` in place by the
/// variables' values (an unset variable by the empty text). Each round takes
/// the innermost reference of the first closing brace and replaces every
/// occurrence of it; values are expanded again when they hold references.
/// Expansion stops when no reference is left, when a round leaves the text
/// unchanged, after `kMaxExpansionRounds` rounds, or before a round would
/// make the text longer than `kMaxExpandedLength` bytes; the text then keeps
/// what it holds at that point.
void expandEnvironmentVars(CharString& text);

} // namespace KUtils
