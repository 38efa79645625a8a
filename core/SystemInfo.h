// SPDX-License-Identifier: Apache-2.0
/// @file core/SystemInfo.h
/// @brief System and process information: version, command line, module
///        files, temporary folder, host name and memory figures.
///
/// Text helpers follow the library's rule for a caller's buffer: they take its
/// size, cut what does not fit and always terminate (nothing is written when
/// the size is 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// Room that getOSVersionText needs.
constexpr int kOSVersionTextSize = 188;

/// The system's name and version: "%s, version %s, %s" with the kernel's
/// name, release and version, cut to 187 characters; "Generic Linux" when
/// the system does not tell. `buf` must hold kOSVersionTextSize bytes.
/// @return the length of the text.
int getOSVersionText(char* buf);

/// The same text, built on the first call and kept.
const char* osVersionText();

/// The process's arguments joined by blanks.
const char* commandLine();

/// The main program file of process `processId` (0: this process).
/// @return false, with an empty text, when it cannot be read.
bool moduleFileName(char* buf, int size, int processId);

/// The folder of this process's program file, with its trailing '/'.
/// @return true.
bool moduleFolder(char* buf, int size);

/// The file of the module (program or shared object) that contains
/// `address`; null: the module that holds this function.
/// @return 0; -1 when `buf` is null or `size` below 1 (nothing written); an
///         errno value when no module holds the address (empty text).
int moduleFileNameOfAddress(char* buf, int size, const void* address);

/// The temporary folder without trailing separators (its first character
/// always stays); "/tmp" when it does not fit.
void tempPath(char* buf, int size);

/// The host name in lower case. `*size` is the buffer's size on entry and
/// the bytes written, terminator included, on return.
/// @return 0; -1 with `*size` 0 when the name cannot be read or does not fit.
int computerName(char* buf, unsigned* size);

/// `bytes` in MiB (truncated), rounded up to a multiple of `multiple`.
int roundedMegabytes(uint64_t bytes, int multiple);

/// Total physical memory in MiB, rounded up to a multiple of 16.
int physicalMemoryMB();
/// The process's address space in MiB, rounded up to a multiple of 4.
int virtualMemoryMB();
/// The smaller of available virtual and physical memory in MiB, rounded up
/// to a multiple of 16.
int availableMemoryMB();

/// "Working set: %lld MB" for this process.
/// @return false for `size` below 1; true when the text fitted; on a failure
///         to read, false with an empty text.
bool workingSetText(char* buf, int size);
/// This process's working set in MiB; -1 on failure.
int64_t workingSetMB();

} // namespace KUtils
