// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/MakeUlvSeeds.cpp
/// @brief Writes the seed corpus of the cache-file fuzz target: small files
///        of the fixture writer with every section and chunk, each version's
///        field widths, raw and compressed particle sections, IDs in both
///        symbol forms, chunk-1002 channels of every method, and grid
///        velocities that the groups' velocities are sampled from; and
///        crafted files whose particle data asks for far more than their
///        size (a raw block shared by many groups, counts raised after their
///        channels were stored, positions that fail to decode, streams whose
///        every decode sizes far more than it decodes); and grid records that
///        do not decode.
///
/// Usage: trx_ulv_fuzz_seeds DIR.
#include "tests/support/CraftedUlvFiles.h"
#include "tests/support/FailingGridFiles.h"
#include "tests/support/UlvWriter.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace trxtest;

namespace {

int g_written = 0;

bool writeSeed(const std::string& dir, const std::string& name, const UlvFrame& frame)
{
    const std::string path = dir + "/" + name + ".ulv";
    if (!writeUlvFile(path, frame)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    ++g_written;
    return true;
}

UlvParticleGroup group(const std::string& name, int32_t count, int32_t method, bool encodeIds)
{
    UlvParticleGroup g;
    g.name = name;
    g.count = count;
    std::vector<float> pos;
    std::vector<int64_t> ids;
    for (int32_t k = 0; k < count; ++k) {
        pos.insert(pos.end(), {0.5f * k, 1.0f - k, 2.0f + k});
        ids.push_back(1000 + 3 * (count - k));
    }
    g.channels.push_back(makeParticleChannel(0, floatWords(pos), method));
    g.channels.push_back(makeParticleChannel(10, std::vector<uint32_t>(2 * static_cast<size_t>(count), 7u), method));
    g.flags = 0x30000;
    g.storedValue = 42;
    g.ids = ids;
    g.encodeIds = encodeIds;
    return g;
}

UlvFrame frameOf(int32_t version, bool compressed, bool directory)
{
    UlvFrame f;
    f.version = version;
    f.transform = Matrix12{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    f.writeGrid = true;
    f.nx = 3;
    f.ny = 2;
    f.nz = 2;
    UlvGridChannel smoke;
    smoke.channel = 2;
    for (int i = 0; i < 12; ++i) smoke.values.push_back(0.1f * i);
    smoke.params.bits = 10;
    f.grids.push_back(smoke);
    // Velocity: the groups' velocities (flags 0x30000) and the speed come from it.
    const GridForm forms[3] = {GridForm::Raw, GridForm::Constant, GridForm::SingleZone};
    for (int axis = 0; axis < 3; ++axis) {
        UlvGridChannel velocity;
        velocity.channel = 4 + axis;
        for (int i = 0; i < 12; ++i) velocity.values.push_back(axis - 0.25f * i);
        velocity.form = forms[axis];
        f.grids.push_back(velocity);
    }
    UlvGridChannel colour;
    colour.channel = 18;
    colour.packed.assign(12, 0x102030u);
    f.grids.push_back(colour);
    f.frameNumber = 5;
    f.tag5Value = 0.04f;
    f.headerMatrix = f.transform;
    f.tag8Value = 1.5f;
    f.tag9 = UlvTag9{1, 2.0f};
    f.tag10 = UlvTag10{3, 4};
    f.tag11 = UlvTag11{};
    f.settings = Bytes(24, 9);
    UlvParticleSection s;
    s.compressed = compressed;
    s.groups.push_back(group("a", 5, 0, compressed));
    f.particleSections.push_back(s);
    if (directory) f.directory = directoryOf(s.groups, {0, -4, 2}, {2, 1, 7});
    f.infoText = "seed";
    f.ranges = std::vector<UlvChannelRange>{{2, 0, 1.1f}};
    f.channelValues = std::vector<UlvChannelValue>{{2, 77}};
    f.extraChunks.push_back({5555, Bytes(6, 1), std::nullopt});
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (int32_t version : {2, 3, 4, 6, INT_MAX}) {
        const std::string v = version == INT_MAX ? "unknown" : std::to_string(version);
        ok &= writeSeed(dir, "raw-v" + v, frameOf(version, false, false));
        ok &= writeSeed(dir, "compressed-v" + v, frameOf(version, true, true));
    }
    for (int32_t method = 0; method <= 4; ++method) {
        UlvFrame f;
        f.compressedGroups = std::vector<UlvParticleGroup>{group("m", 6, method, false)};
        ok &= writeSeed(dir, "chunk-method" + std::to_string(method), f);
    }
    ok &= writeSeed(dir, "empty", UlvFrame{});
    // Crafted files, kept within the target's 16 KB inputs: those that the
    // reader refuses are there at full strength, the raw block at a size
    // that its budget still holds.
    ok &= writeSeed(dir, "crafted-shared-raw-block", sharedRawBlockFrame(60, 1200, true));
    ok &= writeSeed(dir, "crafted-shared-raw-block-no-positions", sharedRawBlockFrame(60, 1200, false));
    ok &= writeSeed(dir, "crafted-count-raised-by-directory",
                    countRaisedFrame(CountRaise::LaterDirectory, 100000000, 100000000));
    ok &= writeSeed(dir, "crafted-count-raised-to-max", countRaisedFrame(CountRaise::LaterDirectory, INT_MAX, 10));
    ok &= writeSeed(dir, "crafted-count-raised-by-raw-group",
                    countRaisedFrame(CountRaise::LaterRawGroup, 100000000, 100000000));
    ok &= writeSeed(dir, "crafted-count-raised-within-budget", countRaisedFrame(CountRaise::LaterDirectory, 1000, 1000));
    for (const bool scanned : {false, true}) {
        const std::string by = scanned ? "-scanned" : "";
        ok &= writeSeed(dir, "crafted-unknown-method" + by, storedPositionsFrame(65536, 7, Bytes(16, 1), scanned));
        ok &= writeSeed(dir, "crafted-damaged-stream" + by,
                        storedPositionsFrame(65536, 1, Bytes{0x78, 0x9c, 1, 2, 3}, scanned));
    }
    // Grid records that do not decode, one voxel short: a smoke grid, a
    // velocity grid whose groups sample it, and a packed colour.
    ok &= writeSeed(dir, "failing-grid-smoke", failingGridFrame(FailingGrid::Smoke, 16, 0));
    ok &= writeSeed(dir, "failing-grid-velocity", failingGridFrame(FailingGrid::VelocityX, 16, 100));
    ok &= writeSeed(dir, "failing-grid-packed-colour", failingGridFrame(FailingGrid::PackedColour, 16, 0));
    // Crafted files whose streams make every decode size far more than it
    // decodes: one stream of many zones or one coded zone behind every
    // channel of many groups, and chunk-1002 streams of empty zones.
    ok &= writeSeed(dir, "crafted-shared-empty-zones", sharedStreamFrame(60, 1, emptyZonesStream(300)));
    ok &= writeSeed(dir, "crafted-shared-empty-zones-within-budget", sharedStreamFrame(3, 1, emptyZonesStream(300)));
    ok &= writeSeed(dir, "crafted-shared-one-symbol-zone", sharedStreamFrame(60, 300, oneSymbolZone(300)));
    ok &= writeSeed(dir, "crafted-shared-constant-float", sharedStreamFrame(60, 1, constantZone(1, 2.5f)));
    for (const int32_t method : {2, 3}) {
        ok &= writeSeed(dir, "crafted-stored-empty-zones-method" + std::to_string(method),
                        storedStreamsFrame(8, method, emptyZonesStream(100)));
    }
    std::printf("%d seeds written to %s\n", g_written, dir.c_str());
    return ok ? 0 : 1;
}
