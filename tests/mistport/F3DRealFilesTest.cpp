// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/F3DRealFilesTest.cpp
/// @brief The reader on four files written by the Field3D library itself.
#include "mistport/F3DReader.h"

#include <gtest/gtest.h>

#include <string>

using namespace mistport;

namespace {

// Paths are relative to the sample folder fixed at build time.
std::string sample(const char* name)
{
    return std::string(F3D_SAMPLE_DIR) + "/" + name;
}

// centre and offCentre are compared within 5e-8, and sum within 1e-3.
struct RealFile {
    const char* file;
    F3DStorage storage;
    F3DDataType type;
    int32_t fieldType;   // the files' own metadata: 0 dense, 1 sparse
    int32_t storageType; // 2 float, 1 half
    double centre;       // v(32, 32, 32)
    double offCentre;    // v(32, 32, 16)
    double sum;
};

// Dense and sparse twins of one element type share every number. Half and float differ by half
// rounding, for example 0.9990234 against 0.9988556 at the centre.
const RealFile kFiles[] = {
    {"dense_float.f3d", F3DStorage::Dense, F3DDataType::Float, 0, 2, 0.9988556, 0.6326447, 28110.107554},
    {"dense_half.f3d", F3DStorage::Dense, F3DDataType::Half, 0, 1, 0.9990234, 0.6328125, 28109.941406},
    {"sparse_float.f3d", F3DStorage::Sparse, F3DDataType::Float, 1, 2, 0.9988556, 0.6326447, 28110.107554},
    {"sparse_half.f3d", F3DStorage::Sparse, F3DDataType::Half, 1, 1, 0.9990234, 0.6328125, 28109.941406},
};

// Returns null unless exactly one layer was read, so the caller's ASSERT_TRUE stops the test;
// EXPECT is used because ASSERT needs a function returning void.
std::unique_ptr<F3DLayer> readOnlyLayer(const char* file, F3DDataType type)
{
    F3DReader reader;
    EXPECT_EQ(reader.open(sample(file).c_str()), F3DStatus::Ok);
    std::vector<std::unique_ptr<F3DLayer>> layers;
    EXPECT_EQ(reader.readLayers(F3DLayerKind::Scalar, type, layers), F3DStatus::Ok);
    if (layers.size() != 1)
        return nullptr;
    return std::move(layers[0]);
}

} // namespace

TEST(F3DRealFiles, HeadersMappingAndMetadata)
{
    for (const RealFile& f : kFiles) {
        SCOPED_TRACE(f.file);
        F3DReader reader;
        ASSERT_EQ(reader.open(sample(f.file).c_str()), F3DStatus::Ok);
        int32_t version[3];
        ASSERT_TRUE(reader.versionNumber(version));
        // The three version parts, read as digits, must make 111.
        EXPECT_EQ(version[0] * 100 + version[1] * 10 + version[2], 111);
        EXPECT_TRUE(reader.hasPartition("sphere.0"));
        // These files carry no global metadata; field_type and storage_type sit in the layer
        // metadata checked below.
        EXPECT_TRUE(reader.globalMetadata().empty());

        std::vector<F3DLayerInfo> scalars, vectors;
        ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, scalars), F3DStatus::Ok);
        ASSERT_EQ(reader.readProxyLayers(F3DLayerKind::Vector, vectors), F3DStatus::Ok);
        EXPECT_TRUE(vectors.empty());
        ASSERT_EQ(scalars.size(), 1u);
        const F3DLayerInfo& info = scalars[0];
        EXPECT_EQ(info.partition, "sphere");
        EXPECT_EQ(info.internalPartition, "sphere.0");
        EXPECT_EQ(info.name, "density");
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(info.extents.min[a], 0);
            EXPECT_EQ(info.extents.max[a], 63);
            EXPECT_EQ(info.dataWindow.min[a], 0);
            EXPECT_EQ(info.dataWindow.max[a], 63);
        }
        EXPECT_EQ(info.mipLevels, 0);
        int32_t value = -1;
        EXPECT_TRUE(info.metadata.getInt("field_type", value));
        EXPECT_EQ(value, f.fieldType);
        EXPECT_TRUE(info.metadata.getInt("storage_type", value));
        EXPECT_EQ(value, f.storageType);

        // Legacy single-matrix mapping: the unit cube onto [-1, 1]^3.
        const F3DFieldMapping& m = info.mapping;
        ASSERT_TRUE(m.isMatrix());
        ASSERT_EQ(m.samples().size(), 1u);
        // Scale 2 on the diagonal and translation -1 in elements 12 to 14 map local 0..1 to -1..1.
        const double expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, -1, -1, 1};
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(m.localToWorld()[e], expected[e]) << e;
        const double centre[3] = {0.5, 0.5, 0.5};
        double world[3], size[3];
        ASSERT_TRUE(m.voxelToWorld(centre, world));
        ASSERT_TRUE(m.wsVoxelSize(size));
        // Voxel 0.5 of 64 is local 0.0078125, so world is 2 * 0.0078125 - 1 = -0.984375, and the
        // voxel size is 2 / 64 = 0.03125.
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(world[a], -0.984375);
            EXPECT_DOUBLE_EQ(size[a], 0.03125);
        }
    }
}

TEST(F3DRealFiles, VoxelValuesAndSums)
{
    for (const RealFile& f : kFiles) {
        SCOPED_TRACE(f.file);
        const std::unique_ptr<F3DLayer> layer = readOnlyLayer(f.file, f.type);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->storage(), f.storage);
        EXPECT_EQ(layer->dataType(), f.type);
        EXPECT_NEAR(layer->value(32, 32, 32), f.centre, 5e-8);
        EXPECT_NEAR(layer->value(32, 32, 16), f.offCentre, 5e-8);
        // The corner voxel reads 0 in all four files.
        EXPECT_EQ(layer->value(0, 0, 0), 0.0);
        double sum = 0.0;
        int nonZero = 0;
        for (int k = 0; k < 64; ++k)
            for (int j = 0; j < 64; ++j)
                for (int i = 0; i < 64; ++i) {
                    const double v = layer->value(i, j, k);
                    sum += v;
                    nonZero += v != 0.0;
                }
        EXPECT_NEAR(sum, f.sum, 1e-3);
        // All four files hold 70320 non-zero voxels of the 64^3 = 262144, sparse and dense alike.
        EXPECT_EQ(nonZero, 70320);
    }
}

TEST(F3DRealFiles, TypedReadsSkipOtherTypes)
{
    F3DReader reader;
    ASSERT_EQ(reader.open(sample("dense_float.f3d").c_str()), F3DStatus::Ok);
    std::vector<std::unique_ptr<F3DLayer>> layers;
    // A scalar half read and a vector float read both succeed and return nothing, since the file
    // holds only a float scalar.
    EXPECT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Half, layers), F3DStatus::Ok);
    EXPECT_TRUE(layers.empty());
    EXPECT_EQ(reader.readLayers(F3DLayerKind::Vector, F3DDataType::Float, layers), F3DStatus::Ok);
    EXPECT_TRUE(layers.empty());
}

TEST(F3DRealFiles, SparseFilesHoldExactlyTheVoxelsOfTheirDenseTwins)
{
    const std::pair<const char*, const char*> twins[] = {{"sparse_float.f3d", "dense_float.f3d"},
                                                         {"sparse_half.f3d", "dense_half.f3d"}};
    for (const auto& [sparseFile, denseFile] : twins) {
        SCOPED_TRACE(sparseFile);
        // The element type is taken from the file name.
        const F3DDataType type = std::string(sparseFile).find("half") != std::string::npos ? F3DDataType::Half
                                                                                          : F3DDataType::Float;
        const std::unique_ptr<F3DLayer> sparse = readOnlyLayer(sparseFile, type);
        const std::unique_ptr<F3DLayer> dense = readOnlyLayer(denseFile, type);
        ASSERT_TRUE(sparse && dense);
        // The unallocated blocks are the eight corners.
        const F3DSparseBlocks& blocks = sparse->sparseBlocks();
        // Block order 4 means 16-voxel blocks, so four per 64-voxel axis and 64 blocks in all.
        EXPECT_EQ(blocks.blockOrder, 4);
        std::vector<int> unallocated;
        // A negative blockRow marks an unallocated block.
        for (size_t id = 0; id < blocks.blockRow.size(); ++id)
            if (blocks.blockRow[id] < 0)
                unallocated.push_back(int(id));
        // Read with x varying fastest, id = x + 4y + 16z. So 0, 3, 12 and 15 are the z = 0 corners
        // and 48, 51, 60 and 63 the z = 3 ones, for example 51 = 3 + 0 + 48.
        EXPECT_EQ(unallocated, (std::vector<int>{0, 3, 12, 15, 48, 51, 60, 63}));
        int mismatches = 0;
        for (int k = 0; k < 64; ++k)
            for (int j = 0; j < 64; ++j)
                for (int i = 0; i < 64; ++i)
                    mismatches += sparse->value(i, j, k) != dense->value(i, j, k) ||
                                  sparse->halfBits(i, j, k) != dense->halfBits(i, j, k);
        EXPECT_EQ(mismatches, 0);
    }
}
