// SPDX-License-Identifier: Apache-2.0
/// @file core/RawMemory.h
/// @brief Raw allocation helpers: 128-byte aligned blocks and malloc blocks with room to spare.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// `size` bytes aligned to 128, with at least 8 bytes before them that hold
/// the allocator's pointer; null on failure or when the size overflows.
void* newAligned128(size_t size);
/// Frees a block of newAligned128; nothing for null.
void deleteAligned128(void* p);

/// malloc of n + 4 bytes; null when that overflows.
void* allocBlock(size_t n);
/// malloc of count * size + 4 bytes, not zeroed; null when that overflows.
void* allocBlocks(size_t count, size_t size);
/// free.
void freeBlock(void* p);

} // namespace KUtils
