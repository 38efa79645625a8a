// SPDX-License-Identifier: Apache-2.0
/// @file core/Log.h
/// @brief The product log, the debugger output and bounded text primitives.
///
/// The library reports through two channels. `logPrintf` appends one message to
/// the module's log file (with an optional date/time prefix and an optional
/// echo on standard output); a message whose format begins with '#' also goes,
/// '#' included, to the debugger output. `debugPrintf` writes diagnostic text
/// to the debugger output only. Each module that links the library has its own
/// log settings and its own log mutex.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace KUtils {

/// The log state of this module. Nothing in the system changes it, so the
/// log file cannot be opened and nothing is echoed: only '#' messages are seen.
struct LogSettings {
    char path[512] = {};          ///< log file; empty: no file output
    bool prefixEnabled = false;   ///< precede messages with "[date|time] "
    bool echo = false;            ///< also print messages on standard output
};

/// The settings of this module's log (process-wide within the module).
LogSettings& logSettings();

/// Appends one printf-style message to the product log. A null format does
/// nothing. Formats beginning with '#' also reach the debugger output.
void logPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Sends printf-style text to the debugger output only, cut at 4095 characters.
void debugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Local time of t (seconds since 1970) as "hh:mm:ss".
/// @return the text length, -1 when cut, 0 with an empty text when t has no
///         local time.
int formatLogTime(char* buf, int size, int64_t t);

/// Local date of t as "%i/%s/%i" (year, month abbreviation, day of month).
/// @return as formatLogTime.
int formatLogDate(char* buf, int size, int64_t t);

/// Copies src into dst, at most size - 1 characters, always terminated.
/// @return the number of characters copied plus 1; 0 (nothing written) when
///         size <= 0.
int boundedCopy(char* dst, const char* src, int size);

/// printf into buf with room for size bytes, always terminated.
/// @return the text length when it fitted, -1 when it was cut or the format
///         failed; 0 (nothing written) when size <= 0.
int safeSnprintf(char* buf, int size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

/// safeSnprintf over an argument list (the list is consumed).
int safeVsnprintf(char* buf, int size, const char* fmt, va_list args);

/// Length of s, but at most max (0 when max <= 0).
int boundedLength(const char* s, int max);

} // namespace KUtils
