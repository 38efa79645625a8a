// SPDX-License-Identifier: Apache-2.0
/// @file platform/Console.h
/// @brief The standard output as a console: whether it is a terminal, its size
///        and unbuffered writes to it.
#pragma once

#include <cstddef>

namespace platform {

/// True when standard output is an open descriptor (it may be closed, as in
/// a daemon or a program started with it shut).
bool stdoutIsOpen();

/// True when standard output is a terminal.
bool stdoutIsTerminal();

/// The terminal's columns and rows.
/// @return false when standard output is not a terminal or does not tell.
bool terminalSize(int& columns, int& rows);

/// Writes `size` bytes to standard output whole (retrying short writes),
/// after flushing what the C streams hold.
/// @return false when the write fails.
bool writeStdout(const char* text, size_t size);

} // namespace platform
