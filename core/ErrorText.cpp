// SPDX-License-Identifier: Apache-2.0
/// @file core/ErrorText.cpp
/// @brief Texts of system and run-time error numbers for error chains.
#include "core/ErrorText.h"

#include "core/Log.h"
#include "platform/FileSystem.h"

namespace KUtils {
namespace {

// "(code) " and at most maxText bytes of the error's text.
CharString codeAndText(int code, int maxText)
{
    char prefix[32];
    safeSnprintf(prefix, sizeof prefix, "(%i) ", code);
    CharString text(prefix);
    const char* description = code != 0 ? platform::errorDescription(code) : nullptr;
    if (description != nullptr) text.append(description, maxText);
    return text;
}

} // namespace

CharString systemErrorText(int code)
{
    if (code == 0) return CharString();
    return codeAndText(code, 511);
}

CharString runtimeErrorText(int code) { return codeAndText(code, 127); }

} // namespace KUtils
