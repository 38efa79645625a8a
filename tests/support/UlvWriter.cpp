// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/UlvWriter.cpp
/// @brief Writer of Ulvo2 cache files.
#include "tests/support/UlvWriter.h"

#include "cache/SymbolCoder.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace trxtest {

namespace {

/// The override when given, else the true size.
int32_t fieldOr(const std::optional<int32_t>& field, size_t size)
{
    // The true size is narrowed to int32_t; an override lets a test write a size field that
    // disagrees with the data after it.
    return field.value_or(static_cast<int32_t>(size));
}

void putU64(ByteWriter& w, uint64_t v)
{
    // Low 32 bits first, then high: 0x0000000100000002 writes u32 2, then u32 1.
    w.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

void putText(ByteWriter& w, const std::string& text)
{
    // One byte per char, with no length and no terminator.
    for (char c : text) w.u8(static_cast<uint8_t>(c));
}

void putMatrix(ByteWriter& w, const Matrix12& m) { w.floats(m.data(), m.size()); }

void putWords(ByteWriter& w, const std::vector<uint32_t>& words)
{
    for (uint32_t v : words) w.u32(v);
}

/// Pads to whole 32-bit words with zeros.
Bytes padded(Bytes b)
{
    // E.g. 5 bytes grow to 8; 8 stay 8.
    b.resize((b.size() + 3) / 4 * 4, 0);
    return b;
}

std::vector<float> asFloats(const std::vector<uint32_t>& words)
{
    std::vector<float> f(words.size());
    // Copies the bit patterns unchanged; the copy is skipped on empty input, where data() may be
    // null.
    if (!words.empty()) std::memcpy(f.data(), words.data(), words.size() * sizeof(float));
    return f;
}

/// Particle-major words to component-major (component 0 of every particle,
/// then component 1, ...).
std::vector<uint32_t> componentMajor(const std::vector<uint32_t>& words, int32_t count, int w)
{
    // E.g. count 2, w 3: p0c0 p0c1 p0c2 p1c0 p1c1 p1c2 becomes p0c0 p1c0 p0c1 p1c1 p0c2 p1c2.
    std::vector<uint32_t> out(words.size());
    for (int32_t k = 0; k < count; ++k)
        for (int j = 0; j < w; ++j) {
            const size_t from = static_cast<size_t>(k) * w + j;
            const size_t to = static_cast<size_t>(j) * count + k;
            // Indices past either end are skipped, so words not count*w long leave zeros in place.
            if (from < words.size() && to < out.size()) out[to] = words[from];
        }
    return out;
}

Bytes checkedStream(Bytes b, const char* what)
{
    // An empty result from an encoder counts as failure and becomes an exception.
    if (b.empty()) throw std::invalid_argument(std::string("UlvWriter: cannot encode ") + what);
    return b;
}

/// A one-dimensional stream of the words as floats.
Bytes wordStream(const std::vector<uint32_t>& words, const ZoneParams& params, int zoneSize)
{
    // No words give an empty stream rather than an error, so checkedStream only ever sees the
    // encoder's result on non-empty input.
    if (words.empty()) return {};
    const std::vector<float> f = asFloats(words);
    return checkedStream(writeStream(f.data(), static_cast<int64_t>(f.size()), zoneSize, params),
                         "a particle channel");
}

Bytes wordBytes(const std::vector<uint32_t>& words)
{
    ByteWriter w;
    putWords(w, words);
    return w.data();
}

/// Method 4: plane k·32 + b holds bit b of word k of particle p in bit p % 32
/// of its word p / 32.
Bytes bitPlanes(const std::vector<uint32_t>& words, int32_t count, int w)
{
    // One bit per particle in each plane, rounded up to whole words: 33 particles need 2 words per
    // plane, and w words of 32 bits give w·32 planes.
    const size_t perPlane = (static_cast<size_t>(count) + 31) / 32;
    std::vector<uint32_t> planes(static_cast<size_t>(w) * 32 * perPlane, 0);
    for (int32_t p = 0; p < count; ++p)
        for (int k = 0; k < w; ++k) {
            const size_t at = static_cast<size_t>(p) * w + k;
            const uint32_t word = at < words.size() ? words[at] : 0;
            for (int b = 0; b < 32; ++b)
                if (word & (1u << b))
                    planes[(static_cast<size_t>(k) * 32 + b) * perPlane + p / 32] |= 1u << (p % 32);
        }
    return wordBytes(planes);
}

int64_t voxelCount(int nx, int ny, int nz)
{
    // Widened before multiplying, so large sizes such as 2048³ do not overflow int.
    return static_cast<int64_t>(nx) * ny * nz;
}

/// Records each section as it is written.
class SectionWriter {
public:
    SectionWriter(ByteWriter& w, UlvLayout& layout) : w_(w), layout_(layout) {}
    void write(int32_t tag, const Bytes& payload)
    {
        const size_t at = w_.size();
        w_.i32(tag).bytes(payload);
        // Records the tag start, the payload start just after the 4-byte tag, and the end, so
        // tests can find or patch either field.
        layout_.sections.push_back({tag, at, at + 4, w_.size()});
    }

private:
    ByteWriter& w_;
    UlvLayout& layout_;
};

Bytes maskPayload(int32_t v)
{
    ByteWriter w;
    w.i32(v);
    return w.data();
}

Bytes floatPayload(float v)
{
    ByteWriter w;
    w.f32(v);
    return w.data();
}

/// Tag 3, its layout pieces relative to the payload start.
Bytes gridPayload(const UlvFrame& f, UlvLayout& layout, size_t payloadAt)
{
    ByteWriter records;
    std::vector<UlvLayout::GridRecord> placed;
    // Each record counts its two header words plus its padded payload words; this is what the
    // header claims unless gridWords overrides it.
    int64_t words = 0;
    for (const UlvGridChannel& g : f.grids) {
        const Bytes payload = padded(gridChannelPayload(g, f.nx, f.ny, f.nz, f.version));
        // A sizeWords override changes only the record's size field, not the payload written.
        const int32_t size = g.sizeWords.value_or(static_cast<int32_t>(payload.size() / 4));
        const size_t at = records.size();
        records.i32(g.channel).i32(size).bytes(payload);
        placed.push_back({g.channel, at, at + 8, size, records.size()});
        words += 2 + static_cast<int64_t>(payload.size() / 4);
    }
    ByteWriter w;
    w.i32(f.nx).i32(f.ny).i32(f.nz);
    const size_t wordsField = w.size();
    w.i32(f.overrides.gridWords.value_or(static_cast<int32_t>(words)));
    const size_t recordsAt = w.size();
    w.bytes(records.data());
    // Offsets were taken inside local writers; adding payloadAt, the payload's place in the file,
    // and recordsAt makes them absolute.
    layout.gridWordsField = payloadAt + wordsField;
    for (UlvLayout::GridRecord r : placed) {
        r.at += payloadAt + recordsAt;
        r.payload += payloadAt + recordsAt;
        r.end += payloadAt + recordsAt;
        layout.gridRecords.push_back(r);
    }
    return w.data();
}

void writeHeader(ByteWriter& w, const UlvFrame& f, UlvLayout& layout)
{
    // The magic comes from overrides, with no length prefix, so a test can write a wrong one.
    putText(w, f.overrides.headerMagic);
    SectionWriter s(w, layout);
    // Sections go out in a fixed tag order, each only when its field is set; the mask defaults to
    // the grid channels present.
    if (f.writeChannelMask) s.write(1, maskPayload(f.channelMask.value_or(defaultChannelMask(f.grids))));
    if (f.transform) {
        ByteWriter p;
        putMatrix(p, *f.transform);
        s.write(2, p.data());
    }
    // w.size() + 4 is where this payload will start, after the tag SectionWriter writes first.
    if (f.writeGrid) s.write(3, gridPayload(f, layout, w.size() + 4));
    if (f.frameNumber) s.write(4, maskPayload(*f.frameNumber));
    if (f.tag5Value) s.write(5, floatPayload(*f.tag5Value));
    if (f.headerMatrix) {
        ByteWriter p;
        putMatrix(p, *f.headerMatrix);
        s.write(6, p.data());
    }
    if (f.tag8Value) s.write(8, floatPayload(*f.tag8Value));
    if (f.tag9) {
        ByteWriter p;
        p.u32(f.tag9->settingsWord).f32(f.tag9->value);
        s.write(9, p.data());
    }
    if (f.tag10) {
        ByteWriter p;
        putU64(p, f.tag10->first);
        putU64(p, f.tag10->second);
        s.write(10, p.data());
    }
    if (f.tag11) {
        ByteWriter p;
        for (const Matrix12& m : f.tag11->matrices) putMatrix(p, m);
        putU64(p, f.tag11->settings);
        s.write(11, p.data());
    }
    if (f.settings) {
        ByteWriter p;
        p.i32(fieldOr(f.overrides.settingsSize, f.settings->size())).bytes(*f.settings);
        s.write(12, p.data());
    }
    for (const UlvParticleSection& sec : f.particleSections)
        s.write(sec.compressed ? 13 : 7, particleSectionPayload(sec));
    for (const UlvRawSection& raw : f.extraSections) s.write(raw.tag, raw.payload);
    // The terminator's position is recorded before it is written, so a test can overwrite it.
    layout.endTag = w.size();
    w.i32(f.endTag);
}

void writeChunks(ByteWriter& w, const UlvFrame& f, UlvLayout& layout)
{
    // Size fields are 4 bytes for versions up to 3, else 8, unless overridden.
    const int sizeBytes = f.overrides.chunkSizeBytes.value_or(f.version <= 3 ? 4 : 8);
    auto chunk = [&](int32_t id, const Bytes& payload, std::optional<int64_t> sizeField) {
        const size_t at = w.size();
        w.i32(id);
        const size_t sizeAt = w.size();
        const int64_t size = sizeField.value_or(static_cast<int64_t>(payload.size()));
        if (sizeBytes == 4)
            w.i32(static_cast<int32_t>(size));
        else
            putU64(w, static_cast<uint64_t>(size));
        const size_t payloadAt = w.size();
        w.bytes(payload);
        // Keeps the chunk's start, size field, payload and end positions for tests that patch
        // them.
        layout.chunks.push_back({id, at, sizeAt, payloadAt, w.size()});
    };
    auto typed = [&](int32_t id, const Bytes& payload) {
        // A chunkSizes entry for this id replaces the size field; other ids get the true payload
        // size.
        const auto it = f.overrides.chunkSizes.find(id);
        chunk(id, payload,
              it != f.overrides.chunkSizes.end() ? std::optional<int64_t>(it->second) : std::nullopt);
    };
    if (f.directory) typed(kChunkParticleDirectory, particleDirectoryPayload(*f.directory));
    if (f.infoText) typed(kChunkInfoText, ulvString(*f.infoText, f.overrides.infoTextLength));
    if (f.compressedGroups) typed(kChunkCompressedParticles,
                                    compressedParticlesPayload(*f.compressedGroups,
                                                               f.overrides.compressedGroupCount));
    if (f.ranges) {
        ByteWriter p;
        p.i32(fieldOr(f.overrides.rangeCount, f.ranges->size()));
        for (const UlvChannelRange& r : *f.ranges) p.i32(r.channel).f32(r.min).f32(r.max);
        typed(kChunkChannelRanges, p.data());
    }
    if (f.channelValues) {
        ByteWriter p;
        p.i32(fieldOr(f.overrides.valueCount, f.channelValues->size()));
        for (const UlvChannelValue& v : *f.channelValues) {
            p.i32(v.channel);
            putU64(p, v.value);
        }
        typed(kChunkChannelValues, p.data());
    }
    // Extra chunks carry their own optional size field and do not look in chunkSizes.
    for (const UlvRawChunk& raw : f.extraChunks) chunk(raw.id, raw.payload, raw.sizeField);
    layout.chunkListEnd = w.size();
    // The end marker can be left out, so the chunk list runs straight into the footer.
    if (f.overrides.writeChunkListEnd) w.i32(kUlvChunkListEnd);
}

} // namespace

// --- Pieces ----------------------------------------------------------------------

UlvParticleChannel makeParticleChannel(int32_t channel, std::vector<uint32_t> words, int32_t method)
{
    UlvParticleChannel c;
    c.channel = channel;
    c.words = std::move(words);
    c.method = method;
    return c;
}

std::vector<uint32_t> floatWords(const std::vector<float>& values)
{
    std::vector<uint32_t> w(values.size());
    if (!w.empty()) std::memcpy(w.data(), values.data(), w.size() * sizeof(float));
    return w;
}

int ulvWordsPerParticle(int channel)
{
    // Channels 0, 1 and 4 take three words per particle, 10 takes two, 6 to 8 none, and every
    // other channel one.
    switch (channel) {
    case 0: case 1: case 4: return 3;
    case 6: case 7: case 8: return 0;
    case 10: return 2;
    default: return 1;
    }
}

bool ulvGridsOneDimensional(int32_t version)
{
    // Versions from 5 up to, but not including, kUlvUnknownVersion get one-dimensional grid
    // streams; all others get three-dimensional blocks.
    return version >= 5 && version < kUlvUnknownVersion;
}

int32_t defaultChannelMask(const std::vector<UlvGridChannel>& grids)
{
    uint32_t mask = 0;
    for (const UlvGridChannel& g : grids) {
        // Channels outside 0 to 31 are skipped, since the shift below would be undefined for them.
        if (g.channel < 0 || g.channel > 31) continue;
        mask |= 1u << g.channel;
        if (g.channel == kPackedColourChannel) mask |= (1u << 7) | (1u << 8) | (1u << 9);
    }
    return static_cast<int32_t>(mask);
}

Bytes ulvString(const std::string& text, std::optional<int32_t> lengthField)
{
    ByteWriter w;
    w.i32(fieldOr(lengthField, text.size()));
    putText(w, text);
    return w.data();
}

Bytes zlibCompress(const Bytes& data)
{
    // compressBound gives the worst-case size; compress2 writes the true size back into size, and
    // the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
        throw std::invalid_argument("UlvWriter: zlib failed");
    out.resize(size);
    return out;
}

Bytes gridChannelPayload(const UlvGridChannel& g, int nx, int ny, int nz, int32_t version)
{
    // Stored bytes go out as they are, whatever the version.
    if (g.form == GridForm::Stored) return g.stored;
    if (g.channel == kPackedColourChannel) {
        // The packed colour channel is its words zlib-compressed behind a 64-bit byte count, which
        // compressedBytes can override.
        const Bytes stream = zlibCompress(wordBytes(g.packed));
        ByteWriter w;
        putU64(w, static_cast<uint64_t>(g.compressedBytes.value_or(static_cast<int64_t>(stream.size()))));
        w.bytes(stream);
        return w.data();
    }
    const int count = static_cast<int>(g.values.size());
    const float* v = g.values.data();
    if (ulvGridsOneDimensional(version)) {
        switch (g.form) {
        case GridForm::Coded:
            return checkedStream(writeStream(v, count, g.zoneSize, g.params), "a grid channel");
        case GridForm::SingleZone: return checkedStream(writeZone(v, count, g.params), "a grid zone");
        case GridForm::Raw: return rawZone(v, count);
        // Constant takes the first value, or 0 when there are no values.
        case GridForm::Constant: return constantZone(count, count ? v[0] : 0.0f);
        case GridForm::Stored: break;
        }
        return g.stored;
    }
    // The three-dimensional forms need exactly one value per voxel.
    if (voxelCount(nx, ny, nz) != static_cast<int64_t>(g.values.size()))
        throw std::invalid_argument("UlvWriter: three-dimensional zones need nx*ny*nz values");
    ZoneParams params = g.params;
    std::vector<float> constant;
    switch (g.form) {
    case GridForm::Coded:
        return checkedStream(writeBlockStream(v, nx, ny, nz, g.slabDepth, params), "a grid channel");
    case GridForm::SingleZone: break;
    case GridForm::Raw: params.bits = 20; break;  // the encoder's raw form
    case GridForm::Constant:
        // A constant grid is the first value repeated over every voxel, then coded like a single
        // zone.
        constant.assign(g.values.size(), count ? v[0] : 0.0f);
        v = constant.data();
        break;
    case GridForm::Stored: return g.stored;
    }
    return checkedStream(blockZone(v, nx, ny, nz, params), "a grid zone");
}

Bytes idSymbolBlock(const std::vector<int64_t>& ids, bool useEncoder)
{
    // Each ID is stored as its difference from the one before (the first as it is), split into a
    // low and a high 32-bit symbol. E.g. IDs 10, 13 give symbols 10, 0, 3, 0.
    if (useEncoder && !ids.empty()) {
        std::vector<int> symbols;
        uint64_t prev = 0;
        for (size_t k = 0; k < ids.size(); ++k) {
            const uint64_t id = static_cast<uint64_t>(ids[k]);
            const uint64_t v = k == 0 ? id : id - prev;
            prev = id;
            symbols.push_back(static_cast<int>(static_cast<uint32_t>(v)));
            symbols.push_back(static_cast<int>(static_cast<uint32_t>(v >> 32)));
        }
        TRXUtils::SymbolCoder coder;
        TRXUtils::TrxArray<char, long long> out;
        // A result of zero or less counts as failure.
        if (TRXUtils::Encode(coder, symbols.data(), symbols.size(), &out) <= 0)
            throw std::invalid_argument("UlvWriter: cannot code the IDs");
        const auto* first = reinterpret_cast<const uint8_t*>(out.data);
        return Bytes(first, first + out.count);
    }
    // Without the encoder, or with no IDs, the block uses the fixed-width form holding the same
    // differences uncoded.
    ByteWriter w;
    w.u8(32).u32(0);  // fixed-width form: 32 bits per symbol, base 0
    uint64_t previous = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        const uint64_t id = static_cast<uint64_t>(ids[k]);
        putU64(w, k == 0 ? id : id - previous);  // low word, then high word
        previous = id;
    }
    return w.data();
}

Bytes particleChannelStored(const UlvParticleChannel& c, int32_t count)
{
    // Stored bytes win over the method.
    if (c.stored) return *c.stored;
    const int w = ulvWordsPerParticle(c.channel);
    // Method 0 is raw words, 1 zlib words, 2 a float stream, 3 a float stream in component-major
    // order, 4 zlib bit planes; any other method must come with stored bytes.
    switch (c.method) {
    case 0: return wordBytes(c.words);
    case 1: return zlibCompress(wordBytes(c.words));
    case 2: return wordStream(c.words, c.params, c.zoneSize);
    case 3: return wordStream(componentMajor(c.words, count, w), c.params, c.zoneSize);
    case 4: return zlibCompress(bitPlanes(c.words, count, w));
    default: throw std::invalid_argument("UlvWriter: particle method needs stored bytes");
    }
}

Bytes particleSectionPayload(const UlvParticleSection& section)
{
    // The block first: each channel's data where its offset points.
    std::vector<uint32_t> block;
    // One slot per channel number 0 to 31 for each group; -1 marks a channel not present.
    std::vector<std::array<int32_t, 32>> offsets;
    for (const UlvParticleGroup& g : section.groups) {
        std::array<int32_t, 32> off;
        off.fill(-1);
        for (const UlvParticleChannel& c : g.channels) {
            const int32_t at = static_cast<int32_t>(block.size());
            // Offsets are word indices into block; a c.offset override can point elsewhere, and
            // channels outside 0 to 31 still add data but get no slot.
            if (c.channel >= 0 && c.channel < 32) off[c.channel] = c.offset.value_or(at);
            std::vector<uint32_t> data;
            if (c.stored) {
                const Bytes b = padded(*c.stored);
                data.resize(b.size() / 4);
                if (!b.empty()) std::memcpy(data.data(), b.data(), b.size());
            } else if (!section.compressed) {
                data = c.words;
            } else {
                const Bytes b = padded(wordStream(
                    componentMajor(c.words, g.count, ulvWordsPerParticle(c.channel)), c.params,
                    c.zoneSize));
                data.resize(b.size() / 4);
                if (!b.empty()) std::memcpy(data.data(), b.data(), b.size());
            }
            block.insert(block.end(), data.begin(), data.end());
        }
        offsets.push_back(off);
    }
    ByteWriter w;
    // nFloats counts the words of block, not bytes.
    w.i32(fieldOr(section.nFloats, block.size()));
    putWords(w, block);
    w.i32(fieldOr(section.nGroups, section.groups.size()));
    for (size_t i = 0; i < section.groups.size(); ++i) {
        const UlvParticleGroup& g = section.groups[i];
        w.bytes(ulvString(g.name, g.nameLength)).i32(g.count);
        // All 32 slots are written, present or not.
        for (int32_t o : offsets[i]) w.i32(o);
        // Optional fields follow as tag-value pairs: 1 for flags, 3 for the 64-bit stored value, 2
        // for the ID block with its byte size.
        if (g.flags) w.i32(1).i32(*g.flags);
        if (g.storedValue) {
            w.i32(3);
            putU64(w, *g.storedValue);
        }
        if (g.idBytes || g.ids) {
            const Bytes coded = g.idBytes ? *g.idBytes : idSymbolBlock(*g.ids, g.encodeIds);
            w.i32(2).i32(fieldOr(g.idSize, coded.size())).bytes(coded);
        }
        // Raw extra tags go out as given, then a zero ends the group's field list.
        w.bytes(g.extraTags).i32(0);
    }
    return w.data();
}

Bytes particleDirectoryPayload(const UlvParticleDirectory& d)
{
    ByteWriter w;
    w.i32(fieldOr(d.entryCount, d.entries.size()));
    for (const UlvDirectoryEntry& e : d.entries)
        w.bytes(ulvString(e.name, e.nameLength)).i32(e.count).i32(e.channelMask).i32(e.flags);
    // Each entry is a length-prefixed name, count, channel mask and flags; the bounds and a
    // trailing word follow all entries.
    w.floats(d.boundsMin.data(), 3).floats(d.boundsMax.data(), 3).u32(d.trailing);
    return w.data();
}

Bytes compressedParticlesPayload(const std::vector<UlvParticleGroup>& groups,
                                 std::optional<int32_t> groupCount)
{
    ByteWriter w;
    w.i32(fieldOr(groupCount, groups.size()));
    for (const UlvParticleGroup& g : groups) {
        // A missing flags or stored value is written as 0.
        w.bytes(ulvString(g.name, g.nameLength)).i32(g.flags.value_or(0)).i32(g.count);
        putU64(w, g.storedValue.value_or(0));
        w.i32(fieldOr(g.channelCount, g.channels.size()));
        for (const UlvParticleChannel& c : g.channels) {
            const Bytes stored = particleChannelStored(c, g.count);
            // Each channel is its number, method, byte size and stored bytes.
            w.i32(c.channel).i32(c.method).i32(fieldOr(c.sizeField, stored.size()));
            w.bytes(stored);
        }
    }
    return w.data();
}

UlvParticleDirectory directoryOf(const std::vector<UlvParticleGroup>& groups,
                                 const std::array<float, 3>& boundsMin,
                                 const std::array<float, 3>& boundsMax)
{
    UlvParticleDirectory d;
    for (const UlvParticleGroup& g : groups) {
        uint32_t mask = 0;
        // The mask has a bit for each channel numbered 0 to 31; the name length is left to its
        // default.
        for (const UlvParticleChannel& c : g.channels)
            if (c.channel >= 0 && c.channel < 32) mask |= 1u << c.channel;
        d.entries.push_back(
            {g.name, g.count, static_cast<int32_t>(mask), g.flags.value_or(0), std::nullopt});
    }
    d.boundsMin = boundsMin;
    d.boundsMax = boundsMax;
    return d;
}

// --- The file ----------------------------------------------------------------------

Bytes buildUlv(const UlvFrame& f, UlvLayout* layoutOut)
{
    UlvLayout layout;
    ByteWriter w;
    writeHeader(w, f, layout);
    layout.dataOffset = w.size();
    // chunkListLead sits between the header and the chunks; the footer's data offset points at
    // this word.
    w.u32(f.overrides.chunkListLead);
    writeChunks(w, f, layout);

    // The footer offset is 4 bytes up to version 3, else 8, unless overridden; an override of
    // dataOffset lets the footer point somewhere wrong.
    const int offsetBytes = f.overrides.footerOffsetBytes.value_or(f.version <= 3 ? 4 : 8);
    const int64_t dataOffset = f.overrides.dataOffset.value_or(static_cast<int64_t>(layout.dataOffset));
    layout.footerOffset = w.size();
    if (offsetBytes == 4)
        w.i32(static_cast<int32_t>(dataOffset));
    else
        putU64(w, static_cast<uint64_t>(dataOffset));
    layout.footerVersion = w.size();
    w.i32(f.version);
    layout.footerMagic = w.size();
    putText(w, f.overrides.footerMagic);
    // The layout is copied out only when the caller asks for it.
    if (layoutOut) *layoutOut = layout;
    return w.data();
}

bool writeUlvFile(const std::string& path, const UlvFrame& frame, UlvLayout* layout)
{
    const Bytes bytes = buildUlv(frame, layout);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when opening or writing the file failed.
    return static_cast<bool>(out);
}

} // namespace trxtest
