// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/UlvWriterTest.cpp
/// @brief The cache-file writer of the test support: its bytes against
///        hand-built layouts, and its streams decoded back to their values.
#include "cache/SGCompressor.h"
#include "cache/SymbolCoder.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace trxtest;

namespace {

// Copies the four bytes at `at` in host order; taking the address through at() on the last byte
// puts the bounds check on the whole word, so a field that runs past the end fails there instead
// of reading outside the buffer.
int32_t readI32(const Bytes& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, &b.at(at + 3) - 3, 4);
    return v;
}

// Same as readI32 for an eight-byte field, with the bounds check on the eighth byte.
int64_t readI64(const Bytes& b, size_t at)
{
    int64_t v;
    std::memcpy(&v, &b.at(at + 7) - 7, 8);
    return v;
}

// Appends the characters without a length prefix or terminator, so "ULVO" adds exactly four bytes.
ByteWriter& text(ByteWriter& w, const char* s)
{
    for (; *s; ++s) w.u8(static_cast<uint8_t>(*s));
    return w;
}

// Writes the low 32 bits first, then the high 32 bits, so a 64-bit field is laid out as two
// ByteWriter words.
ByteWriter& u64(ByteWriter& w, uint64_t v)
{
    return w.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

// outSize is only the capacity handed to zlib's uncompress; on success `size` holds the real
// length and the buffer is trimmed to it, while a capacity that is too small fails the Z_OK
// expectation.
Bytes inflateAll(const uint8_t* src, size_t n, size_t outSize)
{
    Bytes out(outSize);
    uLongf size = static_cast<uLongf>(outSize);
    EXPECT_EQ(uncompress(out.data(), &size, src, static_cast<uLong>(n)), Z_OK);
    out.resize(size);
    return out;
}

// Any bytes past the last whole word are dropped, and the empty check keeps memcpy from being
// called with the data pointer of an empty buffer.
std::vector<uint32_t> wordsOf(const Bytes& b)
{
    std::vector<uint32_t> w(b.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

/// Decodes a stream with the decoder a version uses.
std::vector<float> decodeGrid(int32_t version, const uint8_t* src, int64_t size, int64_t n)
{
    // Four spare slots are filled with -7 and passed as capacity, so a decoder that writes more
    // than n values shows up in `written` instead of overrunning.
    std::vector<float> out(static_cast<size_t>(n) + 4, -7.0f);
    int64_t written = 0;
    int ok;
    // The version decides between the one-dimensional and the three-dimensional decoder, the same
    // choice the writer made when encoding.
    if (ulvGridsOneDimensional(version)) {
        TRXUtils::SGCompressor<1> dec;
        ok = dec.decompress(src, size, out.data(), n + 4, false, &written);
    } else {
        TRXUtils::SGCompressor<3> dec;
        ok = dec.decompress(src, size, out.data(), n + 4, false, &written);
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(written, n);
    // The spare slots are cut off so callers compare exactly n values.
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

// --- Whole files against hand-built bytes ----------------------------------------

TEST(UlvWriter, EmptyFrameMatchesHandLayout)
{
    UlvLayout layout;
    const Bytes got = buildUlv(UlvFrame{}, &layout);

    ByteWriter want;
    // The end tag word lands at offset 12, after four magic bytes and two words, which is what
    // layout.endTag reports.
    text(want, "ULVO").i32(1).i32(0).i32(0);  // mask 0, end tag
    // 16 is 12 plus the four-byte end tag, so the data area starts with the skipped word at 16 and
    // 9999999 closes the empty chunk list.
    want.u32(0).i32(9999999);                 // data offset 16: skipped word, list end
    // The footer is the eight-byte data offset, the version word (6 when none is set) and the
    // eight-byte magic: 8 + 4 + 8 = 20 bytes at the end of the file.
    u64(want, 16).i32(6);
    text(want, "ULVO2TRX");
    EXPECT_EQ(got, want.data());
    EXPECT_EQ(layout.dataOffset, 16u);
    EXPECT_EQ(layout.endTag, 12u);
    EXPECT_EQ(layout.footerOffset, got.size() - 20);
    EXPECT_EQ(layout.footerVersion, got.size() - 12);
    EXPECT_EQ(layout.footerMagic, got.size() - 8);
}

TEST(UlvWriter, Version3UsesNarrowOffsetAndChunkSizes)
{
    UlvFrame f;
    f.version = 3;
    f.writeChannelMask = false;
    f.frameNumber = 7;
    f.infoText = "hi";
    f.extraChunks.push_back({4242, Bytes{1, 2, 3}, std::nullopt});
    UlvLayout layout;
    const Bytes got = buildUlv(f, &layout);

    ByteWriter want;
    // With the channel mask turned off, the header's only section is tag 4 holding the frame
    // number 7.
    text(want, "ULVO").i32(4).i32(7).i32(0);
    want.u32(0);
    // Chunk 1001 carries the info text with a length prefix; its size of 6 is the four-byte length
    // plus the two bytes of "hi", and version 3 writes that size as four bytes.
    want.i32(1001).i32(6).i32(2);
    text(want, "hi");
    want.i32(4242).i32(3).u8(1).u8(2).u8(3);
    // In version 3 the footer's data offset is a four-byte 16 rather than a 64-bit value.
    want.i32(9999999).i32(16).i32(3);
    text(want, "ULVO2TRX");
    EXPECT_EQ(got, want.data());
    ASSERT_EQ(layout.chunks.size(), 2u);
    // Payload at 28: data offset 16, skipped word 16 to 19, chunk id 20 to 23, size field 24 to
    // 27.
    EXPECT_EQ(layout.chunks[0].payload, 28u);
    EXPECT_EQ(layout.chunks[1].id, 4242);
}

TEST(UlvWriter, Version4ChunksAndHeaderValues)
{
    UlvFrame f;
    f.version = 4;
    f.channelMask = int32_t(0x80000004);
    Matrix12 m{};
    for (int i = 0; i < 12; ++i) m[i] = static_cast<float>(i);
    f.transform = m;
    f.tag5Value = 2.5f;
    f.settings = Bytes{9, 8};
    f.ranges = std::vector<UlvChannelRange>{{2, 0.5f, 1.5f}};
    f.channelValues = std::vector<UlvChannelValue>{{5, 0x1122334455667788ull}};
    UlvLayout layout;
    const Bytes got = buildUlv(f, &layout);

    ByteWriter want;
    // The mask is written unchanged, top bit included, and tag 2 carries the twelve floats of the
    // transform.
    text(want, "ULVO").i32(1).u32(0x80000004).i32(2).floats(m.data(), 12);
    // Tag 12 is written as a byte count (2) followed by the raw settings bytes; a final 0 is the
    // end tag.
    want.i32(5).f32(2.5f).i32(12).i32(2).u8(9).u8(8).i32(0);
    const size_t dataOffset = want.size();
    want.u32(0);
    // From version 4 on, chunk sizes are eight bytes; 16 here is the entry count, the channel and
    // two floats, four bytes each.
    u64(want.i32(1003), 16).i32(1).i32(2).f32(0.5f).f32(1.5f);
    // 16 is the entry count and channel (four bytes each) plus the 64-bit value, which goes out
    // low word first.
    u64(u64(want.i32(1004), 16).i32(1).i32(5), 0x1122334455667788ull);
    want.i32(9999999);
    u64(want, dataOffset).i32(4);
    text(want, "ULVO2TRX");
    EXPECT_EQ(got, want.data());
    // Four sections, tags 1, 2, 5 and 12; tag 2's payload is 12 floats × 4 = 48 bytes.
    ASSERT_EQ(layout.sections.size(), 4u);
    EXPECT_EQ(layout.sections[1].tag, 2);
    EXPECT_EQ(layout.sections[1].end - layout.sections[1].payload, 48u);
}

TEST(UlvWriter, OverridesWriteBrokenFields)
{
    UlvFrame f;
    f.version = 3;
    f.writeGrid = true;
    f.nx = f.ny = f.nz = 1;
    f.infoText = "x";
    f.overrides.headerMagic = "ULVX";
    f.overrides.footerMagic = "ULVO2TRY";
    f.overrides.dataOffset = -1;
    f.overrides.gridWords = -5;
    f.overrides.chunkSizes[1001] = 99;
    f.overrides.chunkListLead = 0xAABBCCDD;
    f.overrides.infoTextLength = -1;
    f.overrides.writeChunkListEnd = false;
    UlvLayout layout;
    const Bytes got = buildUlv(f, &layout);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "ULVX");
    EXPECT_EQ(std::string(got.end() - 8, got.end()), "ULVO2TRY");
    // For version 3 the footer's offset word sits 16 bytes from the end (4 offset + 4 version + 8
    // magic), and it holds the overridden -1.
    EXPECT_EQ(readI32(got, got.size() - 16), -1);
    EXPECT_EQ(readI32(got, layout.gridWordsField), -5);
    // chunkListLead replaces the otherwise zero word at the data offset.
    EXPECT_EQ(static_cast<uint32_t>(readI32(got, layout.dataOffset)), 0xAABBCCDDu);
    ASSERT_EQ(layout.chunks.size(), 1u);
    // The size override changes only the written field; the layout still records where the chunk
    // really is.
    EXPECT_EQ(readI32(got, layout.chunks[0].sizeField), 99);
    // An info-text length of -1 is written as given, with the text bytes still following it.
    EXPECT_EQ(readI32(got, layout.chunks[0].payload), -1);
    EXPECT_EQ(got[layout.chunks[0].payload + 4], 'x');
    // With the list end suppressed, the recorded list-end position equals the footer start, since
    // nothing lies between them.
    EXPECT_EQ(layout.chunkListEnd, layout.footerOffset);  // no list end written
}

// --- Grid channels -------------------------------------------------------------------

TEST(UlvWriter, GridStreamsDecodeToTheirValues)
{
    // 8 × 6 × 5 = 240 values, so a zone size of 100 splits the coded forms into zones of 100, 100
    // and 40.
    const int nx = 8, ny = 6, nz = 5, n = nx * ny * nz;
    const std::vector<float> values = smoothValues(n, 3);
    struct Form {
        const char* name;
        GridForm form;
        bool exact;
    } forms[] = {{"coded", GridForm::Coded, false},
                 {"single zone", GridForm::SingleZone, false},
                 {"raw", GridForm::Raw, true},
                 {"constant", GridForm::Constant, true}};
    for (int32_t version : {2, 4, 5, 6, kUlvUnknownVersion}) {
        UlvFrame f;
        f.version = version;
        f.writeGrid = true;
        f.nx = nx, f.ny = ny, f.nz = nz;
        int channel = 0;
        for (const Form& form : forms) {
            UlvGridChannel g;
            g.channel = channel++;
            g.values = values;
            g.form = form.form;
            g.zoneSize = 100;  // several zones
            g.slabDepth = 2;
            f.grids.push_back(g);
        }
        UlvLayout layout;
        const Bytes file = buildUlv(f, &layout);
        // Channels 0 to 3 are written, so the default mask sets bits 0 to 3: 0xF.
        EXPECT_EQ(readI32(file, layout.sections[0].payload), 0xF);  // default mask
        ASSERT_EQ(layout.gridRecords.size(), 4u);
        int64_t words = 0;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(forms[i].name) + ", version " + std::to_string(version));
            const UlvLayout::GridRecord& r = layout.gridRecords[i];
            // Each grid record begins with its channel word, then its payload size in words.
            EXPECT_EQ(readI32(file, r.at), static_cast<int32_t>(i));
            EXPECT_EQ(readI32(file, r.at + 4), r.words);
            EXPECT_EQ(r.end - r.payload, static_cast<size_t>(r.words) * 4);
            // The grid word total counts each record's two header words plus its payload words.
            words += 2 + r.words;
            const std::vector<float> got = decodeGrid(version, &file[r.payload], r.words * 4, n);
            for (int k = 0; k < n; ++k) {
                // The constant form keeps only the first value, so every voxel decodes to
                // values[0].
                const float expect = forms[i].form == GridForm::Constant ? values[0] : values[k];
                if (forms[i].exact)
                    ASSERT_EQ(got[k], expect) << k;
                else
                    ASSERT_NEAR(got[k], expect, 1e-3) << k;
            }
        }
        EXPECT_EQ(readI32(file, layout.gridWordsField), words);
        // The last record ends exactly where the grid section (the second section) ends, so
        // nothing follows the records.
        EXPECT_EQ(layout.gridRecords.back().end, layout.sections.at(1).end);
    }
}

TEST(UlvWriter, PackedColourInflatesToItsWords)
{
    UlvFrame f;
    f.writeGrid = true;
    f.nx = 3, f.ny = 1, f.nz = 1;
    UlvGridChannel colour;
    colour.channel = kPackedColourChannel;
    colour.packed = {0x00FF8000u, 0x00000001u, 0x00123456u};
    f.grids.push_back(colour);
    UlvLayout layout;
    const Bytes file = buildUlv(f, &layout);
    // The packed colour channel sets bit 18 together with bits 7, 8 and 9 of the mask.
    EXPECT_EQ(readI32(file, layout.sections[0].payload), (1 << 18) | (7 << 7));
    const UlvLayout::GridRecord& r = layout.gridRecords.at(0);
    EXPECT_EQ(r.channel, 18);
    // The payload begins with an eight-byte compressed length, followed by the zlib stream.
    const int64_t compressed = readI64(file, r.payload);
    ASSERT_LE(8 + compressed, r.words * 4);
    // Together with the bound above, this means the record is padded to a word boundary with at
    // most three bytes.
    EXPECT_GT(8 + compressed, r.words * 4 - 4);  // only padding after the stream
    // Three packed words inflate to 12 bytes.
    const Bytes words = inflateAll(&file[r.payload + 8], static_cast<size_t>(compressed), 12);
    EXPECT_EQ(wordsOf(words), colour.packed);
}

TEST(UlvWriter, StoredFormAndSizeOverride)
{
    UlvFrame f;
    f.writeGrid = true;
    UlvGridChannel g;
    g.channel = 40;
    g.form = GridForm::Stored;
    g.stored = Bytes{1, 2, 3, 4, 5};
    // A size override of 0 is written into the record header, but the bytes themselves are still
    // stored.
    g.sizeWords = 0;
    f.grids.push_back(g);
    UlvLayout layout;
    const Bytes file = buildUlv(f, &layout);
    const UlvLayout::GridRecord& r = layout.gridRecords.at(0);
    EXPECT_EQ(readI32(file, r.at), 40);
    EXPECT_EQ(readI32(file, r.at + 4), 0);
    // Five stored bytes are padded with zeros up to the next word, giving 8 bytes.
    EXPECT_EQ(r.end - r.payload, 8u);  // padded to two words
    // The total follows the bytes actually written, 2 header words plus 2 payload words = 4, not
    // the overridden size.
    EXPECT_EQ(readI32(file, layout.gridWordsField), 4);
    EXPECT_EQ(Bytes(&file[r.payload], &file[r.payload] + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

// --- Particles -------------------------------------------------------------------------

namespace {

/// Reads a particle-section payload back field by field.
struct SectionReader {
    const Bytes& b;
    size_t at;
    int32_t i32()
    {
        const int32_t v = readI32(b, at);
        at += 4;
        return v;
    }
    // A string is read as a four-byte length followed by that many bytes, with no terminator.
    std::string str()
    {
        const int32_t n = i32();
        std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += static_cast<size_t>(n);
        return s;
    }
};

UlvParticleGroup twoParticles()
{
    UlvParticleGroup g;
    g.name = "spray";
    g.count = 2;
    // Position channel 0 stores three words per particle, interleaved by particle.
    const std::vector<float> pos = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};  // x0 y0 z0 x1 y1 z1
    g.channels.push_back(makeParticleChannel(0, floatWords(pos)));
    return g;
}

} // namespace

TEST(UlvWriter, RawSectionHoldsInterleavedWordsAndGroupTags)
{
    UlvParticleSection sec;
    UlvParticleGroup g = twoParticles();
    g.flags = 0x30000;
    g.storedValue = 0x0102030405060708ull;
    g.ids = std::vector<int64_t>{100, 50, 51};
    g.count = 3;  // written as given
    sec.groups.push_back(g);
    const Bytes p = particleSectionPayload(sec);

    SectionReader r{p, 0};
    // The payload opens with the number of words in the shared block (2 particles × 3 = 6), then
    // the block itself.
    ASSERT_EQ(r.i32(), 6);
    std::vector<uint32_t> block;
    for (int i = 0; i < 6; ++i) block.push_back(static_cast<uint32_t>(r.i32()));
    EXPECT_EQ(block, g.channels[0].words);
    EXPECT_EQ(r.i32(), 1);
    EXPECT_EQ(r.str(), "spray");
    // The count is written as given (3), even though the channel holds only two particles.
    EXPECT_EQ(r.i32(), 3);
    EXPECT_EQ(r.i32(), 0);  // offset of Position
    // Every channel slot other than position is -1, for 32 slots in all.
    for (int c = 1; c < 32; ++c) ASSERT_EQ(r.i32(), -1) << c;
    EXPECT_EQ(r.i32(), 1);
    EXPECT_EQ(r.i32(), 0x30000);
    EXPECT_EQ(r.i32(), 3);
    EXPECT_EQ(readI64(p, r.at), 0x0102030405060708);
    r.at += 8;
    EXPECT_EQ(r.i32(), 2);
    const int32_t size = r.i32();
    TRXUtils::SymbolCoder coder;
    ASSERT_TRUE(TRXUtils::InitDecoder(coder, &p[r.at], size, false));
    // Each value is two symbols, low word then high word: 100 gives 100, 0; 50 − 100 = −50 gives
    // −50, −1; 51 − 50 = 1 gives 1, 0.
    const int32_t expect[] = {100, 0, -50, -1, 1, 0};  // first ID, then differences
    for (int32_t e : expect) EXPECT_EQ(TRXUtils::decodeSymbol(coder), e);
    EXPECT_FALSE(coder.overrun);
    r.at += static_cast<size_t>(size);
    EXPECT_EQ(r.i32(), 0);
    // A trailing 0 closes the payload, and reading must end exactly at its size.
    EXPECT_EQ(r.at, p.size());
}

TEST(UlvWriter, EncodedIdsDecodeToFirstIdAndDifferences)
{
    std::vector<int64_t> moderate;
    // Every seventh ID drops by 500, so some differences are negative.
    for (int64_t k = 0; k < 300; ++k) moderate.push_back(1000 + k * 3 - (k % 7 == 0 ? 500 : 0));
    std::vector<int64_t> extremes = moderate;  // differences spanning every 32-bit value
    // The steps from the last moderate ID to INT64_MIN and then to INT64_MAX wrap around in 64
    // bits, so the high words of the differences span the full range.
    extremes.push_back(INT64_MIN);
    extremes.push_back(INT64_MAX);
    for (bool useEncoder : {false, true}) {
        SCOPED_TRACE(useEncoder ? "encoder" : "fixed width");
        const std::vector<int64_t>& ids = useEncoder ? moderate : extremes;
        const Bytes block = idSymbolBlock(ids, useEncoder);
        TRXUtils::SymbolCoder coder;
        ASSERT_TRUE(TRXUtils::InitDecoder(coder, block.data(), static_cast<int64_t>(block.size()), false));
        uint64_t id = 0;
        for (size_t k = 0; k < ids.size(); ++k) {
            const uint32_t lo = static_cast<uint32_t>(TRXUtils::decodeSymbol(coder));
            const uint32_t hi = static_cast<uint32_t>(TRXUtils::decodeSymbol(coder));
            const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
            // Adding in uint64_t wraps modulo 2^64, so even the INT64_MIN to INT64_MAX step
            // rebuilds the exact ID.
            id = k == 0 ? v : id + v;
            ASSERT_EQ(static_cast<int64_t>(id), ids[k]) << k;
        }
        EXPECT_FALSE(coder.overrun);
    }
}

TEST(UlvWriter, CompressedSectionStreamIsComponentMajor)
{
    UlvFrame f;
    UlvParticleSection sec;
    sec.compressed = true;
    sec.groups.push_back(twoParticles());
    UlvParticleGroup second = twoParticles();
    second.name = "b";
    sec.groups.push_back(second);
    f.particleSections.push_back(sec);
    UlvLayout layout;
    const Bytes file = buildUlv(f, &layout);
    // The compressed section is written under tag 13, and its bytes match the standalone payload
    // builder.
    ASSERT_EQ(layout.sections.back().tag, 13);
    const Bytes p(file.begin() + static_cast<long>(layout.sections.back().payload),
                  file.begin() + static_cast<long>(layout.sections.back().end));
    EXPECT_EQ(p, particleSectionPayload(sec));

    const int32_t nFloats = readI32(p, 0);
    // The group list starts after the word count and the words of the shared stream.
    const size_t groupsAt = 4 + static_cast<size_t>(nFloats) * 4;
    EXPECT_EQ(readI32(p, groupsAt), 2);
    // The second group's Position offset, after its name "b".
    const size_t secondOffsets = groupsAt + 4 + (4 + 5) + 4 + 128 + 4 + (4 + 1) + 4;
    // The first group's position offset follows the group count, "spray" with its length (4 + 5)
    // and one more word.
    const int32_t offsets[2] = {readI32(p, groupsAt + 4 + 9 + 4), readI32(p, secondOffsets)};
    EXPECT_EQ(offsets[0], 0);
    EXPECT_GT(offsets[1], 0);
    for (int32_t off : offsets) {
        std::vector<float> out(6, -1.0f);
        TRXUtils::SGCompressor<1> dec;
        // Offsets count floats into the shared stream, so a group's data starts at byte 4 + off ×
        // 4.
        ASSERT_EQ(dec.decompress(&p[4 + static_cast<size_t>(off) * 4], (nFloats - off) * 4,
                                 out.data(), 6, false),
                  1);
        // Component-major order puts every x first, then every y, then every z: 1, 4, 2, 5, 3, 6.
        EXPECT_EQ(out, (std::vector<float>{1.0f, 4.0f, 2.0f, 5.0f, 3.0f, 6.0f}));
    }
}

TEST(UlvWriter, ChunkMethodsDecodeToTheWords)
{
    // 33 particles: two words per bit plane for method 4.
    const int32_t count = 33;
    // Position holds 3 words per particle and IDs hold 2, so the buffers have 99 and 66 words.
    std::vector<uint32_t> pos(count * 3), ids(count * 2);
    for (size_t i = 0; i < pos.size(); ++i) {
        const float v = 0.25f * static_cast<float>(i) - 3.0f;
        std::memcpy(&pos[i], &v, 4);
    }
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i * 2654435761u);

    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        for (const auto& [channel, words] : {std::make_pair(0, pos), std::make_pair(10, ids)}) {
            const UlvParticleChannel c = makeParticleChannel(channel, words, method);
            const Bytes stored = particleChannelStored(c, count);
            // w is 3 for position and 2 for IDs, matching the buffer sizes above.
            const int w = ulvWordsPerParticle(channel);
            std::vector<uint32_t> got;
            if (method == 0) {
                got = wordsOf(stored);
            } else if (method == 1) {
                got = wordsOf(inflateAll(stored.data(), stored.size(), words.size() * 4));
            } else if (method == 2 || method == 3) {
                std::vector<float> out(words.size());
                TRXUtils::SGCompressor<1> dec;
                ASSERT_EQ(dec.decompress(stored.data(), static_cast<int64_t>(stored.size()),
                                         out.data(), static_cast<int64_t>(out.size()), false),
                          1);
                const std::vector<uint32_t> flat = floatWords(out);
                got.assign(words.size(), 0);
                for (int p = 0; p < count; ++p)
                    for (int k = 0; k < w; ++k)
                        got[p * w + k] = method == 2 ? flat[p * w + k] : flat[k * count + p];
            } else {
                // One plane holds one bit from 32 particles, so 33 particles need (33 + 31) / 32 =
                // 2 words per plane.
                const int planesPer = (count + 31) / 32;
                const std::vector<uint32_t> planes =
                    wordsOf(inflateAll(stored.data(), stored.size(), w * 32 * planesPer * 4));
                ASSERT_EQ(planes.size(), static_cast<size_t>(w * 32 * planesPer));
                got.assign(words.size(), 0);
                for (int p = 0; p < count; ++p)
                    for (int k = 0; k < w; ++k)
                        for (int b = 0; b < 32; ++b)
                            if (planes[(k * 32 + b) * planesPer + p / 32] & (1u << (p % 32)))
                                got[p * w + k] |= 1u << b;
            }
            EXPECT_EQ(got, words) << "channel " << channel;
        }
    }
}

TEST(UlvWriter, CompressedChunkAndDirectoryLayout)
{
    UlvParticleGroup g = twoParticles();
    g.flags = 5;
    g.channels[0].method = 0;
    UlvFrame f;
    f.compressedGroups = std::vector<UlvParticleGroup>{g};
    f.directory = directoryOf({g}, {-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f});
    UlvLayout layout;
    const Bytes file = buildUlv(f, &layout);
    ASSERT_EQ(layout.chunks.size(), 2u);

    const UlvLayout::Chunk& dir = layout.chunks[0];
    ByteWriter wantDir;
    // The directory lists its group count, then each group's length-prefixed name, particle count,
    // a word and flags, then the bounding box and a closing 0.
    wantDir.i32(1).i32(5);
    text(wantDir, "spray").i32(2).i32(1).i32(5);
    wantDir.f32(-1).f32(-2).f32(-3).f32(1).f32(2).f32(3).u32(0);
    EXPECT_EQ(dir.id, 1000);
    // The directory chunk's size is a 64-bit field.
    EXPECT_EQ(readI64(file, dir.sizeField), static_cast<int64_t>(wantDir.size()));
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(dir.payload),
                    file.begin() + static_cast<long>(dir.end)),
              wantDir.data());

    const UlvLayout::Chunk& particles = layout.chunks[1];
    ByteWriter want;
    want.i32(1).i32(5);
    text(want, "spray").i32(5).i32(2);
    // Method 0 stores channel 0 as its 6 raw words, 24 bytes.
    u64(want, 0).i32(1).i32(0).i32(0).i32(24);
    for (uint32_t v : g.channels[0].words) want.u32(v);
    EXPECT_EQ(particles.id, 1002);
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(particles.payload),
                    file.begin() + static_cast<long>(particles.end)),
              want.data());
}

TEST(UlvWriter, WritesFile)
{
    char name[] = "/tmp/trx_ulvwriter_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    UlvFrame f;
    f.frameNumber = 12;
    ASSERT_TRUE(writeUlvFile(name, f));
    FILE* in = std::fopen(name, "rb");
    ASSERT_NE(in, nullptr);
    Bytes got(200);
    // The file is read into a buffer of up to 200 bytes and trimmed to what fread returned.
    got.resize(std::fread(got.data(), 1, got.size(), in));
    std::fclose(in);
    std::remove(name);
    EXPECT_EQ(got, buildUlv(f));
    // writeUlvFile reports failure when the target directory does not exist.
    EXPECT_FALSE(writeUlvFile("/nonexistent/dir/x.ulv", f));
}

TEST(UlvWriter, EverySectionInItsOrder)
{
    UlvFrame f;
    f.version = 7;
    f.transform = Matrix12{};
    f.writeGrid = true;
    f.nx = 2, f.ny = 2, f.nz = 1;
    UlvGridChannel smoke;
    smoke.channel = 2;
    smoke.values = {0.0f, 1.0f, 2.0f, 3.0f};
    f.grids.push_back(smoke);
    f.frameNumber = 3;
    f.tag5Value = 1.0f;
    f.headerMatrix = Matrix12{};
    f.tag8Value = 2.0f;
    f.tag9 = UlvTag9{7, 3.0f};
    f.tag10 = UlvTag10{1, 2};
    f.tag11 = UlvTag11{};
    f.settings = Bytes(400, 1);
    UlvParticleSection raw;
    raw.groups.push_back(twoParticles());
    UlvParticleSection packed = raw;
    packed.compressed = true;
    f.particleSections = {raw, packed};
    f.extraSections.push_back({99, Bytes{}});
    f.endTag = -1;
    f.directory = directoryOf(raw.groups, {0, 0, 0}, {1, 1, 1});
    f.infoText = "info";
    f.compressedGroups = raw.groups;
    f.ranges = std::vector<UlvChannelRange>{{2, 0.0f, 3.0f}};
    f.channelValues = std::vector<UlvChannelValue>{{2, 5}};
    f.extraChunks.push_back({5555, Bytes{0}, std::nullopt});

    UlvLayout layout;
    const Bytes file = buildUlv(f, &layout);
    std::vector<int32_t> tags, ids;
    for (const auto& s : layout.sections) tags.push_back(s.tag);
    for (const auto& c : layout.chunks) ids.push_back(c.id);
    // Section 7 is written after 12, just before 13, rather than in numeric order.
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 7, 13, 99}));
    EXPECT_EQ(ids, (std::vector<int32_t>{1000, 1001, 1002, 1003, 1004, 5555}));
    // Each piece starts where the one before ended.
    for (size_t i = 1; i < layout.sections.size(); ++i)
        EXPECT_EQ(layout.sections[i].at, layout.sections[i - 1].end);
    EXPECT_EQ(layout.endTag, layout.sections.back().end);
    EXPECT_EQ(readI32(file, layout.endTag), -1);
    // The data offset points at the word just after the end tag, and the first chunk starts 4
    // bytes further on, past the skipped word.
    EXPECT_EQ(layout.dataOffset, layout.endTag + 4);
    EXPECT_EQ(layout.chunks.front().at, layout.dataOffset + 4);
    for (size_t i = 1; i < layout.chunks.size(); ++i)
        EXPECT_EQ(layout.chunks[i].at, layout.chunks[i - 1].end);
    EXPECT_EQ(readI32(file, layout.chunkListEnd), kUlvChunkListEnd);
    EXPECT_EQ(readI64(file, layout.footerOffset), static_cast<int64_t>(layout.dataOffset));
    EXPECT_EQ(readI32(file, layout.footerVersion), 7);
    // sections[10] is tag 12, whose payload starts with the settings byte count.
    EXPECT_EQ(readI32(file, layout.sections[10].payload), 400);  // tag 12 size
}
