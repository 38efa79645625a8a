// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/UlvWriter.h
/// @brief Writer of Ulvo2 cache files (".ulv") for tests, samples, benchmarks
///        and fuzzer seeds: any valid file, and broken ones through overrides
///        and the layout it reports.
///
/// A file as written (all numbers little-endian):
///
///     "ULVO"                                   header magic
///     {int32 tag; payload} ...                 header sections, tags 1..13
///     int32 endTag                             a tag outside 1..13 ends them
///     dataOffset: 4 bytes (not read)           then the chunk list:
///     {int32 id; size; payload} ...            size int32 up to version 3,
///                                              int64 from version 4
///     int32 9999999                            end of the chunk list
///     dataOffset                               int32 up to version 3, int64 from 4
///     int32 version
///     "ULVO2TRX"
///
/// Header sections are written in tag order 1, 2, 3, 4, 5, 6, 8, 9, 10, 11,
/// 12, then the particle sections (7 raw, 13 compressed) in the order given,
/// then `extraSections`. Chunks are written in the order 1000, 1001, 1002,
/// 1003, 1004, then `extraChunks`. A section or chunk is written only when the frame
/// sets it, except the channel mask (tag 1), which is written unless
/// `writeChannelMask` is false.
///
/// Grid channels (tag 3) are records {int32 channel; int32 words; payload
/// padded with zeros to whole words}. A channel other than 18 holds a
/// compressed float stream: for versions 5 to INT_MAX - 1 one for the
/// one-dimensional decoder, otherwise (version 4 and below, and INT_MAX, the
/// "unknown" version) one with true three-dimensional zones over nx, ny, nz
/// (axis x fastest). Channel 18 is the packed colour: {int64 compressedBytes;
/// a zlib stream of nx·ny·nz uint32 words 0x00RRGGBB}.
///
/// Everything the writer is given is written as it is: counts that do not
/// match the data give broken files, on purpose.
#pragma once

#include "tests/support/StreamWriter.h"

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trxtest {

/// Magic texts and fixed ids of the format.
inline constexpr char kUlvHeaderMagic[] = "ULVO";     ///< 4 bytes at offset 0
inline constexpr char kUlvFooterMagic[] = "ULVO2TRX"; ///< the file's last 8 bytes
constexpr int32_t kUlvChunkListEnd = 9999999;
constexpr int32_t kChunkParticleDirectory = 1000;
constexpr int32_t kChunkInfoText = 1001;
constexpr int32_t kChunkCompressedParticles = 1002;
constexpr int32_t kChunkChannelRanges = 1003;
constexpr int32_t kChunkChannelValues = 1004;
constexpr int32_t kPackedColourChannel = 18;
/// The version read as "unknown", which decodes grids three-dimensionally.
constexpr int32_t kUlvUnknownVersion = INT_MAX;

/// 12 floats: a frame transform or header matrix.
using Matrix12 = std::array<float, 12>;

/// How a grid channel's stream is stored.
enum class GridForm {
    Coded,      ///< the encoder's multi-zone stream (zones of `zoneSize` floats,
                ///< or slabs of `slabDepth` z planes for three-dimensional zones)
    SingleZone, ///< one coded zone, without the multi-zone tables
    Raw,        ///< one raw zone: the floats as they are
    Constant,   ///< one constant zone of values[0]
    Stored,     ///< `stored` as the payload, nothing encoded
};

/// One grid channel of tag 3.
struct UlvGridChannel {
    int32_t channel = 0;
    /// nx·ny·nz floats, x fastest (channels other than 18).
    std::vector<float> values;
    /// Channel 18: nx·ny·nz packed words 0x00RRGGBB.
    std::vector<uint32_t> packed;
    GridForm form = GridForm::Coded;
    ZoneParams params;       ///< encoder parameters (Coded, SingleZone)
    int zoneSize = 4096;     ///< floats per zone, one-dimensional Coded streams
    int slabDepth = 8;       ///< z planes per zone, three-dimensional Coded streams
    Bytes stored;            ///< Stored: the payload (channel 18: the whole
                             ///< payload, length field included)
    std::optional<int32_t> sizeWords;        ///< the record's size field as written
    std::optional<int64_t> compressedBytes;  ///< channel 18: the length field as written
};

/// One particle channel of a group: its words, particle-major (particle k's
/// `ulvWordsPerParticle(channel)` words, then particle k + 1's).
struct UlvParticleChannel {
    int32_t channel = 0;
    std::vector<uint32_t> words;
    /// Chunk 1002: compression method 0..4 (another value needs `stored`).
    int32_t method = 0;
    /// Encoder parameters of methods 2 and 3 and of tag-13 sections; the
    /// default (bits 20) keeps the words exact.
    ZoneParams params = ZoneParams{20};
    int zoneSize = 4096;
    /// Stored bytes as given instead of encoding `words` (chunk 1002: the
    /// channel's bytes; tag 13: the stream, padded to whole words; tag 7:
    /// the block words).
    std::optional<Bytes> stored;
    /// Sections: the offset written for the channel (default: where its data
    /// lands in the block).
    std::optional<int32_t> offset;
    /// Chunk 1002: the size field written.
    std::optional<int32_t> sizeField;
};

/// A channel of the given words and chunk-1002 method, other fields default.
UlvParticleChannel makeParticleChannel(int32_t channel, std::vector<uint32_t> words,
                                       int32_t method = 0);

/// The bit patterns of floats, as particle channel words.
std::vector<uint32_t> floatWords(const std::vector<float>& values);

/// A particle group as the sections, chunk 1002 and chunk 1000 store it.
struct UlvParticleGroup {
    std::string name;
    int32_t count = 0;
    std::vector<UlvParticleChannel> channels;
    /// Group tag 1 in sections when set; chunk 1002 writes it or 0.
    std::optional<int32_t> flags;
    /// Group tag 3 in sections when set; chunk 1002 writes it or 0.
    std::optional<uint64_t> storedValue;
    /// Group tag 2 in sections when set: the particles' IDs (stored as the
    /// first ID and then differences, in the symbol code).
    std::optional<std::vector<int64_t>> ids;
    /// Group tag 2: code the IDs with the stream encoder's symbol coder (its
    /// own choice of prefix code or fixed width) instead of 32-bit fixed
    /// width. The encoder sizes tables by the span of the symbol values, so
    /// keep the IDs and their differences within a few million of each
    /// other there.
    bool encodeIds = false;
    /// Group tag 2: the coded bytes as given instead of encoding `ids`.
    std::optional<Bytes> idBytes;
    /// Group tags written after the others and before the closing 0, as
    /// raw bytes (tag and payload), e.g. an unknown tag.
    Bytes extraTags;
    /// Fields written in place of the true ones (broken files): the name's
    /// length field, the chunk-1002 channel count, the tag-2 size field.
    std::optional<int32_t> nameLength;
    std::optional<int32_t> channelCount;
    std::optional<int32_t> idSize;
};

/// A particle section: header tag 7 (raw floats) or 13 (compressed).
struct UlvParticleSection {
    bool compressed = false;
    std::vector<UlvParticleGroup> groups;
    std::optional<int32_t> nFloats;  ///< the block-size field as written
    std::optional<int32_t> nGroups;  ///< the group-count field as written
};

/// Chunk 1000, the particle directory.
struct UlvDirectoryEntry {
    std::string name;
    int32_t count = 0;
    int32_t channelMask = 0;
    int32_t flags = 0;
    std::optional<int32_t> nameLength;  ///< the name's length field as written
};
struct UlvParticleDirectory {
    std::vector<UlvDirectoryEntry> entries;
    std::optional<int32_t> entryCount;  ///< the count field as written
    std::array<float, 3> boundsMin{};
    std::array<float, 3> boundsMax{};
    uint32_t trailing = 0;  ///< the 4 bytes after the bounds
};

/// Chunk 1003 and 1004 entries.
struct UlvChannelRange {
    int32_t channel = 0;
    float min = 0.0f;
    float max = 0.0f;
};
struct UlvChannelValue {
    int32_t channel = 0;
    uint64_t value = 0;  ///< the 8 bytes, little-endian
};

/// A section or chunk written as raw bytes.
struct UlvRawSection {
    int32_t tag = 0;
    Bytes payload;
};
struct UlvRawChunk {
    int32_t id = 0;
    Bytes payload;
    std::optional<int64_t> sizeField;  ///< the size written (default: payload size)
};

/// Tag 9, 10 and 11 payloads.
struct UlvTag9 {
    uint32_t settingsWord = 0;  ///< settingsBlock bytes 348 to 351
    float value = 0.0f;         ///< tag9Value
};
struct UlvTag10 {
    uint64_t first = 0;   ///< settingsBlock bytes 8 to 15
    uint64_t second = 0;  ///< settingsBlock bytes 16 to 23
};
struct UlvTag11 {
    std::array<Matrix12, 3> matrices{};  ///< headerMatrices[0..2]
    uint64_t settings = 0;               ///< settingsBlock bytes 384 to 391
};

/// Fields written differently from what the frame implies (broken files).
struct UlvOverrides {
    std::string headerMagic = kUlvHeaderMagic;  ///< written as is (any length)
    std::string footerMagic = kUlvFooterMagic;  ///< written as is (any length)
    std::optional<int64_t> dataOffset;          ///< the footer's offset field
    std::optional<int> footerOffsetBytes;       ///< 4 or 8 (default: by version)
    std::optional<int> chunkSizeBytes;          ///< 4 or 8 (default: by version)
    std::optional<int32_t> gridWords;           ///< tag 3's word count
    std::map<int32_t, int64_t> chunkSizes;      ///< size field per typed chunk id
    std::optional<int32_t> infoTextLength;      ///< chunk 1001's length field
    std::optional<int32_t> compressedGroupCount; ///< chunk 1002's group count
    std::optional<int32_t> rangeCount;          ///< chunk 1003's count
    std::optional<int32_t> valueCount;          ///< chunk 1004's count
    std::optional<int32_t> settingsSize;        ///< tag 12's size field
    uint32_t chunkListLead = 0;                 ///< the 4 bytes at the data offset
    bool writeChunkListEnd = true;              ///< the closing 9999999
};

/// A frame to write. Defaults give a valid, empty version-6 file.
struct UlvFrame {
    int32_t version = 6;

    bool writeChannelMask = true;          ///< tag 1
    std::optional<int32_t> channelMask;    ///< default: `defaultChannelMask(grids)`
    std::optional<Matrix12> transform;     ///< tag 2

    /// Tag 3, written when `writeGrid`: resolution and grid channels.
    bool writeGrid = false;
    int32_t nx = 0, ny = 0, nz = 0;
    std::vector<UlvGridChannel> grids;

    std::optional<int32_t> frameNumber;    ///< tag 4
    std::optional<float> tag5Value;        ///< tag 5
    std::optional<Matrix12> headerMatrix;  ///< tag 6: headerMatrices[0]
    std::optional<float> tag8Value;        ///< tag 8
    std::optional<UlvTag9> tag9;
    std::optional<UlvTag10> tag10;
    std::optional<UlvTag11> tag11;
    std::optional<Bytes> settings;         ///< tag 12: {int32 size; bytes}
    std::vector<UlvParticleSection> particleSections;  ///< tags 7 and 13
    std::vector<UlvRawSection> extraSections;
    int32_t endTag = 0;                    ///< closes the header

    std::optional<UlvParticleDirectory> directory;                  ///< chunk 1000
    std::optional<std::string> infoText;                            ///< chunk 1001
    std::optional<std::vector<UlvParticleGroup>> compressedGroups;  ///< chunk 1002
    std::optional<std::vector<UlvChannelRange>> ranges;             ///< chunk 1003
    std::optional<std::vector<UlvChannelValue>> channelValues;      ///< chunk 1004
    std::vector<UlvRawChunk> extraChunks;

    UlvOverrides overrides;
};

/// Where the pieces of a written file lie (byte offsets from its start).
struct UlvLayout {
    struct Section {
        int32_t tag;
        size_t at;       ///< the tag
        size_t payload;  ///< first payload byte
        size_t end;      ///< one past the payload
    };
    struct GridRecord {
        int32_t channel;
        size_t at;       ///< the channel word
        size_t payload;  ///< first payload byte
        int32_t words;   ///< the size field as written
        size_t end;      ///< one past the padded payload
    };
    struct Chunk {
        int32_t id;
        size_t at;         ///< the id
        size_t sizeField;  ///< the size field
        size_t payload;    ///< first payload byte
        size_t end;        ///< one past the payload
    };
    std::vector<Section> sections;  ///< in file order, tag 3 included
    size_t gridWordsField = 0;      ///< tag 3's word count (0: no tag 3)
    std::vector<GridRecord> gridRecords;
    size_t endTag = 0;              ///< the tag that closes the header
    size_t dataOffset = 0;          ///< the 4 skipped bytes
    std::vector<Chunk> chunks;
    size_t chunkListEnd = 0;        ///< the 9999999 (or where it would be)
    size_t footerOffset = 0;        ///< the footer's data-offset field
    size_t footerVersion = 0;
    size_t footerMagic = 0;
};

/// Writes the frame.
/// @param layout receives where each piece landed, when not null.
/// @throw std::invalid_argument when a stream cannot be encoded (sizes the
///        encoder rejects, values that do not fill nx·ny·nz for
///        three-dimensional zones).
Bytes buildUlv(const UlvFrame& frame, UlvLayout* layout = nullptr);

/// `buildUlv` written to `path`.
/// @return false when the file cannot be written.
bool writeUlvFile(const std::string& path, const UlvFrame& frame, UlvLayout* layout = nullptr);

// --- Pieces ----------------------------------------------------------------------

/// Words per particle of a particle channel: 3 for 0, 1 and 4; 0 for 6 to 8;
/// 2 for 10 (a 64-bit ID); 1 for every other id.
int ulvWordsPerParticle(int channel);

/// True when `version` decodes grids with the one-dimensional decoder.
bool ulvGridsOneDimensional(int32_t version);

/// The default channel mask: bit c for every grid channel c (0..31), and the
/// colour bits 7, 8 and 9 for the packed colour 18.
int32_t defaultChannelMask(const std::vector<UlvGridChannel>& grids);

/// A string field: {int32 length; the bytes}; `lengthField` replaces the
/// length written.
Bytes ulvString(const std::string& text, std::optional<int32_t> lengthField = std::nullopt);

/// One complete zlib stream of `data`.
Bytes zlibCompress(const Bytes& data);

/// The payload of a grid channel record (unpadded) for a frame of the given
/// resolution and version.
Bytes gridChannelPayload(const UlvGridChannel& grid, int nx, int ny, int nz, int32_t version);

/// The coded block of group tag 2: 2 × count 32-bit symbols, low then high
/// word of the first ID, then of each difference to the previous ID; in the
/// fixed-width form of 32 bits, or, with `useEncoder`, as the stream
/// encoder's symbol coder writes them.
/// @throw std::invalid_argument when the encoder fails.
Bytes idSymbolBlock(const std::vector<int64_t>& ids, bool useEncoder = false);

/// A particle channel's stored bytes for chunk 1002 by its method (0 raw,
/// 1 zlib, 2 stream particle-major, 3 stream component-major, 4 zlib of bit
/// planes), for `count` particles.
/// @throw std::invalid_argument for another method or a failed stream.
Bytes particleChannelStored(const UlvParticleChannel& channel, int32_t count);

/// The payload of a particle section (tag 7 or 13).
Bytes particleSectionPayload(const UlvParticleSection& section);

/// The payload of chunk 1000 (the particle directory), e.g. for a chunk
/// written after the others.
Bytes particleDirectoryPayload(const UlvParticleDirectory& directory);

/// The payload of chunk 1002; `groupCount` replaces the count written.
Bytes compressedParticlesPayload(const std::vector<UlvParticleGroup>& groups,
                                 std::optional<int32_t> groupCount = std::nullopt);

/// A directory (chunk 1000) describing `groups`: names, counts, flags and
/// a mask with a bit per channel.
UlvParticleDirectory directoryOf(const std::vector<UlvParticleGroup>& groups,
                                 const std::array<float, 3>& boundsMin,
                                 const std::array<float, 3>& boundsMax);

} // namespace trxtest
