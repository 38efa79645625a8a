// SPDX-License-Identifier: Apache-2.0
/// @file core/ExceptionMsg.cpp
/// @brief The library's message exception.
#include "core/ExceptionMsg.h"

#include "core/Log.h"

#include <cstdarg>
#include <cstring>

namespace KUtils {

ExceptionMsg::ExceptionMsg(const char* fmt, ...)
{
    // Zero-filling first gives the null-format case an empty text and leaves no undefined bytes
    // for the copy, which copies all 1024.
    std::memset(text, 0, sizeof text);
    if (!fmt) return;
    va_list args;
    va_start(args, fmt);
    safeVsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // The last byte is forced to zero whatever the formatting wrote.
    text[sizeof text - 1] = '\0';
}

ExceptionMsg::ExceptionMsg(const ExceptionMsg& other)
{
    std::memcpy(text, other.text, sizeof text);
}

ExceptionMsg& ExceptionMsg::operator=(const ExceptionMsg& other)
{
    // Self-assignment is skipped because memcpy onto the same bytes is not allowed.
    if (this != &other) std::memcpy(text, other.text, sizeof text);
    return *this;
}

ExceptionMsg::~ExceptionMsg() = default;

const char* ExceptionMsg::message() const
{
    return text;
}

} // namespace KUtils
