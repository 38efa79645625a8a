// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/MultiLayerImportTest.cpp
/// @brief Files of many layers feeding the same channels: every voxel as
///        when each layer in turn is sampled over the whole grid, the later
///        one overwriting the earlier, however the import spares its work.
#include "mistport/FrameImport.h"

#include "cache/TarvelFrameData.h"
#include "core/Alloc.h"
#include "mistport/F3DReader.h"
#include "mistport/GridBounds.h"
#include "mistport/LayerCollection.h"
#include "mistport/LayerResample.h"
#include "tests/support/F3DImportFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace mistport;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureMapping;
using trxtest::F3DFixtureMeta;
using trxtest::F3DFixtureType;
using trxtest::F3DMappings;

namespace {

constexpr int kChannels = 32;

double voxelValue(int i, int j, int k, int c)
{
    return 0.1 * i + 1.7 * j - 3.3 * k + 100.25 * c + 0.01;
}

double otherValue(int i, int j, int k, int c)
{
    return 0.37 * i * i - 1.3 * j + 0.11 * k * k * k - 2.25 * c - 4.5;
}

F3DFixtureBox cube(int lo, int hi) { return F3DFixtureBox{{lo, lo, lo}, {hi, hi, hi}}; }

// n voxels over n world units from world t: voxel size 1.
F3DFixtureMapping unitMapping(int n, double t = 0)
{
    return F3DFixtureMapping::scaleTranslate(n, n, n, t, t, t);
}

// Scale s on every axis, turned about z by the angle whose cosine is 0.8 and
// sine 0.6, then moved by t.
F3DFixtureMapping turnedMapping(double s, double tx, double ty, double tz)
{
    F3DFixtureMapping m;
    m.kind = F3DFixtureMapping::Kind::MatrixLegacy;
    m.matrix = {s * 0.8, s * 0.6, 0, 0, -s * 0.6, s * 0.8, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
    return m;
}

F3DFixtureLayer layerOf(const char* name, const char* className, int components, F3DFixtureType type,
                        const F3DFixtureBox& extents, const F3DFixtureBox& window,
                        std::function<double(int, int, int, int)> value)
{
    F3DFixtureLayer layer = trxtest::f3dDenseLayer(name, extents, components, type, std::move(value));
    layer.className = className;
    layer.dataWindow = window;
    layer.blockOrder = 1;
    return layer;
}

struct Partition {
    const char* name;
    F3DFixtureMapping mapping;
    std::vector<F3DFixtureLayer> layers;
};

bool writePartitions(const std::string& path, const std::vector<Partition>& partitions,
                     const std::vector<F3DFixtureMeta>& metadata = {})
{
    trxtest::F3DWriter w(path);
    for (const F3DFixtureMeta& entry : metadata) w.addGlobalMetadata(entry);
    for (const Partition& p : partitions) {
        w.addPartition(p.name, p.mapping);
        for (const F3DFixtureLayer& layer : p.layers) w.addLayer(p.name, layer);
    }
    return w.close();
}

using Frame = trxtest::F3DImportFrame;

// FNV-1a over the result, the resolution, the transform, the mask and every
// present channel's values.
uint64_t frameHash(int result, const Frame& frame)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* bytes, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    add(&result, sizeof result);
    add(frame.data.resolution, sizeof frame.data.resolution);
    add(frame.data.transform, sizeof frame.data.transform);
    add(&frame.data.channelMask, sizeof frame.data.channelMask);
    for (int c = 0; c < kChannels; ++c) {
        if (!frame.present(c)) continue;
        add(&c, sizeof c);
        add(frame.grid(c), size_t(frame.voxels()) * sizeof(float));
    }
    return h;
}

// The import as it was first built: the layers collected and the grid found
// as the import does, then each layer sampled on its own over the whole
// grid, in collection order. Fills the channels and the resolution.
bool referenceImport(const std::string& path, const F3DMappings& mappings, Frame& frame)
{
    F3DReader reader;
    if (reader.open(path.c_str()) != F3DStatus::Ok) return false;
    LayerList layers;
    for (LayerClass c : {LayerClass::Int, LayerClass::Float, LayerClass::Half, LayerClass::V3f, LayerClass::V3h})
        if (collectLayers(reader, c, layers, mappings.data(), mappings.count(), false) != F3DStatus::Ok) return false;
    DomainMetadata domainStore;
    const DomainMetadata* domain =
        sourceKind(reader) == kSourceFrame && readDomainMetadata(reader, domainStore) ? &domainStore : nullptr;
    GridBounds bounds;
    double voxelSize[3];
    initialVoxelSize(voxelSize);
    for (const ImportLayer& layer : layers) accumulateBounds(layer.info(), bounds, voxelSize, domain);
    int32_t resolution[3];
    if (!gridResolution(bounds, voxelSize, resolution)) return false;
    for (ImportLayer& layer : layers)
        if (resampleLayers(&layer, 1, &reader, mappings.data(), mappings.count(), frame.data.channels, bounds,
                           resolution, voxelSize, domain) != F3DStatus::Ok)
            return false;
    std::memcpy(frame.data.resolution, resolution, sizeof resolution);
    return true;
}

// The resolution, the channels present and every voxel, bit for bit.
void expectSameChannels(const Frame& imported, const Frame& reference)
{
    for (int a = 0; a < 3; ++a) ASSERT_EQ(imported.data.resolution[a], reference.data.resolution[a]);
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(imported.present(c), reference.present(c));
        if (!imported.present(c)) continue;
        ASSERT_EQ(imported.data.channels[c].holder->values.count, reference.data.channels[c].holder->values.count);
        int64_t mismatches = 0;
        for (int64_t i = 0; i < imported.voxels(); ++i)
            mismatches += std::memcmp(&imported.grid(c)[i], &reference.grid(c)[i], sizeof(float)) != 0;
        EXPECT_EQ(mismatches, 0);
    }
}

class MultiLayerImport : public trxtest::F3DFileTest {};

} // namespace

// Layers that overlap, reach past one another or past the grid, of other
// resolutions and transforms, dense, sparse and MAC, half and float, scalar
// and vector, several feeding one channel and one feeding several: every
// channel holds, voxel for voxel, what sampling each layer over the whole
// grid in collection order leaves in it (the later layer overwriting the
// earlier, edges repeated by clamping), and the frame hashes as recorded
// from the import that sampled every layer so.
TEST_F(MultiLayerImport, EveryVoxelAsWhenEachLayerCoversTheWholeGrid)
{
    const F3DFixtureType kFloat = F3DFixtureType::Float, kHalf = F3DFixtureType::Half;
    const std::string partitioned = path("partitioned");
    ASSERT_TRUE(trxtest::writeF3DPartitionedFile(partitioned, 24, 20));

    const std::string overlapping = path("overlapping");
    ASSERT_TRUE(writePartitions(
        overlapping,
        {{"a.0", unitMapping(16),
          {layerOf("density", "DenseField", 1, kFloat, cube(0, 15), cube(0, 15), voxelValue),
           layerOf("temperature", "DenseField", 1, kFloat, cube(0, 15), cube(2, 13), otherValue)}},
         // Voxel size 2 from world 4: its last voxel reaches past the grid.
         {"b.0", F3DFixtureMapping::scaleTranslate(8, 8, 8, 4, 4, 4),
          {layerOf("density", "SparseField", 1, kFloat, cube(0, 3), cube(0, 3), otherValue)}},
         // Turned about z: only two of its corners widen the grid, the
         // others lie outside it. Its half layer is collected after the
         // float ones.
         {"c.0", turnedMapping(6, -3, 2, 5),
          {layerOf("density", "DenseField", 1, kFloat, cube(0, 5), cube(0, 5), otherValue),
           layerOf("temperature", "SparseField", 1, kHalf, cube(0, 5), cube(1, 4), voxelValue)}},
         // Mirrored on x.
         {"d.0", F3DFixtureMapping::scaleTranslate(-6, 6, 6, 20, 3, 3),
          {layerOf("density", "DenseField", 1, kFloat, cube(0, 5), cube(0, 5), voxelValue)}},
         // Not a matrix mapping, collected last (half): neither sampled nor
         // overwriting.
         {"e.0", F3DFixtureMapping{},
          {layerOf("density", "DenseField", 1, kHalf, cube(0, 3), cube(0, 3), otherValue)}}}));

    const std::string vectors = path("vectors");
    ASSERT_TRUE(writePartitions(
        vectors,
        {{"a.0", unitMapping(8), {layerOf("vel", "DenseField", 3, kFloat, cube(0, 7), cube(0, 7), voxelValue)}},
         {"b.0", unitMapping(4, 2), {layerOf("vel", "SparseField", 3, kHalf, cube(0, 3), cube(0, 3), otherValue)}},
         {"c.0", unitMapping(8), {layerOf("vel", "MACField", 3, kFloat, cube(0, 7), cube(1, 6), otherValue)}},
         {"d.0", unitMapping(8, 1), {layerOf("vel", "DenseField", 3, kFloat, cube(0, 7), cube(2, 7), otherValue)}}}));

    const std::string colours = path("colours");
    ASSERT_TRUE(writePartitions(
        colours,
        {{"p.0", unitMapping(6),
          {layerOf("ColorR", "DenseField", 1, kHalf, cube(0, 5), cube(1, 4), otherValue),
           layerOf("VelocitiesY", "DenseField", 1, kFloat, cube(0, 5), cube(0, 5), voxelValue)}},
         {"q.0", unitMapping(6),
          {layerOf("ColorR", "DenseField", 1, kFloat, cube(0, 5), cube(0, 5), voxelValue),
           layerOf("VelocitiesY", "SparseField", 1, kHalf, cube(0, 5), cube(0, 2), otherValue)}},
         {"r.0", F3DFixtureMapping::scaleTranslate(3, 3, 3, 0, 0, 0),
          {layerOf("ColorR", "SparseField", 1, kHalf, cube(0, 5), cube(2, 5), voxelValue)}}}));

    const std::string degenerate = path("degenerate");
    ASSERT_TRUE(writePartitions(
        degenerate,
        {// One voxel at world 5.
         {"a.0", F3DFixtureMapping::scaleTranslate(1, 1, 1, 5, 5, 5),
          {layerOf("density", "DenseField", 1, kFloat, cube(5, 5), cube(5, 5), voxelValue)}},
         // One voxel thick on z.
         {"b.0", F3DFixtureMapping::scaleTranslate(10, 10, 1, 0, 0, 3),
          {layerOf("density", "SparseField", 1, kFloat, F3DFixtureBox{{0, 0, 0}, {9, 9, 0}},
                   F3DFixtureBox{{0, 0, 0}, {9, 9, 0}}, otherValue)}},
         // A window larger than the extents, from negative indices.
         {"c.0", F3DFixtureMapping::scaleTranslate(6, 6, 6, 0, 0, 0),
          {layerOf("density", "DenseField", 1, kHalf, cube(0, 5), cube(-2, 7), voxelValue)}}}));

    const std::string empty = path("empty");
    ASSERT_TRUE(writePartitions(
        empty, {{"a.0", unitMapping(8), {layerOf("density", "DenseField", 1, kFloat, cube(0, 7), cube(0, 7), voxelValue)}},
                // Without voxels on y: the import builds no grid.
                {"b.0", unitMapping(8),
                 {layerOf("density", "DenseField", 1, kFloat, cube(0, 7), F3DFixtureBox{{0, 0, 0}, {7, -1, 7}},
                          otherValue)}}}));

    const std::string domain = path("domain");
    ASSERT_TRUE(writePartitions(
        domain,
        {{"Frame.0", unitMapping(8),
          {layerOf("density", "DenseField", 1, kFloat, cube(0, 7), cube(0, 7), voxelValue)}},
         {"Frame.1", unitMapping(8, 3),
          {layerOf("density", "SparseField", 1, kFloat, cube(0, 7), cube(2, 5), otherValue)}}},
        {{"L", "v3f", "", {}, {8, 8, 8}}, {"Nmax", "v3f", "", {}, {8, 8, 8}}}));

    const std::string flat = path("flat");
    ASSERT_TRUE(writePartitions(
        flat, {{"a.0", unitMapping(8), {layerOf("density", "DenseField", 1, kFloat, cube(0, 7), cube(0, 7), voxelValue)}},
               // No extent on x: no voxel size, no grid.
               {"b.0", F3DFixtureMapping::scaleTranslate(0, 4, 4, 1, 1, 1),
                {layerOf("density", "DenseField", 1, kFloat, cube(0, 3), cube(0, 3), otherValue)}}}));

    const struct {
        const char* name;
        std::string file;
        F3DMappings mappings;
        int result;
        uint64_t recorded;
    } cases[] = {
        {"an empty layer and 20 one-voxel partitions", partitioned, {{2, "density"}}, 0, 0xb6fac35523bc8a04ull},
        {"overlapping partitions of other resolutions and transforms", overlapping,
         F3DMappings{{2, "density"}, {3, "temperature"}, {5, "density"}, {3, "density"}, {6, "temperature"}}
             .scale(2, 2.0f),
         0, 0x8163ce1314378f7cull},
        {"vector layers of every storage over one another", vectors,
         {{4, "vel(x)"}, {5, "vel(y)"}, {6, "vel(z)"}, {7, "vel(x)"}, {7, "vel(z)"}, {1, "vel"}}, 0, 0x5e1948d4dbb935fcull},
        {"half and float layers of one name, with scale rules", colours,
         F3DMappings{{7, "ColorR"}, {8, "ColorR"}, {5, "VelocitiesY"}}.scale(1, 3.0f), 0, 0x21f5167391f08200ull},
        {"one voxel, one plane, a window past its extents", degenerate, {{2, "density"}}, 0, 0x0d9dd69bbe0f88fbull},
        {"a layer with an empty window among others", empty, {{2, "density"}}, 5, 0x6d1871738ad58d27ull},
        {"a source with domain metadata", domain, {{2, "density"}, {3, "density"}}, 0, 0xb69175edddd27e08ull},
        {"a layer without extent on one axis", flat, {{2, "density"}}, 5, 0x6d1871738ad58d27ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame imported;
        const int result = importFrameF3D(c.file.c_str(), &imported.data, 0, c.mappings.data(), c.mappings.count());
        ASSERT_EQ(result, c.result);
        EXPECT_EQ(frameHash(result, imported), c.recorded);
        if (result != 0) continue;
        Frame reference;
        ASSERT_TRUE(referenceImport(c.file, c.mappings, reference));
        expectSameChannels(imported, reference);
        uint32_t mask = 0;
        for (int ch = 0; ch < kChannels; ++ch) mask |= reference.present(ch) ? 1u << ch : 0u;
        EXPECT_EQ(imported.data.channelMask, mask);
    }
}

// A later layer whose grid cannot be allocated ends the import with 6; the
// earlier layers' values stay in the channels they fed, as when each layer is
// sampled in turn, even in a channel the failing layer would have
// overwritten.
TEST_F(MultiLayerImport, LaterLayerWithoutMemoryLeavesTheEarlierValues)
{
    // "density" (float) feeds channel 2 only; "dens" (half, collected after
    // it) feeds channels 2 and 3.
    const std::string file = path("later_fails");
    ASSERT_TRUE(writePartitions(
        file, {{"a.0", unitMapping(8),
                {layerOf("density", "DenseField", 1, F3DFixtureType::Float, cube(0, 7), cube(0, 7), voxelValue)}},
               {"b.0", unitMapping(8, 2),
                {layerOf("dens", "DenseField", 1, F3DFixtureType::Half, cube(0, 7), cube(0, 7), otherValue)}}}));
    const F3DMappings mappings{{2, "density"}, {2, "dens"}, {3, "dens"}};
    Frame header;
    ASSERT_EQ(importFrameF3D(file.c_str(), &header.data, 1, mappings.data(), mappings.count()), 0);
    const int resolution[3] = {header.data.resolution[0], header.data.resolution[1], header.data.resolution[2]};
    const size_t gridBytes = size_t(resolution[0]) * resolution[1] * resolution[2] * sizeof(float);

    // Channel 2 holds a grid already: the first grid asked for is channel
    // 3's, by the later layer, and it fails.
    Frame imported, reference;
    for (Frame* frame : {&imported, &reference}) ASSERT_TRUE(frame->data.channels[2].allocateGrid(resolution, 0));
    ::testing::internal::CaptureStdout();
    {
        KUtils::ScopedAllocFailures failures(1, KUtils::kAllocSiteNoThrow, gridBytes);
        EXPECT_EQ(importFrameF3D(file.c_str(), &imported.data, 0, mappings.data(), mappings.count()), 6);
    }
    ::testing::internal::GetCapturedStdout();
    {
        KUtils::ScopedAllocFailures failures(1, KUtils::kAllocSiteNoThrow, gridBytes);
        EXPECT_FALSE(referenceImport(file, mappings, reference));
    }
    std::memcpy(reference.data.resolution, resolution, sizeof resolution);
    std::memcpy(imported.data.resolution, resolution, sizeof resolution);
    EXPECT_FALSE(imported.present(3));
    EXPECT_EQ(imported.data.channels[3].holder, nullptr);
    ASSERT_TRUE(imported.present(2));
    EXPECT_EQ(imported.grid(2)[0], float(voxelValue(0, 0, 0, 0)));
    expectSameChannels(imported, reference);
}
