// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/UlvFiles.h
/// @brief Helpers for reading written cache files back: import from bytes,
///        patch fields of a written file, count open descriptors and
///        registered paths.
#pragma once

#include "tests/support/StreamWriter.h"

#include <cstdint>
#include <string>

class TarvelFrameData;

namespace trxtest {

/// Writes bytes to path and imports them into frame with a single try.
/// @return the import's status.
int importBytes(const Bytes& bytes, const std::string& path, TarvelFrameData& frame,
                bool headerOnly);

/// Overwrites 8 little-endian bytes at `at` (4 bytes: `patchI32`).
void patchI64(Bytes& bytes, size_t at, int64_t value);

/// The number of descriptors this process has open.
int openDescriptorCount();
/// The number of paths in the module's open-file registry.
int registeredPathCount();

/// A coded symbol block of the tree form with one table entry: every symbol
/// decodes to `base` without reading a bit.
Bytes oneEntrySymbolBlock(int32_t base);

} // namespace trxtest
