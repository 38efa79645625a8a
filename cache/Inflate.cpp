// SPDX-License-Identifier: Apache-2.0
/// @file cache/Inflate.cpp
/// @brief The zlib glue of the packed colour channel and the particle channels.
#include "cache/Inflate.h"

#include "core/Alloc.h"
#include "core/Log.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMaxPiece = std::numeric_limits<uInt>::max();

// Hands zlib the next piece of a buffer once it has used up the last one.
void feed(Bytef*& next, uInt& avail, int64_t& left, Bytef* base, int64_t total)
{
    if (avail != 0 || left == 0) return;
    const int64_t piece = std::min(left, kMaxPiece);
    next = base + (total - left);
    avail = static_cast<uInt>(piece);
    left -= piece;
}

// zlib's state and window through the allocation hook, so that a refusal
// reaches zlib as the Z_MEM_ERROR of a system out of memory.
voidpf allocateForZlib(voidpf /*opaque*/, uInt items, uInt size)
{
    return KUtils::newNoThrow(static_cast<size_t>(items) * size);
}

void freeForZlib(voidpf /*opaque*/, voidpf address)
{
    KUtils::releaseNoThrow(address);
}

} // namespace

DecodeOutcome inflateBuffer(const void* src, int64_t srcLen, void* dst, int64_t dstLen,
                            int64_t* produced)
{
    if (produced) *produced = 0;
    if (!src || srcLen < 0 || dstLen < 0) return DecodeOutcome::BadData;

    // zlib refuses a null output even for an empty one.
    Bytef spare = 0;
    Bytef* out = dst ? static_cast<Bytef*>(dst) : &spare;
    if (!dst) dstLen = 0;
    Bytef* in = static_cast<Bytef*>(const_cast<void*>(src));

    z_stream strm;
    std::memset(&strm, 0, sizeof strm);
    strm.zalloc = allocateForZlib;
    strm.zfree = freeForZlib;
    int result = inflateInit(&strm);
    if (result != Z_OK) {
        KUtils::logPrintf("[ERROR] Decompressing Zip (%d)\n", result);
        return result == Z_MEM_ERROR ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
    }

    int64_t inLeft = srcLen;
    int64_t outLeft = dstLen;
    strm.next_in = in;
    strm.next_out = out;
    // Buffers below 4 GiB take exactly one inflate call; larger ones take one
    // per piece while the call used up its piece.
    do {
        feed(strm.next_in, strm.avail_in, inLeft, in, srcLen);
        feed(strm.next_out, strm.avail_out, outLeft, out, dstLen);
        result = inflate(&strm, Z_SYNC_FLUSH);
    } while (result == Z_OK &&
             ((strm.avail_in == 0 && inLeft > 0) || (strm.avail_out == 0 && outLeft > 0)));

    if (produced) *produced = dstLen - outLeft - static_cast<int64_t>(strm.avail_out);
    if (result != Z_STREAM_END) KUtils::logPrintf("[ERROR] Decompressing Zip (%d)\n", result);
    inflateEnd(&strm);
    if (result == Z_STREAM_END) return DecodeOutcome::Decoded;
    // The window is had on the first inflate call: its refusal is the
    // machine's, every other result the stream's.
    return result == Z_MEM_ERROR ? DecodeOutcome::NoMemory : DecodeOutcome::BadData;
}

DecodeOutcome inflateExactly(const void* src, int64_t srcLen, void* dst, int64_t dstLen)
{
    int64_t produced = 0;
    const DecodeOutcome inflated = inflateBuffer(src, srcLen, dst, dstLen, &produced);
    if (inflated != DecodeOutcome::Decoded) return inflated;
    return produced == dstLen ? DecodeOutcome::Decoded : DecodeOutcome::BadData;
}
