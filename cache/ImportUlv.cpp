// SPDX-License-Identifier: Apache-2.0
/// @file cache/ImportUlv.cpp
/// @brief `TarvelFrameData::ImportUlv`: opens, registers and locks a cache
///        file, reads its footer, chunk list and header, and ends every path
///        with the file closed and unregistered.
#include "cache/ImportResult.h"
#include "cache/OpenFileGuard.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "core/Alloc.h"
#include "core/Log.h"
#include "platform/FileOpen.h"
#include "platform/Sleep.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

using TarvelFrame::seekChecked;
using TarvelFrame::UlvReader;

constexpr char kFooterMagic[8] = {'U', 'L', 'V', 'O', '2', 'T', 'R', 'X'};
// Opening without a single try retries a file that is busy (EINVAL).
constexpr int kOpenAttempts = 30;
constexpr int kOpenRetryMs = 200;

// Only a regular file is opened: a named pipe or a device would block the
// open or the reads, and is refused at once like a file that cannot be opened.
FILE* openCacheFile(const char* path, bool singleTry)
{
    for (int attempt = 1;; ++attempt) {
        FILE* f = platform::openRegularFileStream(path);
        if (f || singleTry || errno != EINVAL || attempt >= kOpenAttempts) return f;
        platform::sleepMilliseconds(kOpenRetryMs);
    }
}

/// What a read may change besides the contents that `clearContents` and
/// `reset` restore: put back when the file turns out broken.
struct FrameSnapshot {
    int32_t resolution[3];
    float transform[12];
    int32_t fileVersion;

    explicit FrameSnapshot(const TarvelFrameData& f) : fileVersion(f.fileVersion)
    {
        std::memcpy(resolution, f.resolution, sizeof resolution);
        std::memcpy(transform, f.transform, sizeof transform);
    }
    void restore(TarvelFrameData& f) const
    {
        std::memcpy(f.resolution, resolution, sizeof resolution);
        std::memcpy(f.transform, transform, sizeof transform);
        f.fileVersion = fileVersion;
    }
};

enum class Footer { Found, Missing, NegativeOffset };

// Reads the footer; on success leaves dataOffset and the reader's version.
Footer readFooter(UlvReader& r, int64_t& dataOffset)
{
    char magic[8];
    seekChecked(r.file, r.fileSize - 8, SEEK_SET, "Failed while seeking to ulvo2 magic!\n");
    r.readBytes(magic, sizeof magic, "Failed reading ulvo2 magic!\n");
    if (std::memcmp(magic, kFooterMagic, sizeof magic) != 0) return Footer::Missing;

    seekChecked(r.file, r.fileSize - 12, SEEK_SET, "Failed to seek to ulvo2 version!\n");
    r.version = r.readInt32("Failed reading ulvo2 version!\n");
    r.frame.fileVersion = r.version;
    if (r.version <= 3) {
        seekChecked(r.file, r.fileSize - 16, SEEK_SET, "Failed seeking to marker chunk!\n");
        dataOffset = r.readInt32("Failed reading ulvo2 data offset!\n");
        if (dataOffset < 0) return Footer::NegativeOffset;
    } else {
        seekChecked(r.file, r.fileSize - 20, SEEK_SET, "Failed seeking to marker chunk!\n");
        dataOffset = r.readInt64("Failed reading ulvo2 data offset!\n");
    }
    return Footer::Found;
}

int64_t fileSizeOf(FILE* f)
{
    seekChecked(f, 0, SEEK_END, "Failed to seek to EOF!\n");
    const int64_t size = ftello(f);
    if (size < 0) TarvelFrame::failRead();
    return size;
}

} // namespace

int TarvelFrameData::ImportUlv(const char* path, bool singleTry, bool headerOnly)
{
    reset(headerOnly);
    delete[] gridBlob;  // a blob of no words is no blob
    gridBlob = nullptr;
    gridBlobInts = 0;
    frameNumber = 0;
    const FrameSnapshot before(*this);

    if (!path || !*path) return ImportCannotOpen;
    TarvelFrame::OpenFileGuard guard(openCacheFile(path, singleTry), path);
    if (!guard.file()) return ImportCannotOpen;
    // A registry that cannot allocate throws; the guard still closes the file.
    if (!guard.acquire(false)) return ImportCannotOpen;

    try {
        UlvReader reader(guard.file(), fileSizeOf(guard.file()), *this, headerOnly);
        int64_t dataOffset = 0;
        const Footer footer = readFooter(reader, dataOffset);
        if (footer == Footer::NegativeOffset) {
            guard.close(written);
            return ImportCannotOpen;
        }
        seekChecked(reader.file, 0, SEEK_SET, nullptr);
        if (footer == Footer::Missing) {
            KUtils::logPrintf(
                "Failed reading the ulvo2 file footer!\nThe file is damaged, incomplete or in "
                "unsupported file format.\nIf the file was saved by Tarvel 2.2 or older, please "
                "simulate the scene again, but note that the results may differ.\n");
            guard.close(written);
            return ImportNoFooter;
        }
        TarvelFrame::readUlvChunks(reader, dataOffset);
        TarvelFrame::readUlvHeader(reader);
        guard.close(written);
        if (headerOnly) {
            // One word that holds no record: expansion finds nothing.
            int32_t* word = nullptr;
            if (!KUtils::newArray(word, 1)) TarvelFrame::failRead();
            *word = 0;
            delete[] gridBlob;
            gridBlob = word;
            gridBlobInts = 1;
        }
        return ImportOk;
    } catch (const TarvelFrame::IOErrException&) {
        KUtils::debugPrintf("TarvelFrameData::ImportUlv broken file. File is: %s\n", path);
    } catch (const std::bad_alloc&) {
        KUtils::debugPrintf("TarvelFrameData::ImportUlv bad memory allocation. File is: %s\n", path);
    }
    // Nothing of a broken file stays in the frame.
    guard.close(written);
    clearContents();
    reset(headerOnly);
    frameNumber = 0;
    before.restore(*this);
    return ImportBrokenFile;
}
