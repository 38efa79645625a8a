// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/UlvFiles.cpp
/// @brief Helpers for reading written cache files back.
#include "tests/support/UlvFiles.h"

#include "cache/OpenFileRegistry.h"
#include "cache/TarvelFrameData.h"
#include "threads/GlobalLock.h"

#include <dirent.h>

#include <fstream>

namespace trxtest {

int importBytes(const Bytes& bytes, const std::string& path, TarvelFrameData& frame, bool headerOnly)
{
    {
        // The stream is scoped, so it is flushed and closed before the import opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return frame.ImportUlv(path.c_str(), true, headerOnly);
}

void patchI64(Bytes& bytes, size_t at, int64_t value)
{
    // Byte i gets bits 8i to 8i+7, least significant first; at() throws std::out_of_range past the
    // end. E.g. 0x0102 writes 02 01 then six zero bytes.
    for (int i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

int openDescriptorCount()
{
    // Counts every entry readdir gives, "." and ".." and the listing's own descriptor included, so
    // only the difference between two counts means anything; gives 0 when the folder cannot be
    // opened.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

int registeredPathCount()
{
    KUtils::CriticalSection& lock = KUtils::globalLock();
    lock.enter();
    const int n = TarvelFrame::openFileRegistry().entryCount();
    lock.leave();
    return n;
}

Bytes oneEntrySymbolBlock(int32_t base)
{
    // Bits least significant first: mode 0 (8), S = 1 (32), base (32),
    // W = 1 (6), V = 1 (6), then the entry: flag 1, weight 1, value 0.
    uint64_t bits[2] = {0, 0};
    int at = 0;
    // Appends the low n bits of v at bit position at, filling bits[0] from bit 0 upward, then
    // bits[1].
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i, ++at)
            if ((v >> i) & 1) bits[at / 64] |= uint64_t{1} << (at % 64);
    };
    put(0, 8);
    put(1, 32);
    put(static_cast<uint32_t>(base), 32);
    put(1, 6);
    put(1, 6);
    put(1, 1);
    put(1, 1);
    put(0, 1);
    Bytes out;
    // The two words go out as 16 bytes, least significant first; the fields take 8+32+32+6+6+3 =
    // 87 bits and the rest stay zero.
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(bits[i / 8] >> (8 * (i % 8))));
    return out;
}

} // namespace trxtest
