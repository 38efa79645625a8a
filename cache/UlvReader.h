// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvReader.h
/// @brief The cache reader's file access and the state of one read, shared by
///        the steps of `TarvelFrameData::ImportUlv` (private to the reader).
///
/// Every value that sizes something is checked here before it is used: sizes
/// and counts against the bytes left in the file (in 64 bits), and what a
/// read makes beyond the bytes the file holds (decoded particle data, each
/// group's copy of raw particle data, what chunk 1002's channels decompress
/// to at the group's final count, the zone tables of each decode of a
/// compressed stream, and the group records, each a few kilobytes whatever
/// the file spends on it) against one budget proportional
/// to the file's size. A failed check throws `IOErrException`, which
/// `ImportUlv` turns into a broken-file status.
#pragma once

#include "core/HeapString.h"
#include "core/TrxArray.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class PGroup;
class TarvelFrameData;

namespace TarvelFrame {

/// What a channel of `count` particles takes decoded: the words a host reads
/// (count x words x 4 bytes) and for IDs the index order that a lookup may
/// build (count x 4). A negative count counts as 0. That is all the frame
/// keeps of a channel's decode, succeeded or failed. What the decode sizes
/// besides is released before it returns and not counted here: the scratch
/// that puts the values in order (tag 13, methods 3 and 4; about the words,
/// bit planes rounding the count up to a multiple of 32) and the decoder
/// made for the stream, with the work arrays of its coded zones (each at
/// most its zone's floats, so at most the words). A decode's peak is thus at
/// most about three times the words it keeps (twice for method 2). What a
/// stream's zone count makes its decoder size is not bounded by the words:
/// the reader charges it for each decode
/// (`SGCompressor<1>::decodeOverheadBytes`).
int64_t particleDecodeBytes(int channel, int64_t count);

/// A failed read, seek or content check of the cache file; caught only by
/// `TarvelFrameData::ImportUlv`.
struct IOErrException {};

/// fread of count items of size bytes; when size and count are both non-zero
/// and fewer items arrive, logs `message` (nothing for null) and throws.
/// @throw IOErrException
void readChecked(void* buffer, size_t size, size_t count, FILE* file, const char* message);

/// 64-bit seek; when it fails (a negative position included), logs `message`
/// (nothing for null) and throws.
/// @throw IOErrException
void seekChecked(FILE* file, int64_t offset, int origin, const char* message);

/// The state of one read of a cache file.
class UlvReader {
public:
    /// Decoded particle data may take this many bytes per byte of the file...
    static constexpr int64_t kDecodeRatio = 1024;
    /// ...plus this many, so that small files still decode small groups.
    static constexpr int64_t kDecodeAllowance = 1 << 20;

    UlvReader(FILE* file, int64_t fileSize, TarvelFrameData& frame, bool headerOnly);

    /// The read budget of a file of fileSize bytes: kDecodeRatio per byte
    /// plus kDecodeAllowance, INT64_MAX when that does not fit in 63 bits
    /// (a negative size counts as 0).
    static int64_t readBudgetFor(int64_t fileSize);

    FILE* const file;
    const int64_t fileSize;
    TarvelFrameData& frame;
    const bool headerOnly;
    int32_t version = 0;       ///< from the footer: selects field widths
    bool boundsKnown = false;  ///< the particle bounds are set (chunk 1000 or a section)

    /// Bytes between the read position and the end of the file.
    int64_t bytesLeft() const;
    /// Checks, before anything is allocated for them, that the file holds the
    /// n bytes a read is about to take: throws when n is negative, and when
    /// the file is too short logs `message`, the text of that read, first.
    void require(int64_t n, const char* message) const;
    /// Passes over n bytes as a read does (checked by `require`).
    void skip(int64_t n, const char* message);
    /// Passes over n bytes as a seek does: a negative n throws; a seek past
    /// the end stops there, so that the next read fails with its own text.
    void seekPast(int64_t n);

    int32_t readInt32(const char* message);
    int64_t readInt64(const char* message);
    float readFloat(const char* message);
    void readBytes(void* dst, size_t n, const char* message);
    /// A count of records of at least `minRecordBytes` bytes each: throws
    /// when it is negative or the records cannot fit in the bytes left.
    int32_t readCount(int64_t minRecordBytes, const char* message);
    /// A count of particle groups, as readCount; a negative count is first
    /// given to the frame's group array, which reports it as it refuses it.
    int32_t readGroupCount(int64_t minRecordBytes, const char* message);
    /// Sizes the frame's group array to n (existing groups kept) after
    /// taking the records it adds from the budget.
    /// @throw IOErrException when the budget does not hold them or the
    ///        array cannot be sized.
    void sizeGroups(int32_t n);
    /// Reads `count` elements the file is about to give into `array`, sized
    /// for them: a count past the end of the file logs `message`, the text of
    /// that read, before anything is allocated; a negative count goes to the
    /// array, which reports it as it refuses it.
    /// @throw IOErrException when the file or the array cannot hold them.
    template <class T, class Index>
    void readArray(TRXUtils::TrxArray<T, Index>& array, int32_t count, const char* message);
    /// A non-negative int32 (particle counts).
    int32_t readNonNegative(const char* message);
    /// A string {int32 n; n bytes}: n must lie in 0 to bytesLeft (-1, which
    /// the heap string would measure, is a broken file too).
    void readString(KUtils::HeapString& out);

    /// Takes `bytes` of what the read makes from its budget.
    /// @throw IOErrException when the budget does not hold them.
    void spendDecodeBudget(int64_t bytes);
    /// Sets the group's particle count. A stored channel that is not yet
    /// decoded decodes to what the count asks for, and was charged for the
    /// count of its group when it was read: a count raised since (a later
    /// directory or particle section) takes the difference from the budget
    /// for each such channel.
    /// @throw IOErrException when the budget does not hold it.
    void setParticleCount(PGroup& group, int32_t count);

private:
    /// Throws when n is negative or n records cannot fit in the bytes left.
    void checkCount(int32_t n, int64_t minRecordBytes) const;

    int64_t decodeBudget_;
};

/// Logs `message` (when not null) and throws: a content check failed.
[[noreturn]] void failRead(const char* message = nullptr);

template <class T, class Index>
void UlvReader::readArray(TRXUtils::TrxArray<T, Index>& array, int32_t count, const char* message)
{
    if (count >= 0) require(int64_t{count} * static_cast<int64_t>(sizeof(T)), message);
    if (!array.SetSize(count, nullptr, true)) failRead();
    readChecked(array.data, sizeof(T), static_cast<size_t>(count), file, message);
}

/// The chunk list from dataOffset (the 4 bytes there are skipped unread).
void readUlvChunks(UlvReader& reader, int64_t dataOffset);
/// The tagged header sections from offset 0. The file is closed by the
/// caller once they end.
void readUlvHeader(UlvReader& reader);
/// A particle section, tag 7 (raw) or 13 (compressed).
void readUlvParticleSection(UlvReader& reader, bool compressed);

} // namespace TarvelFrame
