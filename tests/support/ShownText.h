// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ShownText.h
/// @brief A printable form of a string result that keeps the null handle
///        apart from the empty text.
#pragma once

#include "core/CharString.h"

#include <string>

namespace trxtest {

/// "<null>" for the null handle, otherwise the text ("" for an empty one).
std::string shownText(const KUtils::CharString& s);

} // namespace trxtest
