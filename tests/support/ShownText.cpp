// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ShownText.cpp
/// @brief A printable form of a string result.
#include "tests/support/ShownText.h"

namespace trxtest {

std::string shownText(const KUtils::CharString& s)
{
    return s.c_str() == nullptr ? std::string("<null>") : std::string(s.c_str());
}

} // namespace trxtest
