// SPDX-License-Identifier: Apache-2.0
/// @file cache/PGroup.h
/// @brief One named particle group of a frame (`TarvelFrameData::PGroup`).
///
/// The cache reader fills a group: its name, particle count, flags and per
/// channel either the stored bytes with their method or the decompressed
/// words directly. Hosts read it through `ITarvelPrtGroup`; a channel is
/// decompressed on its first request and its stored bytes are released. A
/// channel whose stored bytes do not decode is emptied and fails every read
/// for the frame's life, whichever thread decoded it: it is never decoded
/// again, and the grid does not stand in for a stored velocity. A decode
/// that fails because memory could not be had (the words, the decoder, its
/// tables or work arrays, zlib's state) is retried: the stored bytes stay
/// and a later request decodes them again. Whatever a decode sizes besides
/// the words (its decoder, zone tables, work arrays) is released when that
/// decode returns.
#pragma once

#include "cache/IUlv.h"
#include "cache/SGCompressor.h"
#include "core/HeapString.h"
#include "core/TrxArray.h"
#include "threads/CriticalSection.h"

#include <atomic>
#include <cstdint>

class TarvelFrameData;

/// One particle channel of a group.
struct PGroupChannel {
    KUtils::SpinCriticalSection lock;  ///< guards the lazy decompression
    int32_t method = 0;                ///< compression method 0 to 4
    TRXUtils::TrxArray<char, long long> compressed;    ///< the bytes as stored
    TRXUtils::TrxArray<char, long long> decompressed;  ///< particle-major words
    TRXUtils::TrxArray<char, int> work1;  ///< nothing fills them; emptied with the channel
    TRXUtils::TrxArray<char, int> work2;
    /// Set once `decompressed` holds the channel's final words; from then on
    /// they are read without the lock.
    std::atomic<bool> ready{false};
    /// The stored bytes failed to decode and were dropped (guarded by the
    /// lock). The channel still counts as stored by the file.
    bool failed = false;

    PGroupChannel() = default;
    PGroupChannel(const PGroupChannel&) = delete;
    PGroupChannel& operator=(const PGroupChannel&) = delete;

    /// True when `compressed` or `decompressed` is not empty (read under the
    /// lock unless the channel is ready).
    bool hasBytes();
    /// True when the file stored bytes for the channel: it has them, or lost
    /// them to a failed decode. Unlike hasBytes it never changes once the
    /// group is read.
    bool stored();
    /// Empties all four arrays and releases their storage.
    void empty();
};

/// A named particle group (`TarvelFrameData::PGroup`).
class PGroup : public ITarvelPrtGroup {
public:
    /// The order of a group's particles by ascending ID, used when the stored
    /// IDs do not ascend.
    class IDORD : public TRXUtils::TrxArray<int, int> {
    public:
        /// Nonzero when the ID of particle *a is above that of *b.
        int Compare(const int* a, const int* b) override;
        /// Points `ids` at the group's decompressed IDs (null without them).
        void attachIds(PGroup& group);
        /// The group's decompressed 64-bit IDs, or null.
        const int64_t* ids = nullptr;
    };

    PGroup();
    /// Deep copy: the indices of the ID order, the name, counts, flags and
    /// every channel's arrays; the copy has its own locks and its ID order
    /// refers to its own IDs.
    PGroup(const PGroup& other);
    PGroup& operator=(const PGroup&) = delete;
    ~PGroup() override;

    // ITarvelPrtGroup
    const char* getName() override;
    int getNumParticles() override;
    int getParticleChannel(int particle, int channel, float* out) override;
    int hasChannel(int channel) override;
    int getChannelByteSize(int channel) override;
    int findParticleById(int64_t id) override;
    int getChannelType(int channel) override;
    int getChannelComponents(int channel) override;

    /// Sizes the channel's decompressed bytes to particleCount x words x 4
    /// (exact) and marks the channel ready.
    /// @return the storage (for an empty channel a valid pointer to no
    ///         bytes); null when particleCount is negative or the storage
    ///         cannot be had.
    void* allocateChannelBytes(int channel);
    /// Copies exactly particleCount x words x 4 bytes from src into the
    /// channel's decompressed bytes (sizing them first). `size` -1 takes that
    /// count; any other size must equal it.
    /// @return false for a negative particleCount, a size that differs or
    ///         storage that cannot be had.
    bool setChannelBytes(int channel, const void* src, int64_t size);

    /// Makes the channel's decompressed bytes present (cache/ParticleDecompression.cpp).
    /// A decode that fails on the stored bytes (an unknown method, a
    /// negative count, bytes that do not decode to the count) logs "Error
    /// decompressing particle channel %d with method %d\n" and empties the
    /// channel, which then fails every request at once. One that fails
    /// because storage cannot be had (the words, the decoder or what it
    /// sizes, zlib's state, the bit planes) logs nothing of its own and
    /// keeps the stored bytes: a later request decodes them again.
    /// @return true when they are present on return.
    /// @throw what the host's thread manager throws during the decode; the
    ///        channel then keeps its stored bytes for a later request.
    bool decompressChannel(int channel, bool releaseCompressed);
    /// The decompressed words of one particle, null when the channel has no
    /// bytes, cannot be decompressed or holds fewer than particleCount
    /// particles.
    void* channelData(int particle, int channel);
    /// Decides once whether the IDs ascend or builds the order that sorts
    /// them. @return false when the order cannot be sized.
    bool buildIdOrder();
    /// True when the file stored positions for the group, also when they
    /// failed to decode: what makes the group one of the frame's listed
    /// groups, fixed once the group is read.
    bool storesPositions();
    /// Forgets the ID order; the reader calls it when it replaces the IDs.
    /// Not for use while other threads query the group.
    void resetIdOrder();

    IDORD idOrder;                 ///< empty while the IDs ascend
    KUtils::SpinCriticalSection lock;  ///< guards building idOrder
    KUtils::HeapString name;
    int32_t channelMask = 0;       ///< bit c: channel c has stored data
    int32_t flags = 0;             ///< kGridVelocityFlags: velocities come from the grid
    int32_t particleCount = 0;
    uint8_t storedValue[8] = {};   ///< kept as read
    PGroupChannel channels[32];
    /// Always null: a channel's decoder exists only while it decodes
    /// (`TRXUtils::decodeStreamExactly`), so that after a decode the group
    /// holds the channel's words and nothing more. The slots keep the
    /// record's layout.
    TRXUtils::SGCompressor<1>* decoders[32] = {};
    TarvelFrameData* frame = nullptr;  ///< the frame the group belongs to; not owned

    /// The flags value of a group whose velocities are sampled from the grid.
    static constexpr int32_t kGridVelocityFlags = 0x30000;

private:
    enum IdOrderState : int32_t { kIdOrderUndecided = 0, kIdsAscend = 1, kIdOrderBuilt = 2 };

    // Bytes of the channel's decompressed words: particleCount x words x 4
    // (-1 for a negative count).
    int64_t expectedBytes(int channel) const;
    // Velocity sampled from the frame's grid at the particle's position.
    int gridVelocity(int particle, float* out);
    // The ID of the particle, read from the group's IDs.
    static int64_t idAt(const int64_t* ids, int index);

    /// Whether the ID order has been decided; published with release once
    /// idOrder is final, so lookups read it without the lock.
    std::atomic<int32_t> idOrderState{kIdOrderUndecided};
};
