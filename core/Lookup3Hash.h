// SPDX-License-Identifier: Apache-2.0
/// @file core/Lookup3Hash.h
/// @brief Bob Jenkins' lookup3 hash ("hashlittle") of a byte string.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// lookup3's hashlittle of `length` bytes at `bytes`, read a byte at a time
/// as little-endian words (so the result is the same on any machine), with
/// the initial value `initval`. The open-file registry hashes addresses with
/// it; HDF5 seals its metadata blocks with it (initial value 0).
uint32_t lookup3Hash(const void* bytes, size_t length, uint32_t initval = 0);

} // namespace KUtils
