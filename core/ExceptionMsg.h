// SPDX-License-Identifier: Apache-2.0
/// @file core/ExceptionMsg.h
/// @brief The library's own exception: a printf-style message of at most 1023
///        characters. No base class; thrown by value.
#pragma once

namespace KUtils {

class ExceptionMsg {
public:
    /// Formats the message into `text`, cut to 1023 characters, always
    /// terminated. A null format gives the empty text.
    explicit ExceptionMsg(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// Copies all 1024 bytes of `text`.
    ExceptionMsg(const ExceptionMsg& other);
    ExceptionMsg& operator=(const ExceptionMsg& other);
    /// Nothing to release.
    virtual ~ExceptionMsg();
    /// The message text.
    virtual const char* message() const;

    char text[1024];
};

} // namespace KUtils
