// SPDX-License-Identifier: Apache-2.0
/// @file cache/FrameCache.h
/// @brief The frame cache: frames opened by path, shared by reference count.
///
/// A cached frame's key is its path, its channel-mapping text (both compared
/// exactly) and the identity of its file (device and inode, size, change
/// time and modification time at full resolution), taken before the load:
/// a file replaced by rename or rewritten in place is loaded again even when
/// its modification time is the same. Opens and releases may come from
/// several threads: lookup, registration and release hold the cache's lock,
/// while the load itself runs outside it (two threads that miss at the same
/// time each load and cache a frame of their own).
#pragma once

#include "core/TrxArray.h"
#include "platform/FileOpen.h"

#include <cstdint>

class IUlv;
class TarvelFrameData;

namespace TarvelFrame {

/// The cached frames, in the order they were entered.
class FrameDataArray : public TRXUtils::TrxArray<TarvelFrameData*, int> {
public:
    FrameDataArray() = default;
    /// From the last frame to the first: logs "Tarvel cache file not
    /// released %d ref:%d\n" (frame number, reference count) and deletes the
    /// frame, whatever its count.
    ~FrameDataArray() override;
};

/// The file a cached frame was loaded from, kept beside the frame.
struct CachedFrameFile {
    const TarvelFrameData* frame = nullptr;
    platform::FileIdentity file;
};

/// The index of frame in frames, or -1.
int indexOfFrame(const TRXUtils::TrxArray<TarvelFrameData*, int>& frames, const IUlv* frame);

} // namespace TarvelFrame

/// Opens the frame of path with the channel mappings mappingText (null
/// counts as ""). With maxVox -1 and not infoOnly the frame is shared: a
/// cached frame of the same key is returned with one more reference, else
/// the loaded frame enters the cache with one. Other frames are loaded each
/// time and never shared; releaseSharedFrame deletes them.
/// @return the frame, or null when the import fails (its result is dropped)
///         or the frame cannot be kept track of for its release.
TarvelFrameData* openFrame(const char* path, const char* mappingText, int64_t maxVox,
                           bool infoOnly);

/// Enters a loaded frame in the cache with one reference, or adds one when
/// it is there already. The file it was loaded from is not known here, so
/// openFrame never hands it out for a path; it is reached by its pointer.
/// @return frame; null for null, and when the cache cannot take the frame
///         (memory ran out), which the caller then still owns.
TarvelFrameData* registerSharedFrame(TarvelFrameData* frame);

/// Gives one reference back; the frame is deleted when none is left. A frame
/// that openFrame handed out without caching it is deleted at once. Null and
/// any other pointer are ignored.
void releaseSharedFrame(TarvelFrameData* frame);

/// openFrame(path, getDefaultChannelMappings(path), -1, false).
TarvelFrameData* openFrameWithDefaultMappings(const char* path);
