// SPDX-License-Identifier: Apache-2.0
/// @file core/RawMemory.cpp
/// @brief Aligned and padded malloc blocks.
#include "core/RawMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace KUtils {
namespace {

constexpr size_t kAlignment = 128;
// Room for the alignment and the stored pointer.
constexpr size_t kAlignedExtra = 2 * kAlignment;
// Spare bytes after every block of allocBlock and allocBlocks.
constexpr size_t kBlockSpare = 4;
constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

} // namespace

void* newAligned128(size_t size)
{
    if (size > kSizeMax - kAlignedExtra) return nullptr;
    char* raw = static_cast<char*>(std::malloc(size + kAlignedExtra));
    if (!raw) return nullptr;
    const size_t r = reinterpret_cast<uintptr_t>(raw) % kAlignment;
    // At least 8 bytes before the result hold the allocator's pointer.
    char* aligned = raw + (r <= kAlignment - sizeof(void*) ? kAlignment - r : kAlignedExtra - r);
    std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
    return aligned;
}

void deleteAligned128(void* p)
{
    if (!p) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

void* allocBlock(size_t n)
{
    if (n > kSizeMax - kBlockSpare) return nullptr;
    return std::malloc(n + kBlockSpare);
}

void* allocBlocks(size_t count, size_t size)
{
    if (size != 0 && count > (kSizeMax - kBlockSpare) / size) return nullptr;
    return std::malloc(count * size + kBlockSpare);
}

void freeBlock(void* p) { std::free(p); }

} // namespace KUtils
