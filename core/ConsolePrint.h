// SPDX-License-Identifier: Apache-2.0
/// @file core/ConsolePrint.h
/// @brief The console: its size and printing with colour escapes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// Size that the console functions give when standard output is not a
/// terminal.
constexpr int kDefaultConsoleColumns = 80;
constexpr int kDefaultConsoleRows = 25;

/// The terminal's columns and rows.
/// @return false, with the defaults above, when standard output is not a
///         terminal.
bool consoleSize(int* columns, int* rows);

/// The terminal's columns, or kDefaultConsoleColumns.
int consoleWidth();

/// Prints `text` on standard output. The colour escapes "\x1b[0;31m" (red),
/// "\x1b[0;32m", "\x1b[0;33m", "\x1b[0;34m", "\x1b[1;34m", "\x1b[0;35m" and
/// the restore "\x1b[0m" are kept only with `useColor` on a terminal, where
/// the colour is restored at the end; every other escape (ESC up to the next
/// 'm') is removed. An escape of 64 bytes or more before its 'm' prints
/// "kutils_cprint: Incorrect ESC length!" and ends the scan. With standard
/// output closed nothing is written but "kutils_cprint: Invalid handle!"
/// through `puts`.
void colorPrintText(bool useColor, const char* text);

/// What colorPrintText writes for `text` when colour is on (`color`) or off.
/// Sets `escapeTooLong` when the scan ended at an over-long escape.
void renderColorText(bool color, const char* text, char* out, bool& escapeTooLong);

} // namespace KUtils

/// printf-style colorPrintText.
void kutils_cprint(bool useColor, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
