// SPDX-License-Identifier: Apache-2.0
/// @file cache/FrameCache.cpp
/// @brief Opening frames, the shared frame cache, frame loading by extension
///        and the SDK's open and release bodies.
#include "cache/FrameCache.h"

#include "cache/ImportResult.h"
#include "cache/LibraryState.h"
#include "cache/SdkEntries.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvImport.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/PluginImport.h"
#include "core/FrameFileName.h"
#include "core/Log.h"
#include "core/UniFile.h"

#include <cstdint>
#include <memory>

namespace TarvelFrame {

FrameDataArray::~FrameDataArray()
{
    for (int i = count - 1; i >= 0; --i) {
        TarvelFrameData* frame = data[i];
        KUtils::logPrintf("Tarvel cache file not released %d ref:%d\n", frame->frameNumber,
                          frame->refCount);
        delete frame;
    }
    SetSize(0);
}

int indexOfFrame(const TRXUtils::TrxArray<TarvelFrameData*, int>& frames, const IUlv* frame)
{
    for (int i = 0; i < frames.count; ++i) {
        if (static_cast<const IUlv*>(frames[i]) == frame) return i;
    }
    return -1;
}

} // namespace TarvelFrame

namespace {

// Holds the frame cache's lock for one scope.
class FrameCacheLock {
public:
    FrameCacheLock() : lock_(libraryState().frameCacheLock) { lock_.enter(); }
    ~FrameCacheLock() { lock_.leave(); }
    FrameCacheLock(const FrameCacheLock&) = delete;
    FrameCacheLock& operator=(const FrameCacheLock&) = delete;

private:
    KUtils::CriticalSection& lock_;
};

// The entry, share and release lines: address (low 32 bits, as "%08X"
// prints it), count after the change, the header-only bit and the path.
void logFrameLine(const char* what, const TarvelFrameData* frame)
{
    const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame));
    KUtils::logPrintf("TarvelFrameData %s %08X %d, I:%d, %s\n", what, address, frame->refCount,
                      (frame->flags >> 2) & 1, frame->fileName.c_str());
}

// The cached frame of the key with one more reference, or null.
TarvelFrameData* shareCachedFrame(const char* path, const KUtils::HeapString& mappingText)
{
    FrameCacheLock guard;
    for (TarvelFrameData* frame : libraryState().frameCache) {
        if (!frame->fileName.equals(path) || !frame->mappingText.equals(mappingText.c_str())) {
            continue;
        }
        int32_t nanoseconds = 0;
        const int64_t seconds = KUtils::getFileModTime(path, nanoseconds);
        if (seconds != frame->fileTime || nanoseconds != frame->fileTimeNanoseconds) continue;
        ++frame->refCount;
        logFrameLine("refCount++", frame);
        return frame;
    }
    return nullptr;
}

// Gives back one reference to frame (null and unknown pointers ignored).
void releaseFrame(const IUlv* frame)
{
    if (!frame) return;
    TarvelFrameData* doomed = nullptr;
    {
        FrameCacheLock guard;
        LibraryState& state = libraryState();
        int index = TarvelFrame::indexOfFrame(state.frameCache, frame);
        if (index >= 0) {
            TarvelFrameData* cached = state.frameCache[index];
            --cached->refCount;
            logFrameLine("refCount--", cached);
            if (cached->refCount <= 0) {
                state.frameCache.Remove(index, 1, false, true);
                doomed = cached;
            }
        } else if ((index = TarvelFrame::indexOfFrame(state.unsharedFrames, frame)) >= 0) {
            doomed = state.unsharedFrames[index];
            state.unsharedFrames.Remove(index, 1, false, true);
        }
    }
    // Out of every list, so no other thread can reach it any more.
    delete doomed;
}

} // namespace

int TarvelFrameData::loadFile(const char* path, const char* mappingText, int64_t maxVox,
                              bool singleTry, bool infoOnly)
{
    for (ChannelSlot& slot : channels) slot.clearData();
    clearContents();
    reservedFlag = false;
    if (!path || !*path) return ImportCannotOpen;

    // Taken before the import: a file rewritten while it is read then keeps
    // a key that differs from its new time, and the next open loads it again.
    int32_t nanoseconds = 0;
    const int64_t seconds = KUtils::getFileModTime(path, nanoseconds);
    int result;
    if (infoOnly) {
        result = importFrameInfo(path, this, mappingText, maxVox);
    } else {
        const KUtils::HeapString extension = KUtils::getLowerExtension(path);
        if (extension.equals("ulv")) {
            result = importUlvFile(this, path, singleTry, false);
        } else if (extension.equals("f3d")) {
            result = importF3DFrame(path, this, mappingText, false);
        } else if (extension.equals("vdb")) {
            result = importVDBFrame(path, this, mappingText, false, maxVox);
        } else {
            result = ImportCannotOpen;
        }
    }

    if (result == ImportOk) {
        fileName.assign(path);
        fileTime = seconds;
        fileTimeNanoseconds = nanoseconds;
    } else {
        fileName.assign("");
        fileTime = 0;
        fileTimeNanoseconds = 0;
    }
    return result;
}

TarvelFrameData* openFrame(const char* path, const char* mappingText, int64_t maxVox,
                           bool infoOnly)
{
    const KUtils::HeapString mappings(mappingText ? mappingText : "");
    const bool shared = maxVox == -1 && !infoOnly;
    if (shared) {
        if (TarvelFrameData* cached = shareCachedFrame(path, mappings)) return cached;
    }

    // The load runs without the cache's lock: other opens and releases go on.
    auto frame = std::make_unique<TarvelFrameData>();
    if (frame->loadFile(path, mappings.c_str(), maxVox, true, infoOnly) != ImportOk) {
        return nullptr;
    }
    // loadFile has set fileName and the file's time as it was before the load.
    frame->mappingText = mappings;

    if (shared) return registerSharedFrame(frame.release());
    // Not shared, but kept track of so that its release can delete it.
    FrameCacheLock guard;
    libraryState().unsharedFrames.Append(frame.get());
    return frame.release();
}

TarvelFrameData* registerSharedFrame(TarvelFrameData* frame)
{
    if (!frame) return nullptr;
    FrameCacheLock guard;
    TarvelFrame::FrameDataArray& cache = libraryState().frameCache;
    if (TarvelFrame::indexOfFrame(cache, frame) >= 0) {
        ++frame->refCount;
        logFrameLine("refCount++", frame);
        return frame;
    }
    cache.Append(frame);
    frame->refCount = 1;
    logFrameLine("refCount=1", frame);
    return frame;
}

void releaseSharedFrame(TarvelFrameData* frame) { releaseFrame(frame); }

TarvelFrameData* openFrameWithDefaultMappings(const char* path)
{
    const KUtils::HeapString mappings = CacheIO::getDefaultChannelMappings(path);
    return openFrame(path, mappings.c_str(), -1, false);
}

unsigned int TarvelSDKGetVersionNumber() { return 0x31200; }

IUlv* newIUlv(const char* path) { return openFrameWithDefaultMappings(path); }

void deleteIUlv(IUlv* frame) { releaseFrame(frame); }
