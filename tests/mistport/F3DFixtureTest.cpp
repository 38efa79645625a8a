// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/F3DFixtureTest.cpp
/// @brief The reader on written test files: every storage class and element
///        type, data windows, mappings, metadata and the order of layers.
#include "mistport/F3DReader.h"

#include "tests/support/F3DWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

using namespace mistport;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureMapping;
using trxtest::F3DFixtureMeta;
using trxtest::F3DFixtureType;
using trxtest::F3DWriter;

namespace {

// Each test passes its own name, so tests sharing the process folder do not collide; each test
// removes its file at the end.
std::string tempFile(const std::string& name)
{
    return trxtest::processTempFolder().file("mistport_" + name + ".f3d");
}

// Any type other than Half or Float maps to Double.
F3DDataType readerType(F3DFixtureType t)
{
    return t == F3DFixtureType::Half ? F3DDataType::Half
                                     : t == F3DFixtureType::Float ? F3DDataType::Float : F3DDataType::Double;
}

/// The value a written double has once stored in the element type.
double stored(F3DFixtureType t, double v)
{
    // Half is rounded through its 16-bit pattern and back, float through a float cast, and double
    // is returned as is. The checks below compare with == because the expectations go through the
    // same rounding as the stored data.
    return t == F3DFixtureType::Half ? trxtest::f3dHalfValue(trxtest::f3dHalfBits(v))
                                     : t == F3DFixtureType::Float ? double(float(v)) : v;
}

/// Varies along every axis and component, with a uniform slab
/// (k below 6) that leaves whole sparse blocks unallocated; negative values check that
/// half patterns keep their sign bit.
double voxelValue(int i, int j, int k, int c)
{
    if (k < 6)
        return 1.5 + c;
    // Example: (1, 2, 6, 0) gives (7 + 6 - 30) * 0.25 + 0.1 = -4.15; the added 0.1 makes most
    // values inexact in half and float, so the rounding in stored() matters.
    return (i * 7 + j * 3 - k * 5 + c * 11) * 0.25 + 0.1;
}

double faceValue(int i, int j, int k, int axis)
{
    // Face samples for MAC layers, indexed from the data window minimum rather than in voxel
    // coordinates; (0, 0, 0) on axis 0 is 0.3 and (1, 0, 0) on axis 0 is 2.8.
    return (i * 5 - j * 3 + k * 2 + axis * 13) * 0.5 + 0.3;
}

// Uses EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that
// return void. On an empty result it returns null, so the caller's ASSERT_TRUE stops the test.
std::unique_ptr<F3DLayer> readSingle(const std::string& path, F3DLayerKind kind, F3DDataType type)
{
    F3DReader reader;
    EXPECT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    std::vector<std::unique_ptr<F3DLayer>> layers;
    EXPECT_EQ(reader.readLayers(kind, type, layers), F3DStatus::Ok);
    EXPECT_EQ(layers.size(), 1u);
    return layers.empty() ? nullptr : std::move(layers[0]);
}

} // namespace

// className is the class string written to the file, and storage is the storage the reader is
// expected to report for it.
struct StorageCase {
    const char* className;
    F3DStorage storage;
    F3DFixtureType type;
    int components;
    bool compress;
};

class F3DLayerStorage : public ::testing::TestWithParam<StorageCase> {};

// Every voxel of the data window reads back as written, in the stored type.
// The data window differs from the extents: larger on x, inside them on y
// and z, and not at the origin.
TEST_P(F3DLayerStorage, EveryVoxelReadsBackAsWritten)
{
    const StorageCase& c = GetParam();
    // Class, type, component count and a z for compression make the file name unique per parameter
    // set.
    const std::string path = tempFile(std::string("storage_") + c.className + std::to_string(int(c.type)) +
                                      std::to_string(c.components) + (c.compress ? "z" : ""));
    F3DFixtureLayer layer;
    layer.name = "field";
    layer.className = c.className;
    layer.components = c.components;
    layer.type = c.type;
    // The extents are 10 by 12 by 14 voxels. The window runs x -2..12 (past both ends), y 1..9 and
    // z 2..12, all inclusive.
    layer.extents = F3DFixtureBox{{0, 0, 0}, {9, 11, 13}};
    layer.dataWindow = F3DFixtureBox{{-2, 1, 2}, {12, 9, 12}};
    // Under Field3D's rule a block is 2 to the block order voxels on a side, so 4 here.
    layer.blockOrder = 2;
    layer.compress = c.compress;
    const bool mac = c.storage == F3DStorage::Mac;
    // MAC layers are written from face samples and all others from voxel samples; the expected
    // values below branch the same way.
    layer.value = mac ? faceValue : voxelValue;
    {
        F3DWriter w(path);
        ASSERT_TRUE(w.addPartition("p.0", F3DFixtureMapping::identityLegacy()));
        ASSERT_TRUE(w.addLayer("p.0", layer));
        ASSERT_TRUE(w.close());
    }
    // One component is read as a scalar layer, three as a vector layer.
    const F3DLayerKind kind = c.components == 1 ? F3DLayerKind::Scalar : F3DLayerKind::Vector;
    const std::unique_ptr<F3DLayer> read = readSingle(path, kind, readerType(c.type));
    ASSERT_TRUE(read);
    // Most of these small blocks are allocated and the outer ones reach past
    // the window: the sparse form would hold more than the window's dense
    // one, so a sparse layer is read as a dense one.
    EXPECT_EQ(read->storage(), c.storage == F3DStorage::Sparse ? F3DStorage::Dense : c.storage);
    EXPECT_EQ(read->dataType(), readerType(c.type));
    EXPECT_EQ(read->info.dataWindow.min[0], -2);
    EXPECT_EQ(read->info.dataWindow.max[2], 12);
    EXPECT_EQ(read->info.extents.max[1], 11);

    const F3DFixtureBox& dw = layer.dataWindow;
    int mismatches = 0;
    for (int k = dw.min[2]; k <= dw.max[2]; ++k)
        for (int j = dw.min[1]; j <= dw.max[1]; ++j)
            for (int i = dw.min[0]; i <= dw.max[0]; ++i)
                for (int comp = 0; comp < c.components; ++comp) {
                    // Expectation for dense and sparse layers; the MAC branch replaces it.
                    double expected = stored(c.type, voxelValue(i, j, k, comp));
                    if (mac) {
                        // The average of the voxel's two faces, in the element type.
                        int r[3] = {i - dw.min[0], j - dw.min[1], k - dw.min[2]};
                        const double lower = stored(c.type, faceValue(r[0], r[1], r[2], comp));
                        ++r[comp];
                        const double upper = stored(c.type, faceValue(r[0], r[1], r[2], comp));
                        expected = stored(c.type, 0.5 * (lower + upper));
                    }
                    const double got = read->value(i, j, k, comp);
                    // Half layers also compare the raw 16-bit pattern, which tells apart patterns
                    // that are equal as doubles, such as positive and negative zero.
                    mismatches += got != expected;
                    if (c.type == F3DFixtureType::Half)
                        mismatches += read->halfBits(i, j, k, comp) != trxtest::f3dHalfBits(expected);
                }
    EXPECT_EQ(mismatches, 0);
    // Outside the data window and for components out of range: 0.
    EXPECT_EQ(read->value(dw.min[0] - 1, dw.min[1], dw.min[2]), 0.0);
    EXPECT_EQ(read->value(dw.max[0], dw.max[1], dw.max[2] + 1), 0.0);
    EXPECT_EQ(read->value(dw.min[0], dw.min[1], dw.min[2], c.components), 0.0);
    std::remove(path.c_str());
}

// Dense and sparse each cover three types with one and three components, and MAC covers three
// types with three components only. Within each class, some cases are compressed and some plain.
INSTANTIATE_TEST_SUITE_P(
    Kinds, F3DLayerStorage,
    ::testing::Values(StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Half, 1, false},
                      StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Float, 1, true},
                      StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Double, 1, false},
                      StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Half, 3, true},
                      StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Float, 3, false},
                      StorageCase{"DenseField", F3DStorage::Dense, F3DFixtureType::Double, 3, false},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Half, 1, true},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Float, 1, false},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Double, 1, true},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Half, 3, false},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Float, 3, true},
                      StorageCase{"SparseField", F3DStorage::Sparse, F3DFixtureType::Double, 3, false},
                      StorageCase{"MACField", F3DStorage::Mac, F3DFixtureType::Half, 3, false},
                      StorageCase{"MACField", F3DStorage::Mac, F3DFixtureType::Float, 3, true},
                      StorageCase{"MACField", F3DStorage::Mac, F3DFixtureType::Double, 3, false}));

// A file with one layer of every type: each typed read returns exactly the
// layers of its type and kind; header-only reads return every layer.
TEST(F3DReader, TypedReadsReturnOnlyTheirTypeAndProxiesReturnAll)
{
    const std::string path = tempFile("types");
    // One layer per element type and kind, spread over the three storage classes, plus a MIP layer
    // of float scalars.
    const struct {
        const char* name;
        const char* className;
        F3DFixtureType type;
        int components;
    } layers[] = {
        {"h", "DenseField", F3DFixtureType::Half, 1},  {"f", "SparseField", F3DFixtureType::Float, 1},
        {"d", "DenseField", F3DFixtureType::Double, 1}, {"vh", "MACField", F3DFixtureType::Half, 3},
        {"vf", "DenseField", F3DFixtureType::Float, 3}, {"vd", "SparseField", F3DFixtureType::Double, 3},
        {"mip", "MIPField", F3DFixtureType::Float, 1},
    };
    {
        F3DWriter w(path);
        ASSERT_TRUE(w.addPartition("p.0", F3DFixtureMapping::identityLegacy()));
        for (const auto& l : layers) {
            F3DFixtureLayer layer;
            layer.name = l.name;
            layer.className = l.className;
            layer.type = l.type;
            layer.components = l.components;
            // The MIP layer is written with two levels and no voxel generator.
            if (std::string(l.className) != "MIPField")
                layer.value = voxelValue;
            else
                layer.mipLevels = 2;
            ASSERT_TRUE(w.addLayer("p.0", layer));
        }
        ASSERT_TRUE(w.close());
    }
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    const struct {
        F3DLayerKind kind;
        F3DDataType type;
        const char* expected;
    } reads[] = {
        {F3DLayerKind::Scalar, F3DDataType::Half, "h"},   {F3DLayerKind::Scalar, F3DDataType::Float, "f"},
        {F3DLayerKind::Scalar, F3DDataType::Double, "d"}, {F3DLayerKind::Vector, F3DDataType::Half, "vh"},
        {F3DLayerKind::Vector, F3DDataType::Float, "vf"}, {F3DLayerKind::Vector, F3DDataType::Double, "vd"},
    };
    // Each of the six typed reads finds exactly one layer, so the float scalar read leaves out the
    // MIP layer. The component check relies on int(r.kind) being 1 for scalar and 3 for vector.
    for (const auto& r : reads) {
        SCOPED_TRACE(r.expected);
        std::vector<std::unique_ptr<F3DLayer>> got;
        ASSERT_EQ(reader.readLayers(r.kind, r.type, got), F3DStatus::Ok);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]->info.name, r.expected);
        EXPECT_EQ(got[0]->components(), int(r.kind));
    }
    std::vector<F3DLayerInfo> scalars, vectors;
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, scalars), F3DStatus::Ok);
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Vector, vectors), F3DStatus::Ok);
    std::vector<std::string> names;
    // Header-only reads include the MIP layer and come sorted by name; mip is last with 2 levels,
    // and d first with 0.
    for (const F3DLayerInfo& info : scalars)
        names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"d", "f", "h", "mip"}));
    EXPECT_EQ(scalars.back().mipLevels, 2);
    EXPECT_EQ(scalars.front().mipLevels, 0);
    names.clear();
    for (const F3DLayerInfo& info : vectors)
        names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"vd", "vf", "vh"}));
    std::remove(path.c_str());
}

// Typed reads follow the file's own (native) link order;
// header-only reads and name listings are sorted by name, and a layer held by
// several stored partitions of one name comes once per stored partition, in
// the file's order.
TEST(F3DReader, LayerOrder)
{
    const std::string path = tempFile("order");
    {
        F3DWriter w(path);
        const F3DFixtureMapping m = F3DFixtureMapping::identityLegacy();
        // Partitions are created as maya.1, Frame.0, maya.0. That order is neither sorted nor the
        // one HDF5 lists, so each order checked below can be told apart.
        ASSERT_TRUE(w.addPartition("maya.1", m));
        ASSERT_TRUE(w.addPartition("Frame.0", m));
        ASSERT_TRUE(w.addPartition("maya.0", m));
        // Two stored partitions named maya both hold density; zeta sits under both Frame and maya.
        const std::pair<const char*, const char*> layers[] = {
            {"maya.1", "temp"}, {"maya.1", "density"}, {"Frame.0", "zeta"}, {"maya.0", "zeta"}, {"maya.0", "density"}};
        for (const auto& [partition, name] : layers) {
            F3DFixtureLayer l;
            l.name = name;
            l.extents = l.dataWindow = F3DFixtureBox{{0, 0, 0}, {1, 1, 1}};
            l.value = voxelValue;
            ASSERT_TRUE(w.addLayer(partition, l));
        }
        // A vector layer in maya.0, which scalar reads and scalar listings must leave out.
        F3DFixtureLayer vel;
        vel.name = "vel";
        vel.components = 3;
        vel.extents = vel.dataWindow = F3DFixtureBox{{0, 0, 0}, {1, 1, 1}};
        vel.value = voxelValue;
        ASSERT_TRUE(w.addLayer("maya.0", vel));
        ASSERT_TRUE(w.close());
    }
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    // hasPartition takes the stored name with its counter; the bare name maya matches no stored
    // partition.
    EXPECT_TRUE(reader.hasPartition("maya.0"));
    EXPECT_TRUE(reader.hasPartition("Frame.0"));
    EXPECT_FALSE(reader.hasPartition("maya"));

    // HDF5's native order here is neither the order of creation nor sorted.
    const std::vector<std::string> rootOrder = trxtest::f3dNativeLinkOrder(path, "/");
    ASSERT_EQ(rootOrder, (std::vector<std::string>{"Frame.0", "maya.1", "maya.0"}));
    std::vector<std::string> expected;
    // Typed order: partitions in native root order, then layers in each partition's native order,
    // skipping the mapping group and the vector layer.
    for (const std::string& partition : rootOrder)
        for (const std::string& layer : trxtest::f3dNativeLinkOrder(path, "/" + partition))
            if (layer != "mapping" && layer != "vel")
                expected.push_back(partition + "/" + layer);
    ASSERT_EQ(expected.size(), 5u);

    std::vector<std::unique_ptr<F3DLayer>> typed;
    ASSERT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, typed), F3DStatus::Ok);
    std::vector<std::string> order;
    for (const auto& l : typed)
        order.push_back(l->info.internalPartition + "/" + l->info.name);
    EXPECT_EQ(order, expected);
    // Checks the test itself: if the native order happened to be sorted, the comparison above
    // could not show that typed reads keep it.
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(order, sorted);

    std::vector<F3DLayerInfo> proxies;
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, proxies), F3DStatus::Ok);
    order.clear();
    for (const auto& l : proxies)
        order.push_back(l.internalPartition + "/" + l.name);
    // Sorted by partition name, with Frame before maya since uppercase sorts first, then by layer
    // name. The two maya density layers keep the file's order of their stored partitions, maya.1
    // before maya.0.
    EXPECT_EQ(order, (std::vector<std::string>{"Frame.0/zeta", "maya.1/density", "maya.0/density", "maya.1/temp",
                                               "maya.0/zeta"}));
    // partition is the stored name without its counter; internalPartition keeps the counter.
    EXPECT_EQ(proxies[1].partition, "maya");

    std::vector<std::string> names;
    // Counters and duplicates are dropped, so three stored partitions give two names.
    ASSERT_EQ(reader.partitionNames(names), F3DStatus::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"Frame", "maya"}));
    // Layer names merge every stored partition of the name, sorted and once each; density appears
    // in both maya.1 and maya.0.
    ASSERT_EQ(reader.layerNames("maya", F3DLayerKind::Scalar, names), F3DStatus::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"density", "temp", "zeta"}));
    ASSERT_EQ(reader.layerNames("maya", F3DLayerKind::Vector, names), F3DStatus::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"vel"}));
    // A name with no layer of the kind still gives Ok; names is replaced rather than appended,
    // since it held vel before.
    ASSERT_EQ(reader.layerNames("Frame", F3DLayerKind::Vector, names), F3DStatus::Ok);
    EXPECT_TRUE(names.empty());
    std::remove(path.c_str());
}

TEST(F3DReader, GlobalAndLayerMetadata)
{
    const std::string path = tempFile("metadata");
    {
        F3DWriter w(path);
        // Each entry is name, kind, string value, three ints and three floats; the field matching
        // the kind carries the value.
        ASSERT_TRUE(w.addGlobalMetadata({"L", "v3f", "", {}, {10.0f, 20.0f, 40.0f}}));
        ASSERT_TRUE(w.addGlobalMetadata({"Nmax", "v3f", "", {}, {0.0f, 20.0f, 40.0f}}));
        ASSERT_TRUE(w.addGlobalMetadata({"count", "int", "", {7, 0, 0}, {}}));
        ASSERT_TRUE(w.addGlobalMetadata({"res", "v3i", "", {1, -2, 3}, {}}));
        ASSERT_TRUE(w.addGlobalMetadata({"rate", "float", "", {}, {0.5f, 0, 0}}));
        ASSERT_TRUE(w.addGlobalMetadata({"author", "string", "tester", {}, {}}));
        // The empty string is a value of its own: below it reads back as present and empty.
        ASSERT_TRUE(w.addGlobalMetadata({"empty", "string", "", {}, {}}));
        ASSERT_TRUE(w.addPartition("p.0", F3DFixtureMapping::identityLegacy()));
        F3DFixtureLayer l;
        l.name = "density";
        l.value = voxelValue;
        l.metadata = {{"units", "string", "kg/m3", {}, {}}, {"scale", "float", "", {}, {2.5f, 0, 0}}};
        ASSERT_TRUE(w.addLayer("p.0", l));
        ASSERT_TRUE(w.close());
    }
    // Attributes that are no metadata kind are skipped.
    ASSERT_TRUE(trxtest::f3dSetDoubleAttribute(path, "/field3d_global_metadata", "pair", {1.0, 2.0}));
    ASSERT_TRUE(trxtest::f3dSetIntAttribute(path, "/field3d_global_metadata", "four", {1, 2, 3, 4}));

    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    const F3DMetadata& g = reader.globalMetadata();
    float v3f[3];
    ASSERT_TRUE(g.getV3f("L", v3f));
    EXPECT_EQ(v3f[2], 40.0f);
    ASSERT_TRUE(g.getV3f("Nmax", v3f));
    EXPECT_EQ(v3f[1], 20.0f);
    int32_t i = 0, v3i[3];
    ASSERT_TRUE(g.getInt("count", i));
    EXPECT_EQ(i, 7);
    ASSERT_TRUE(g.getV3i("res", v3i));
    EXPECT_EQ(v3i[1], -2);
    float f = 0;
    ASSERT_TRUE(g.getFloat("rate", f));
    EXPECT_EQ(f, 0.5f);
    std::string s;
    ASSERT_TRUE(g.getString("author", s));
    EXPECT_EQ(s, "tester");
    ASSERT_TRUE(g.getString("empty", s));
    EXPECT_EQ(s, "");
    // A typed getter fails on a kind mismatch even though the name exists.
    EXPECT_FALSE(g.getInt("L", i)); // another kind
    EXPECT_FALSE(g.getV3f("pair", v3f));
    EXPECT_EQ(g.entries().size(), 7u);

    // Layer metadata is already available from the header-only read.
    std::vector<F3DLayerInfo> proxies;
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, proxies), F3DStatus::Ok);
    ASSERT_EQ(proxies.size(), 1u);
    ASSERT_TRUE(proxies[0].metadata.getString("units", s));
    EXPECT_EQ(s, "kg/m3");
    ASSERT_TRUE(proxies[0].metadata.getFloat("scale", f));
    EXPECT_EQ(f, 2.5f);
    std::remove(path.c_str());
}

// The mapping forms a partition can store, each completed with the layer's
// extents.
TEST(F3DReader, MappingForms)
{
    F3DFixtureMapping sampled;
    // Samples at -2 and 2 put time 0 halfway, so m00 = 1 + 0.5 * (3 - 1) = 2 and m30 = 0.5 * 8 =
    // 4.
    sampled.kind = F3DFixtureMapping::Kind::MatrixSampled;
    // Written out of time order: the reader orders them.
    sampled.samples = {{2.0f, {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 8, 8, 8, 1}},
                       {-2.0f, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    F3DFixtureMapping noSamples;
    noSamples.kind = F3DFixtureMapping::Kind::MatrixSampled;
    // Same empty sample list, written without the sample count; it still reads as a matrix mapping
    // with no samples.
    F3DFixtureMapping noCount = noSamples;
    noCount.omitSampleCount = true;
    // Default fixture mapping; the null row expects it to read as a null mapping.
    F3DFixtureMapping nullMapping;
    F3DFixtureMapping frustum;
    frustum.kind = F3DFixtureMapping::Kind::Frustum;
    // Written with a sample and a matrix, yet expected to read with no samples and an identity
    // local-to-world matrix.
    frustum.samples = {{0.0f, {}}};
    frustum.matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};

    // legacy is a single stored matrix, read back as one sample with x scale 2 and x translation
    // 10.
    const struct {
        const char* name;
        F3DFixtureMapping mapping;
        F3DMappingKind kind;
        size_t samples;
        double m00, m30; // of the local-to-world matrix at time 0
    } cases[] = {
        {"time-sampled", sampled, F3DMappingKind::Matrix, 2, 2.0, 4.0},
        {"no samples", noSamples, F3DMappingKind::Matrix, 0, 1.0, 0.0},
        {"no sample count", noCount, F3DMappingKind::Matrix, 0, 1.0, 0.0},
        {"legacy", F3DFixtureMapping::scaleTranslate(2, 3, 4, 10, 20, 30), F3DMappingKind::Matrix, 1, 2.0, 10.0},
        {"null", nullMapping, F3DMappingKind::Null, 0, 1.0, 0.0},
        {"frustum", frustum, F3DMappingKind::Frustum, 0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempFile(std::string("mapping_") + c.name);
        {
            F3DWriter w(path);
            ASSERT_TRUE(w.addPartition("p.0", c.mapping));
            F3DFixtureLayer l;
            l.name = "density";
            l.extents = F3DFixtureBox{{0, 0, 0}, {7, 5, 3}};
            l.dataWindow = l.extents;
            l.value = voxelValue;
            ASSERT_TRUE(w.addLayer("p.0", l));
            ASSERT_TRUE(w.close());
        }
        F3DReader reader;
        ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
        ASSERT_EQ(reader.partitions().size(), 1u);
        std::vector<std::unique_ptr<F3DLayer>> layers;
        ASSERT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers), F3DStatus::Ok);
        ASSERT_EQ(layers.size(), 1u);
        const F3DFieldMapping& m = layers[0]->info.mapping;
        EXPECT_EQ(m.kind(), c.kind);
        EXPECT_EQ(m.samples().size(), c.samples);
        EXPECT_DOUBLE_EQ(m.localToWorld()[0], c.m00);
        EXPECT_DOUBLE_EQ(m.localToWorld()[12], c.m30);
        // The extents come from the layer, so max y is 5 whatever the mapping form.
        EXPECT_EQ(m.extents().max[1], 5);
        // Only the time-sampled case has two samples. After sorting by time, the -2 sample is
        // first and the 2 sample holds the translation 8.
        if (c.samples == 2) {
            EXPECT_EQ(m.samples()[0].time, -2.0f);
            EXPECT_EQ(m.samples()[1].matrix[12], 8.0);
        }
        std::remove(path.c_str());
    }
}

// Only groups are partitions; a group without a dot is a partition of that
// whole name; reserved groups are not partitions.
TEST(F3DReader, PartitionNames)
{
    const std::string path = tempFile("partitions");
    {
        F3DWriter w(path);
        // Global metadata adds a reserved group at the root, which must not count as a partition.
        ASSERT_TRUE(w.addGlobalMetadata({"x", "int", "", {1, 0, 0}, {}}));
        ASSERT_TRUE(w.addPartition("a.b.0", F3DFixtureMapping::identityLegacy()));
        ASSERT_TRUE(w.addPartition("plain", F3DFixtureMapping::identityLegacy()));
        ASSERT_TRUE(w.close());
    }
    // A root dataset is no group, and the membership group is reserved, so neither adds a
    // partition.
    ASSERT_TRUE(trxtest::f3dReplaceDataset(path, "/stray", "f32", {4}));
    ASSERT_TRUE(trxtest::f3dAddGroup(path, "/field3d_group_membership"));
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    ASSERT_EQ(reader.partitions().size(), 2u);
    std::vector<std::string> names;
    ASSERT_EQ(reader.partitionNames(names), F3DStatus::Ok);
    // The counter after the last dot is dropped, so a.b.0 becomes a.b; plain has no dot and keeps
    // its whole name.
    EXPECT_EQ(names, (std::vector<std::string>{"a.b", "plain"}));
    std::remove(path.c_str());
}

// Readers on several threads share the one HDF5 library safely.
TEST(F3DReader, ReadersOnSeveralThreads)
{
    const std::string path = std::string(F3D_SAMPLE_DIR) + "/sparse_float.f3d";
    std::vector<double> sums(4, 0.0);
    std::vector<std::thread> threads;
    // Four threads with three rounds each. Every round uses its own reader and writes only the
    // thread's own slot of sums, with t captured by value.
    for (size_t t = 0; t < sums.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                F3DReader reader;
                std::vector<std::unique_ptr<F3DLayer>> layers;
                // A failed open or read returns early and leaves the slot at 0, which the check
                // after join reports.
                if (reader.open(path.c_str()) != F3DStatus::Ok ||
                    reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers) != F3DStatus::Ok ||
                    layers.size() != 1)
                    return;
                double sum = 0.0;
                for (int k = 0; k < 64; ++k)
                    for (int j = 0; j < 64; ++j)
                        for (int i = 0; i < 64; ++i)
                            sum += layers[0]->value(i, j, k);
                sums[t] = sum;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (double sum : sums)
        EXPECT_NEAR(sum, 28110.107554, 1e-3);
}

// Header-only reads touch neither datasets nor the class and type attributes:
// a layer without them is still listed, while its full read fails.
TEST(F3DReader, HeaderReadsNeedNoData)
{
    const std::string path = tempFile("headers");
    {
        F3DWriter w(path);
        // Scale 2 over 4 voxels per axis gives a world voxel size of 0.5.
        ASSERT_TRUE(w.addPartition("p.0", F3DFixtureMapping::scaleTranslate(2, 2, 2, 0, 0, 0)));
        F3DFixtureLayer l;
        l.name = "density";
        l.extents = F3DFixtureBox{{0, 0, 0}, {3, 3, 3}};
        l.dataWindow = F3DFixtureBox{{-1, 0, 1}, {4, 2, 3}};
        l.value = voxelValue;
        ASSERT_TRUE(w.addLayer("p.0", l));
        ASSERT_TRUE(w.close());
    }
    // Deletes the voxel dataset and the element size attribute from the written file.
    ASSERT_TRUE(trxtest::f3dRemoveLink(path, "/p.0/density/data"));
    ASSERT_TRUE(trxtest::f3dRemoveAttribute(path, "/p.0/density", "bits_per_component"));
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    std::vector<F3DLayerInfo> proxies;
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, proxies), F3DStatus::Ok);
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0].dataWindow.min[0], -1);
    EXPECT_EQ(proxies[0].dataWindow.max[1], 2);
    EXPECT_EQ(proxies[0].extents.max[2], 3);
    double size[3];
    ASSERT_TRUE(proxies[0].mapping.wsVoxelSize(size));
    EXPECT_DOUBLE_EQ(size[0], 0.5);
    std::vector<std::unique_ptr<F3DLayer>> layers;
    // The full read fails with BadData and adds no layer.
    EXPECT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers), F3DStatus::BadData);
    EXPECT_TRUE(layers.empty());
    std::remove(path.c_str());
}

// Every stored partition is listed by the header-only reads, also one after a
// gap in the counters ("maya.2" without "maya.1") and one whose stored name
// has no dot; counting the stored partitions of a name and looking up
// counters 0 to count-1 would hide both.
TEST(F3DReader, HeaderReadsListPartitionsAfterCounterGapsAndWithoutDots)
{
    const std::string path = tempFile("gaps");
    {
        F3DWriter w(path);
        // maya.0 and maya.2 share the name maya with counter 1 missing, and plain has no counter.
        for (const char* partition : {"maya.0", "maya.2", "plain"}) {
            ASSERT_TRUE(w.addPartition(partition, F3DFixtureMapping::identityLegacy()));
            F3DFixtureLayer l;
            l.name = "density";
            l.extents = l.dataWindow = F3DFixtureBox{{0, 0, 0}, {1, 1, 1}};
            l.value = voxelValue;
            ASSERT_TRUE(w.addLayer(partition, l));
        }
        ASSERT_TRUE(w.close());
    }
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    std::vector<F3DLayerInfo> proxies;
    ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, proxies), F3DStatus::Ok);
    std::vector<std::string> found;
    for (const F3DLayerInfo& info : proxies)
        found.push_back(info.internalPartition);
    ASSERT_EQ(found.size(), 3u);
    // plain comes last because the proxies sort by partition name and maya sorts first.
    EXPECT_EQ(found.back(), "plain");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"maya.0", "maya.2", "plain"}));
    std::remove(path.c_str());
}
