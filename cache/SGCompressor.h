// SPDX-License-Identifier: Apache-2.0
/// @file cache/SGCompressor.h
/// @brief The codec of compressed float streams: zones of raw, constant or
///        quantised and entropy-coded floats, decoded in parallel.
///
/// Stream layout (little-endian):
/// - u16 magic 0xFC01: one zone body follows.
/// - u16 magic 0xFC02 or 0xFC03: u16 N; int32 A[N] (first output float of
///   each zone); int32 B[N] (byte offset of each zone after table B); the
///   zones, each a u16 magic and a zone body.
///
/// Zone body: uint8 method; method 0 (raw): int32 count, count floats;
/// method 1 (constant): int32 count, float value; method 2 (coded):
/// int32 count (`SGCompressor<3>`: int32 d0, d1, d2, axis 0 fastest),
/// float scale, float offset, int32 shift, uint8 passes, a coded symbol block
/// (cache/SymbolCoder.h). A coded zone's floats are
/// float(q) * (1 / scale) + offset, q being the decoded integers after the
/// difference passes are undone.
#pragma once

#include "cache/DecodeOutcome.h"
#include "cache/SymbolCoder.h"
#include "core/TrxArray.h"
#include "threads/TrxParallel.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace TRXUtils {

/// First u16 of a single-zone stream and of every zone of a multi-zone stream.
constexpr uint16_t kZoneStreamMagic = 0xFC01;
/// First u16 of a multi-zone stream; the alternative is read alike.
constexpr uint16_t kMultiZoneStreamMagic = 0xFC02;
constexpr uint16_t kMultiZoneStreamMagicAlt = 0xFC03;

/// The method byte of a zone body.
enum class ZoneMethod : uint8_t { Raw = 0, Constant = 1, Coded = 2 };

/// Float-stream codec. N = 1 treats a coded zone as a sequence, N = 3 as a
/// block d0 x d1 x d2 whose differences are undone along each axis.
template <int N>
class SGCompressor : public TrxParallel {
    static_assert(N == 1 || N == 3, "SGCompressor exists for 1 and 3 dimensions");

public:
    /// One zone of a stream. Copying copies every field, `ints` deeply.
    struct Zone {
        TrxArray<char, long long>* output = nullptr;  ///< encoded bytes (encoder only)
        TrxArray<int, long long> ints;                ///< quantised integers (encoder only)
        const uint8_t* cursor = nullptr;              ///< next unread byte (memory source)
        int fd = -1;                                  ///< file source (descriptor), else -1
        int64_t fileOffset = 0;                       ///< file source: offset of the next unread byte
        float* values = nullptr;                      ///< the zone's floats
        /// Encoder: the number of floats. Decoder: the count its header gave.
        int32_t count = 0;
        float rangeMin = FLT_MAX;   ///< FLT_MAX: not set (encoder)
        float rangeMax = -FLT_MAX;  ///< -FLT_MAX: not set (encoder)
        int32_t bits = 0;           ///< encoder parameters
        float step = 0.0f;
        int32_t passes = 0;
        int64_t consumed = 0;  ///< bytes read from the zone
        int64_t size = 0;      ///< the zone's byte size
        int64_t capacity = 0;  ///< floats the zone may write

        Zone() = default;
        Zone(const Zone& other);
        Zone& operator=(const Zone& other);

        /// Copies n bytes from the zone's file (at `fileOffset`) or cursor to
        /// dst when the zone's `size` covers them (nothing is read otherwise).
        /// @return false when they do not fit or the file read comes short.
        bool readBytes(void* dst, int64_t n);
    };

    /// Every decoder of the system is made with (-1, null, null).
    explicit SGCompressor(int threads = -1, KUtils::NumaTopology* numa = nullptr,
                          TrxArray<char, int>* nodeEnabled = nullptr);
    ~SGCompressor() override;
    SGCompressor(const SGCompressor&) = delete;
    SGCompressor& operator=(const SGCompressor&) = delete;

    /// Decodes one stream into out, which has room for outCount floats. A
    /// memory source is `size` bytes at `source`; with fromFile `source` is a
    /// path opened for reading and read from its start, `size` the stream's
    /// length. A file is read through one descriptor at explicit offsets,
    /// however many zones the stream has. A stream of one zone, one of too
    /// few coded floats to gain from threads, and any stream of a decoder
    /// with one job are decoded on the calling thread, and so is every
    /// stream decoded on one of the manager's own threads; the others in one
    /// pass on the manager's threads, which the decoder holds only during
    /// that pass (one thread per zone at most, each taking a run of zones).
    /// Whatever the outcome, the decode's zone table, results and work arrays
    /// are released before it returns, and so are its jobs and the manager
    /// they ran on: between decodes a decoder holds nothing that a stream
    /// sized and no manager, and each decode uses the manager registered when
    /// it starts (none: the calling thread).
    /// @return 1 when every zone decoded and filled its range (every zone but
    ///         the last exactly; the last may write fewer floats), else 0:
    ///         unknown magic, a file that does not open, a stream too short
    ///         for its tables, table entries out of range or decreasing, a
    ///         first zone not starting at output 0, or a zone that failed.
    ///         Callers that need a full output compare `written` with what
    ///         they expect: a stream may end its last zone early.
    /// @param written when not null, receives the number of floats written
    ///         from out[0] on (0 on failure).
    int decompress(const void* source, int64_t size, float* out, int64_t outCount,
                   bool fromFile, int64_t* written = nullptr);

    /// After a decompress that returned 0: true when storage the decode
    /// asked for could not be had (a coded zone's work array, a symbol table
    /// or tree, the zone tables, records and results, the per-thread work
    /// array slots), so that the stream was not judged in full and a later
    /// decode may succeed; false when the stream's bytes failed it. A stream
    /// with both kinds of failure counts as out of memory: its bytes fail on
    /// the decode that has its storage.
    bool ranOutOfMemory() const;

    /// What a decode of the memory stream of `size` bytes at `source` sizes
    /// from the stream's zone count, beyond its output and the work arrays
    /// of its coded zones (each at most the zone's floats): the decoder
    /// itself and, for a multi-zone stream, its tables, zone records and
    /// results. For readers that charge each decode of a stream that many
    /// channels may share.
    static int64_t decodeOverheadBytes(const void* source, int64_t size);

    /// Decodes one zone body with work array `workIndex` of workInts.
    /// @return 1 on success; 0 for a method above 2, a header or data that
    ///         runs past the zone, a count above `capacity`, a work array that
    ///         cannot be sized (logs "Can't allocate %d MB for
    ///         decompression"), a coded block that cannot be decoded in full,
    ///         for N = 3 a negative dimension or a product above 2^31 - 1.
    ///         A failed zone writes no float. A work array or symbol table
    ///         that cannot be had also marks the decode as out of memory
    ///         (`ranOutOfMemory`); a negative count is the zone's doing.
    int decodeZone(Zone& zone, int workIndex);

    /// Encodes one zone into its `output` (cache/SGCompressorEncode.cpp).
    void encodeZone(Zone& zone);

    /// Mode 0 encodes the zones job->index, + jobCount, ...; mode 1 decodes
    /// the zones of the job's range (the split of a multi-zone stream).
    void processJob(Job* job) override;

    /// "SGCompressor" for both instantiations.
    const char* name() override;

    int threads;                            ///< handed to setupJobs (-1: default)
    KUtils::NumaTopology* numa;             ///< handed to setupJobs
    TrxArray<char, int>* nodeEnabled;       ///< handed to setupJobs
    int fd = -1;                            ///< stream source (file descriptor), else -1
    const uint8_t* cursor = nullptr;        ///< stream source (memory)
    int64_t consumed = 0;                   ///< bytes read at stream level
    /// The zones being encoded, or those of the multi-zone stream being
    /// decoded (emptied when its decode returns).
    TrxArray<Zone, int> zones;
    TrxArray<TrxArray<char, long long>, int> zoneOutputs;  ///< per-zone encoder output
    /// One work array per thread of a decoding pass (the calling thread's
    /// first); a job holds one while it decodes its zones. Empty between
    /// decodes.
    TrxArray<TrxArray<int, int>, int> workInts;
    TrxArray<int, int> zoneResults;         ///< decodeZone result per zone (multi-zone, during a decode)

private:
    // Sizes workInts to `arrays` empty arrays, none held.
    bool prepareWork(int arrays);
    // Releases what the last stream sized: zones, results, work arrays.
    void releaseStream();
    // A work array that no other job of the pass holds, now held; -1 when
    // all are held (a pass runs no more jobs at once than it has arrays).
    int holdWork();

    // Per work array: held by a job of the current pass.
    std::unique_ptr<std::atomic<bool>[]> workHeld_;
    // Marks the current decode as out of memory; 0, a failed zone or stream.
    int storageRefused();
    // Set by any thread of the current decode whose storage was refused.
    std::atomic<bool> storageRefused_{false};
    int decompressStream(const void* source, int64_t size, float* out, int64_t outCount,
                         bool fromFile, int64_t& written);
    int decompressMulti(int64_t size, float* out, int64_t outCount, int64_t& written);
    bool readStream(void* dst, int64_t n, int64_t size);
};

extern template class SGCompressor<1>;
extern template class SGCompressor<3>;

/// Decodes the memory stream of `size` bytes at `source` into exactly `count`
/// floats with an `SGCompressor<1>` made for this stream alone (through
/// KUtils::newObject) and destroyed before the call returns, whether the
/// decode succeeds, fails or throws: nothing of it outlives the call.
/// @return Decoded; NoMemory when the decoder or storage of its decode cannot
///         be had (`SGCompressor::ranOutOfMemory`); BadData when the stream
///         does not decode, or decodes to another count than `count`.
/// @throw what the thread manager throws during the decode; a job's
///        exception is rethrown on the calling thread once the pass is over.
DecodeOutcome decodeStreamExactly(const void* source, int64_t size, float* out, int64_t count);

} // namespace TRXUtils
