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
#include "core/NoThrowCall.h"
#include "threads/ScopedEnter.h"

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
class FrameCacheLock : public KUtils::ScopedEnter<KUtils::CriticalSection> {
public:
    FrameCacheLock() : ScopedEnter(libraryState().frameCacheLock) {}
};

// The entry, share and release lines: address (low 32 bits, as "%08X"
// prints it), count after the change, the header-only bit and the path.
void logFrameLine(const char* what, const TarvelFrameData* frame)
{
    const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame));
    KUtils::logPrintf("TarvelFrameData %s %08X %d, I:%d, %s\n", what, address, frame->refCount,
                      (frame->flags >> 2) & 1, frame->fileName.c_str());
}

// The file recorded for a cached frame, or null when it was not known.
const platform::FileIdentity* recordedFile(const TarvelFrameData* frame)
{
    for (const TarvelFrame::CachedFrameFile& record : libraryState().frameFiles) {
        if (record.frame == frame) return &record.file;
    }
    return nullptr;
}

void forgetFile(const TarvelFrameData* frame)
{
    TRXUtils::TrxArray<TarvelFrame::CachedFrameFile, int>& records = libraryState().frameFiles;
    for (int i = 0; i < records.count; ++i) {
        if (records[i].frame == frame) {
            records.Remove(i, 1, false, true);
            return;
        }
    }
}

// The cached frame of the key with one more reference, or null. The file's
// identity is read once, when a frame's path and mappings match.
TarvelFrameData* shareCachedFrame(const char* path, const KUtils::HeapString& mappingText)
{
    FrameCacheLock guard;
    bool read = false;
    bool known = false;
    platform::FileIdentity current;
    for (TarvelFrameData* frame : libraryState().frameCache) {
        if (!frame->fileName.equals(path) || !frame->mappingText.equals(mappingText.c_str())) {
            continue;
        }
        if (!read) {
            known = platform::fileIdentity(path, current);
            read = true;
        }
        const platform::FileIdentity* loaded = recordedFile(frame);
        if (!known || !loaded || *loaded != current) continue;
        ++frame->refCount;
        logFrameLine("refCount++", frame);
        return frame;
    }
    return nullptr;
}

// Enters frame in the cache (or counts one more reference when it is there)
// and records the file it was loaded from when that is known. Null when the
// cache cannot take it: a frame outside the cache could never be released.
TarvelFrameData* registerFrame(TarvelFrameData* frame, const platform::FileIdentity* file)
{
    if (!frame) return nullptr;
    FrameCacheLock guard;
    LibraryState& state = libraryState();
    if (TarvelFrame::indexOfFrame(state.frameCache, frame) >= 0) {
        ++frame->refCount;
        logFrameLine("refCount++", frame);
        return frame;
    }
    if (!state.frameCache.Append(frame)) return nullptr;
    // Without its record the frame is still cached, only never shared by
    // path: a frame whose file is not known is not taken for that file.
    if (file) state.frameFiles.Append(TarvelFrame::CachedFrameFile{frame, *file});
    frame->refCount = 1;
    logFrameLine("refCount=1", frame);
    return frame;
}

// Loads path into frame (TarvelFrameData::loadFile) and gives the identity
// of the file, taken before the import with the modification time that
// fileTime keeps; known is false when the file's status could not be read.
int loadFrameFile(TarvelFrameData& frame, const char* path, const char* mappingText,
                  int64_t maxVox, bool singleTry, bool infoOnly, platform::FileIdentity& file,
                  bool& known)
{
    known = false;
    file = platform::FileIdentity{};
    for (ChannelSlot& slot : frame.channels) slot.clearData();
    frame.clearContents();
    frame.reservedFlag = false;
    if (!path || !*path) return ImportCannotOpen;

    // Taken before the import: a file replaced or rewritten while it is read
    // then keeps an identity that differs from its new one, and the next
    // open loads it again.
    known = platform::fileIdentity(path, file);
    int result;
    if (infoOnly) {
        result = importFrameInfo(path, &frame, mappingText, maxVox);
    } else {
        const KUtils::HeapString extension = KUtils::getLowerExtension(path);
        if (extension.equals("ulv")) {
            result = importUlvFile(&frame, path, singleTry, false);
        } else if (extension.equals("f3d")) {
            result = importF3DFrame(path, &frame, mappingText, false);
        } else if (extension.equals("vdb")) {
            result = importVDBFrame(path, &frame, mappingText, false, maxVox);
        } else {
            result = ImportCannotOpen;
        }
    }

    if (result == ImportOk) {
        frame.fileName.assign(path);
        frame.fileTime = file.modificationSeconds;
        frame.fileTimeNanoseconds = file.modificationNanoseconds;
    } else {
        frame.fileName.assign("");
        frame.fileTime = 0;
        frame.fileTimeNanoseconds = 0;
        known = false;
    }
    return result;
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
                forgetFile(cached);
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
    platform::FileIdentity file;
    bool known = false;
    return loadFrameFile(*this, path, mappingText, maxVox, singleTry, infoOnly, file, known);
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
    platform::FileIdentity file;
    bool known = false;
    if (loadFrameFile(*frame, path, mappings.c_str(), maxVox, true, infoOnly, file, known) !=
        ImportOk) {
        return nullptr;
    }
    // fileName, fileTime and the file's identity are as they were before the load.
    frame->mappingText = mappings;

    // A frame is handed out only once its release can find it.
    if (shared) {
        if (!registerFrame(frame.get(), known ? &file : nullptr)) return nullptr;
        return frame.release();
    }
    // Not shared, but kept track of so that its release can delete it.
    FrameCacheLock guard;
    if (!libraryState().unsharedFrames.Append(frame.get())) return nullptr;
    return frame.release();
}

TarvelFrameData* registerSharedFrame(TarvelFrameData* frame) { return registerFrame(frame, nullptr); }

void releaseSharedFrame(TarvelFrameData* frame) { releaseFrame(frame); }

TarvelFrameData* openFrameWithDefaultMappings(const char* path)
{
    const KUtils::HeapString mappings = CacheIO::getDefaultChannelMappings(path);
    return openFrame(path, mappings.c_str(), -1, false);
}

unsigned int TarvelSDKGetVersionNumber() { return TRX_SDK_VERSION_NUMBER; }

// A host gets null, never an exception, when memory runs out in the open;
// the converter opens through openFrameWithDefaultMappings and sees it.
IUlv* newIUlv(const char* path)
{
    return KUtils::resultOrOnThrow<IUlv*>(nullptr, [&] { return openFrameWithDefaultMappings(path); });
}

void deleteIUlv(IUlv* frame)
{
    KUtils::runWithoutThrowing([&] { releaseFrame(frame); });
}
