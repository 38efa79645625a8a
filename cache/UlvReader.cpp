// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvReader.cpp
/// @brief Checked reads and seeks of the cache file and the read's bounds.
#include "cache/UlvReader.h"

#include "cache/ParticleChannelTable.h"
#include "cache/TarvelFrameData.h"
#include "core/Log.h"

#include <cstring>

namespace TarvelFrame {

// Every failed check ends here. The message goes through "%s", so it is printed as plain text and
// never read as a format string.
void failRead(const char* message)
{
    if (message) KUtils::logPrintf("%s", message);
    throw IOErrException();
}

void readChecked(void* buffer, size_t size, size_t count, FILE* file, const char* message)
{
    // fread of zero items returns 0, so a zero size with a non-zero count would fail. Returning
    // first lets empty reads succeed, such as readArray with a count of 0, whose buffer may not
    // exist.
    if (size == 0 || count == 0) return;
    if (std::fread(buffer, size, count, file) != count) failRead(message);
}

void seekChecked(FILE* file, int64_t offset, int origin, const char* message)
{
    // A negative absolute position is refused before it is cast to off_t.
    if (origin == SEEK_SET && offset < 0) failRead(message);
    if (fseeko(file, static_cast<off_t>(offset), origin) != 0) failRead(message);
}

int64_t particleDecodeBytes(int channel, int64_t count)
{
    // Example: 1000 particles of a channel of w words take 1000 x w x 4 bytes. The ID channel adds
    // 4000 bytes for its index order.
    const int64_t n = count > 0 ? count : 0;
    int64_t bytes = n * wordsPerParticle(channel) * 4;
    if (channel == kParticleId) bytes += n * 4;
    return bytes;
}

UlvReader::UlvReader(FILE* file_, int64_t fileSize_, TarvelFrameData& frame_, bool headerOnly_)
    : file(file_), fileSize(fileSize_), frame(frame_), headerOnly(headerOnly_),
      decodeBudget_(readBudgetFor(fileSize_))
{
}

int64_t UlvReader::readBudgetFor(int64_t fileSize)
{
    // Example: a 1000-byte file gets 1000 x 1024 + 1048576 = 2072576 bytes. A negative size gets
    // only the 1048576 allowance.
    const int64_t bytes = fileSize > 0 ? fileSize : 0;
    // The largest size whose budget still fits in 63 bits; beyond it the
    // budget saturates instead of wrapping to a negative figure.
    constexpr int64_t kLargestExact = (INT64_MAX - kDecodeAllowance) / kDecodeRatio;
    if (bytes > kLargestExact) return INT64_MAX;
    return bytes * kDecodeRatio + kDecodeAllowance;
}

int64_t UlvReader::bytesLeft() const
{
    const int64_t at = ftello(file);
    // A failed ftello (-1), or a position left past the end by a seek, counts as nothing left, so
    // any later require of a positive n fails.
    if (at < 0 || at > fileSize) return 0;
    return fileSize - at;
}

void UlvReader::require(int64_t n, const char* message) const
{
    // A negative n is a broken value, not a short file, so it throws without the read's message.
    if (n < 0) failRead();
    if (n > bytesLeft()) failRead(message);
}

void UlvReader::skip(int64_t n, const char* message)
{
    require(n, message);
    if (n > 0) seekChecked(file, n, SEEK_CUR, message);
}

void UlvReader::seekPast(int64_t n)
{
    if (n < 0) failRead();
    const int64_t left = bytesLeft();
    // The seek is clamped to the end. Example: a size of 100 with 40 bytes left moves 40, and the
    // next readInt32 fails with its own text.
    if (n > 0) seekChecked(file, n < left ? n : left, SEEK_CUR, nullptr);
}

int32_t UlvReader::readInt32(const char* message)
{
    uint8_t b[4];
    readChecked(b, 1, sizeof b, file, message);
    // The bytes are little-endian whatever the host's order: 01 00 00 80 gives 0x80000001, a
    // negative int32.
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
}

int64_t UlvReader::readInt64(const char* message)
{
    uint8_t b[8];
    readChecked(b, 1, sizeof b, file, message);
    uint64_t v = 0;
    // b[7] is shifted in first, so it ends as the most significant byte.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return static_cast<int64_t>(v);
}

float UlvReader::readFloat(const char* message)
{
    const int32_t bits = readInt32(message);
    float v;
    // memcpy carries the bits over unchanged, with no aliasing cast.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void UlvReader::readBytes(void* dst, size_t n, const char* message)
{
    readChecked(dst, 1, n, file, message);
}

void UlvReader::checkCount(int32_t n, int64_t minRecordBytes) const
{
    // The product is taken in 64 bits, so a count near 2^31 times a record size cannot wrap.
    // Example: 10 records of 16 bytes need 160 bytes left.
    if (n < 0 || static_cast<int64_t>(n) * minRecordBytes > bytesLeft()) failRead();
}

int32_t UlvReader::readCount(int64_t minRecordBytes, const char* message)
{
    const int32_t n = readInt32(message);
    checkCount(n, minRecordBytes);
    return n;
}

int32_t UlvReader::readGroupCount(int64_t minRecordBytes, const char* message)
{
    const int32_t n = readInt32(message);
    if (n < 0) frame.particleGroups.SetSize(n);  // logs the negative size
    checkCount(n, minRecordBytes);
    return n;
}

void UlvReader::sizeGroups(int32_t n)
{
    // Only growth is charged. Example: with 3 groups held, n = 5 costs 2 x sizeof(PGroup);
    // shrinking costs nothing and refunds nothing.
    const int64_t added = int64_t{n} - frame.particleGroups.count;
    if (added > 0) spendDecodeBudget(added * static_cast<int64_t>(sizeof(TarvelFrameData::PGroup)));
    // Exact growth: the array's spare room would be records held uncharged.
    if (!frame.particleGroups.SetSize(n, nullptr, true)) failRead();
    // It is called after every successful resize, shrinking included.
    frame.forgetListedGroups();
}

int32_t UlvReader::readNonNegative(const char* message)
{
    const int32_t n = readInt32(message);
    if (n < 0) failRead();
    return n;
}

void UlvReader::readString(KUtils::HeapString& out)
{
    // The heap string reads the length again; it would take -1 as "measure
    // the text", so the stored length is checked here first.
    const int32_t n = readInt32(nullptr);
    if (n < 0 || n > bytesLeft()) failRead();
    // The position steps back over the length just checked, because readFromFile reads that length
    // itself.
    seekChecked(file, -4, SEEK_CUR, nullptr);
    if (!out.readFromFile(file)) failRead();
}

void UlvReader::spendDecodeBudget(int64_t bytes)
{
    // A negative amount would raise the budget, so it throws. Checking before subtracting keeps
    // the budget at zero or above.
    if (bytes < 0 || bytes > decodeBudget_) failRead();
    decodeBudget_ -= bytes;
}

void UlvReader::setParticleCount(PGroup& group, int32_t count)
{
    // Only a raised count is charged, and only for channels held compressed but not yet
    // decompressed. Example: 100 to 150 particles costs 50 x w x 4 bytes per such channel, plus
    // 200 for IDs.
    if (count > group.particleCount) {
        for (int c = 0; c < 32; ++c) {
            const PGroupChannel& ch = group.channels[c];
            if (ch.compressed.count == 0 || ch.decompressed.count > 0) continue;
            spendDecodeBudget(particleDecodeBytes(c, count) - particleDecodeBytes(c, group.particleCount));
        }
    }
    group.particleCount = count;
}

} // namespace TarvelFrame
