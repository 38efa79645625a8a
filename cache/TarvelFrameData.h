// SPDX-License-Identifier: Apache-2.0
/// @file cache/TarvelFrameData.h
/// @brief One loaded frame: 32 grid channel slots, particle groups and the
///        header values of its cache file.
///
/// Layout contract: the import plug-ins compile this class from the same
/// definition and write resolution, channelMask, transform and the channel
/// slots in place, so the fields keep their order and widths. Members behind
/// `boundsJob` are the library's own and are never touched by a plug-in.
#pragma once

#include "cache/ChannelSlot.h"
#include "cache/DecodeOutcome.h"
#include "cache/IUlv.h"
#include "cache/PGroup.h"
#include "cache/RecursiveSpinLock.h"
#include "cache/SGCompressor.h"
#include "core/HeapString.h"
#include "core/TrxArray.h"
#include "threads/CriticalSection.h"

#include <atomic>
#include <cstdint>

class MTComputeParticlesBbox;

/// Grid channel ids with a meaning of their own; the other ids of 0 to 31 are
/// valid slots without one.
enum GridChannel : int {
    kGridTemperature = 1,
    kGridSmoke = 2,
    kGridSpeed = 3,
    kGridVelocityX = 4,
    kGridVelocityY = 5,
    kGridVelocityZ = 6,
    kGridColorR = 7,
    kGridColorG = 8,
    kGridColorB = 9,
    kGridFuel = 10,
    kGridWaveletEnergy = 14,
    kGridAdvectionOriginX = 15,
    kGridAdvectionOriginY = 16,
    kGridAdvectionOriginZ = 17,
    kGridPackedColor = 18,  ///< stored form only: one 0x00RRGGBB word per voxel
    kGridWaveletU = 19,
    kGridWaveletV = 20,
    kGridWaveletW = 21,
};

/// Bit 31 of the channel mask is not a channel (the reader's flag bit).
constexpr uint32_t kChannelMaskFlagBit = 0x80000000u;

/// One frame of a simulation cache.
class TarvelFrameData : public IUlv {
public:
    using PGroup = ::PGroup;

    TarvelFrameData();
    /// Frees the contents, the grids (also those retired by colour
    /// production), the decoders and the bounds job.
    ~TarvelFrameData() override;
    TarvelFrameData(const TarvelFrameData&) = delete;
    TarvelFrameData& operator=(const TarvelFrameData&) = delete;

    // IUlv
    float* getChannel(int channel) override;
    bool hasChannel(int channel) override;
    void getResolution(int out[3]) override;
    void getTransform(float out[12]) override;
    int getNumParticleGroups() override;
    ITarvelPrtGroup* getParticleGroup(int index) override;
    ITarvelPrtGroup* findParticleGroup(const char* name) override;

    /// Prepares the frame for an import (flags 4 when infoOnly, else 0; header
    /// values to their import defaults; every slot cleared; mask 0).
    void reset(bool infoOnly);
    /// Frees the grid blob, the particle groups, the info text and the
    /// channel lists.
    void clearContents();
    /// Forgets which groups are listed; called whenever the group array is
    /// sized or emptied, never while other threads query the frame.
    void forgetListedGroups();
    /// Loads path into this frame by its lower-cased extension: "ulv"
    /// through the cache reader, "f3d" and "vdb" through the import
    /// plug-ins; with infoOnly the header or information only. The frame is
    /// emptied first. On success fileName is path and fileTime (with
    /// fileTimeNanoseconds) the file's modification time taken before the
    /// import, so that a file rewritten during the load does not pass for
    /// what was read; else empty and 0 (cache/FrameCache.cpp).
    /// @return an ImportResult (3 for an empty path or another extension).
    int loadFile(const char* path, const char* mappingText, int64_t maxVox, bool singleTry,
                 bool infoOnly);
    /// After a plug-in import: unless all three velocity components are
    /// present or stored, clears mask bits 4 to 6 and slots 4 to 6.
    void dropIncompleteVelocity();

    /// Reads a cache file (".ulv") into the frame (cache/ImportUlv.cpp).
    /// singleTry opens the file once; otherwise a busy file (EINVAL) is
    /// retried 30 times, 200 ms apart. headerOnly leaves out the bulk data
    /// (grid records, compressed particle channels, particle IDs, and the
    /// particle floats when the file gives the particle bounds).
    /// @return an `ImportResult` (cache/ImportResult.h): 0, 3 (no path, the
    ///         file cannot be opened, registered or locked, or a negative data
    ///         offset of a file of version 3 or less), 4 (broken file; nothing
    ///         of it stays in the frame) or 12 (no footer).
    /// @throw what the open-file registry throws when it cannot allocate; the
    ///        file is closed then.
    int ImportUlv(const char* path, bool singleTry, bool headerOnly);

    /// Makes the channel present when the grid blob or a derivation allows it
    /// (cache/GridExpansion.cpp). Callers pass ids 0 to 31. The grid is
    /// decoded aside and published whole. A record that does not decode, or
    /// asks for more than its bytes allow, logs "Invalid cache file!!!\n"
    /// once and fails every later request at once, for the frame's life; so
    /// do the speed derived from such a velocity and the colours of such a
    /// packed colour. Retried by a later request, with nothing marked failed
    /// and nothing said of the file: storage that cannot be had for the grid,
    /// for the colours made from packed colour, or for the decode itself
    /// (its decoder, work arrays, tables, zlib's state), on the calling
    /// thread or the pool's.
    /// @return the channel's slot, present or not.
    /// @throw what the host's thread manager throws during a decode; nothing
    ///        is published then, and a later request decodes the channel.
    ChannelSlot* expandChannel(int channel);

    /// Samples `count` channels from firstChannel trilinearly at a position
    /// in voxel-index space (cache/GridSampling.cpp). Takes no lock.
    /// Reads only slots seen present; channels 7 to 9 are not for sampling,
    /// as a request for channel 18 may replace their grids.
    /// @return 1 when sampled; 0, with zeros written, when the first channel
    ///         is not present or has a zero dimension.
    int sampleGridChannels(const float position[3], int firstChannel, int count, float* out);

    int32_t flags = 0;  ///< bit 0: bit 31 of the mask; bit 2: header only
    TRXUtils::TrxArray<int, int> channelLists[32];  ///< nothing fills them
    int32_t* gridBlob = nullptr;  ///< grid records as read; owned (array delete)
    int32_t gridBlobInts = 0;     ///< words in gridBlob
    uint32_t channelMask = 0;     ///< bit c: channel c stored or imported
    TRXUtils::TrxArray<PGroup, int> particleGroups;
    int32_t resolution[3] = {0, 0, 0};
    int32_t frameNumber;
    int32_t fileVersion;  ///< INT_MAX: unknown
    bool written = false;
    uint8_t settingsBlock[392] = {};
    float tag9Value = 0.0f;
    float transform[12];  ///< world to voxel index: three matrix rows, then translation
    float tag5Value = 0.0f;
    float headerMatrices[3][12];
    ChannelSlot channels[32];
    int64_t channelValues[32];
    TRXUtils::SGCompressor<1>* gridDecoder1 = nullptr;  ///< owned, made on first use
    TRXUtils::SGCompressor<3>* gridDecoder3 = nullptr;  ///< owned, made on first use
    float particleBoundsMin[3];
    float particleBoundsMax[3];
    RecursiveSpinLock expandLock;
    KUtils::HeapString infoText;
    KUtils::HeapString fileName;
    KUtils::HeapString mappingText;
    int64_t fileTime = 0;
    float reservedScale = 1.0f;
    bool reservedFlag = false;
    int32_t refCount = 0;  ///< the frame cache's reference count
    MTComputeParticlesBbox* boundsJob = nullptr;  ///< owned
    /// The part of the file's modification time below fileTime's whole
    /// seconds (0 to 999999999 ns); with fileTime the frame cache's key.
    int32_t fileTimeNanoseconds = 0;
    /// Bit c: channel c's grid record failed to decode on its bytes, and is
    /// not decoded again until the next load (used under expandLock). A
    /// decode that ran out of memory sets no bit.
    uint32_t failedGrids = 0;

private:
    // n = nx * ny * nz in 64 bits (negative dimensions give a negative n).
    int64_t voxelCount() const;
    // The payload of the first grid record of the channel, or null.
    const int32_t* findGridRecord(int channel, int32_t& payloadWords) const;
    // Decodes a record into out (room for n + 4 floats): BadData for a
    // short or bad stream, NoMemory when the decoder or the storage of its
    // decode (zlib's included) cannot be had.
    DecodeOutcome decodeGridRecord(int channel, const int32_t* payload, int32_t payloadWords,
                                   int64_t n, float* out);
    // Decodes the channel's record, if any and not failed before, and
    // publishes the result (for channel 18: the colours made from it).
    // Called under expandLock for a channel that is not present.
    // @return false when memory ran out for it: the record may still decode,
    //         so nothing may stand in for it (a derived speed, colours from
    //         the packed colour) on this request.
    bool expandRecord(int channel, int64_t n);
    // Speed from the three velocity components.
    void deriveSpeed(int64_t n);

    /// Holders replaced by a later colour production: kept until the frame
    /// is destroyed so that pointers handed out before stay readable.
    TRXUtils::TrxArray<GridHolder*, int> retiredHolders;

    // The number of groups that store positions, by a walk of the array.
    int countListedGroups();
    // The listed groups' indices in particleGroups, in array order; null
    // when they cannot be stored, and the groups are then walked.
    const TRXUtils::TrxArray<int, int>* listedGroups();
    // Built on the first query once the groups are read (whether a group is
    // listed never changes after that) and published with release.
    TRXUtils::TrxArray<int, int> listedGroupIndices;
    std::atomic<bool> listedGroupsKnown{false};
    KUtils::SpinCriticalSection listedGroupsLock;
};
