// SPDX-License-Identifier: Apache-2.0
/// @file cache/Inflate.h
/// @brief Inflating one complete zlib stream into a buffer of known size.
#pragma once

#include "cache/DecodeOutcome.h"

#include <cstdint>

/// Inflates one complete zlib stream (zlib header, 15-bit window) of srcLen
/// bytes into dst, which holds dstLen bytes. Lengths are 64-bit; buffers past
/// 4 GiB are fed to zlib in pieces. zlib's own state and window are asked
/// for through the library's allocation hook (core/Alloc.h).
/// @return Decoded only when the stream ended within dstLen output bytes;
///         NoMemory when zlib could not have its state or window (Z_MEM_ERROR);
///         BadData when the stream needs more room, is truncated or is
///         damaged, or the arguments are out of range. Every failure logs
///         "[ERROR] Decompressing Zip (%d)\n" with zlib's result.
/// @param produced when not null, receives the bytes written to dst. Callers
///         that need a full buffer compare it with dstLen: a stream may end
///         early, leaving the rest of dst as it was.
DecodeOutcome inflateBuffer(const void* src, int64_t srcLen, void* dst, int64_t dstLen,
                            int64_t* produced = nullptr);

/// inflateBuffer for a stream that must fill dst exactly: Decoded only when
/// it ends with dstLen bytes written; a stream that ends early is BadData.
DecodeOutcome inflateExactly(const void* src, int64_t srcLen, void* dst, int64_t dstLen);
