// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/F3DDamagedFileTest.cpp
/// @brief Files the reader must refuse cleanly: missing, foreign, Ogawa,
///        truncated, and Field3D files whose sizes and types do not agree.
#include "mistport/F3DReader.h"

#include "tests/support/F3DChunkEdits.h"
#include "tests/support/F3DWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>

using namespace mistport;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureMapping;
using trxtest::F3DFixtureType;
using trxtest::F3DWriter;

namespace {

std::string tempFile(const std::string& name)
{
    return trxtest::processTempFolder().file("mistport_damaged_" + name + ".f3d");
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

double value(int i, int j, int k, int c)
{
    return (i + 2 * j + 3 * k + c) * 0.5 + (k > 8 ? 0.0 : 1.0);
}

/// A file with one scalar dense, sparse and one vector MAC layer, all float,
/// in partition "p.0" with a time-sampled mapping.
std::string writeGoodFile(const std::string& name)
{
    const std::string path = tempFile(name);
    F3DWriter w(path);
    F3DFixtureMapping mapping;
    mapping.kind = F3DFixtureMapping::Kind::MatrixSampled;
    mapping.samples = {{0.0f, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                       {1.0f, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}};
    EXPECT_TRUE(w.addPartition("p.0", mapping));
    const char* const classes[] = {"DenseField", "SparseField", "MACField"};
    const char* const names[] = {"dense", "sparse", "mac"};
    for (int n = 0; n < 3; ++n) {
        F3DFixtureLayer l;
        l.name = names[n];
        l.className = classes[n];
        l.components = n == 2 ? 3 : 1;
        l.extents = l.dataWindow = F3DFixtureBox{{0, 0, 0}, {9, 9, 17}};
        l.blockOrder = 3;
        l.compress = n == 1;
        l.value = value;
        EXPECT_TRUE(w.addLayer("p.0", l));
    }
    EXPECT_TRUE(w.close());
    return path;
}

/// Opens and reads every layer of a file; the first status that is not Ok.
F3DStatus readEverything(const std::string& path)
{
    F3DReader reader;
    F3DStatus status = reader.open(path.c_str());
    if (status != F3DStatus::Ok)
        return status;
    for (F3DLayerKind kind : {F3DLayerKind::Scalar, F3DLayerKind::Vector}) {
        std::vector<F3DLayerInfo> proxies;
        status = reader.readProxyLayers(kind, proxies);
        if (status != F3DStatus::Ok)
            return status;
        for (F3DDataType type : {F3DDataType::Half, F3DDataType::Float, F3DDataType::Double}) {
            std::vector<std::unique_ptr<F3DLayer>> layers;
            status = reader.readLayers(kind, type, layers);
            if (status != F3DStatus::Ok)
                return status;
        }
    }
    return F3DStatus::Ok;
}

/// Every voxel of every float layer of a file, layer after layer: scalar
/// layers x fastest, vector layers with their components interleaved.
std::vector<double> floatVoxels(const std::string& path)
{
    std::vector<double> values;
    F3DReader reader;
    EXPECT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    for (F3DLayerKind kind : {F3DLayerKind::Scalar, F3DLayerKind::Vector}) {
        std::vector<std::unique_ptr<F3DLayer>> layers;
        EXPECT_EQ(reader.readLayers(kind, F3DDataType::Float, layers), F3DStatus::Ok);
        for (const auto& layer : layers) {
            const F3DBox& dw = layer->info.dataWindow;
            for (int k = dw.min[2]; k <= dw.max[2]; ++k)
                for (int j = dw.min[1]; j <= dw.max[1]; ++j)
                    for (int i = dw.min[0]; i <= dw.max[0]; ++i)
                        for (int c = 0; c < layer->components(); ++c)
                            values.push_back(layer->value(i, j, k, c));
        }
    }
    return values;
}

} // namespace

TEST(F3DDamagedFile, FilesThatAreNoHdf5Field3DFile)
{
    const std::string path = tempFile("foreign");
    const struct {
        const char* name;
        std::string bytes;
        F3DStatus expected;
    } cases[] = {
        {"empty", "", F3DStatus::NotHdf5},
        {"text", "density 1.0\nvelocity 2.0\n", F3DStatus::NotHdf5},
        {"Ogawa container", std::string("Ogawa\xff\x00\x01", 8) + std::string(8, '\0'), F3DStatus::OgawaContainer},
        {"Ogawa magic alone", "Ogawa", F3DStatus::OgawaContainer},
        {"HDF5 signature only", std::string("\x89HDF\r\n\x1a\n", 8), F3DStatus::BadStructure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        F3DReader reader;
        EXPECT_EQ(reader.open(path.c_str()), c.expected);
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(reader.partitions().empty());
    }
    std::remove(path.c_str());

    F3DReader reader;
    EXPECT_EQ(reader.open(tempFile("does_not_exist").c_str()), F3DStatus::CannotOpen);
    EXPECT_EQ(reader.open(nullptr), F3DStatus::CannotOpen);
    std::vector<F3DLayerInfo> proxies;
    EXPECT_EQ(reader.readProxyLayers(F3DLayerKind::Scalar, proxies), F3DStatus::NotOpen);
}

// An HDF5 file that is not a Field3D file opens with no partitions when it
// holds no groups; a root group without a mapping is refused.
TEST(F3DDamagedFile, PartitionWithoutMapping)
{
    const std::string path = tempFile("nomapping");
    {
        F3DWriter w(path);
        ASSERT_TRUE(w.addPartitionWithoutMapping("p.0"));
        ASSERT_TRUE(w.close());
    }
    F3DReader reader;
    EXPECT_EQ(reader.open(path.c_str()), F3DStatus::BadStructure);
    std::remove(path.c_str());
}

TEST(F3DDamagedFile, TruncatedFiles)
{
    const std::string good = writeGoodFile("truncate_source");
    ASSERT_EQ(readEverything(good), F3DStatus::Ok);
    const std::string bytes = readBytes(good);
    const std::string path = tempFile("truncated");
    for (size_t length : {size_t(8), size_t(100), size_t(1000), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        writeBytes(path, bytes.substr(0, length));
        EXPECT_NE(readEverything(path), F3DStatus::Ok);
    }
    std::remove(path.c_str());
    std::remove(good.c_str());
}

// A dataset whose layout claims more stored bytes than the whole file holds
// is refused before anything is allocated for it: with 2 TiB claimed, an
// allocation would fail (or abort under the sanitizers) instead.
TEST(F3DDamagedFile, StorageThatCannotFitInTheFileIsRefused)
{
    const struct {
        const char* name;
        int windowMax;
        uint64_t elements;
    } cases[] = {
        {"512 MiB", 511, uint64_t(1) << 27},
        {"2 TiB", 8191, uint64_t(1) << 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeGoodFile("claim");
        ASSERT_TRUE(trxtest::f3dSetIntAttribute(path, "/p.0/dense", "data_window",
                                                {0, 0, 0, c.windowMax, c.windowMax, c.windowMax}));
        ASSERT_TRUE(trxtest::f3dReplaceDatasetClaimingStorage(path, "/p.0/dense/data", "f32", {c.elements}));
        F3DReader reader;
        ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
        std::vector<std::unique_ptr<F3DLayer>> layers;
        EXPECT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers), F3DStatus::BadData);
        EXPECT_TRUE(layers.empty());
        std::remove(path.c_str());
    }
}

// Chunks the file does not hold, or holds other than whole, fail the layer:
// libhdf5 reads a chunk missing from the index as the fill value, and a
// deflate stream that ends short of its chunk as heap memory. Chunks stored
// whole, raw ones whose filter was skipped, edge chunks and values of the
// other byte order read as written.
// The dense data (1,800 floats) is rewritten in chunks of 512, the last an
// edge chunk of 264; the sparse data in 12 chunks of one block; the MAC
// faces (1,980 floats) in chunks of 500.
TEST(F3DDamagedFile, ChunksTheFileDoesNotHoldWholeFailTheLayer)
{
    using trxtest::F3DChunkEdit;
    using trxtest::F3DChunkFilters;
    const auto W = F3DChunkEdit::Whole;
    const auto M = F3DChunkEdit::Missing;
    const std::string good = writeGoodFile("chunks_source");
    const std::vector<double> written = floatVoxels(good);
    ASSERT_EQ(written.size(), 1800u * 2 + 1800u * 3);
    const struct {
        const char* name;
        const char* link;
        unsigned long long rows;
        F3DChunkFilters filters;
        std::vector<F3DChunkEdit> edits;
        F3DStatus expected;
        bool swapByteOrder = false;
    } cases[] = {
        {"every chunk deflated whole", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {}, F3DStatus::Ok},
        {"a chunk stored raw, its filter skipped", "/p.0/dense/data", 512, F3DChunkFilters::Deflate,
         {W, F3DChunkEdit::Raw}, F3DStatus::Ok},
        {"the edge chunk stored raw", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {W, W, W, F3DChunkEdit::Raw},
         F3DStatus::Ok},
        {"no filters, every chunk whole", "/p.0/dense/data", 512, F3DChunkFilters::None, {}, F3DStatus::Ok},
        {"MAC faces deflated whole", "/p.0/mac/u_data", 500, F3DChunkFilters::Deflate, {}, F3DStatus::Ok},
        {"floats of the other byte order", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {}, F3DStatus::Ok,
         true},
        {"3 of 4 chunks missing", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {W, M, M, M},
         F3DStatus::BadData},
        {"the edge chunk missing", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {W, W, W, M},
         F3DStatus::BadData},
        {"a chunk missing, no filters", "/p.0/dense/data", 512, F3DChunkFilters::None, {W, M}, F3DStatus::BadData},
        {"a sparse block's chunk missing", "/p.0/sparse/data", 1, F3DChunkFilters::Deflate, {W, W, W, W, W, M},
         F3DStatus::BadData},
        {"a MAC face chunk missing", "/p.0/mac/w_data", 500, F3DChunkFilters::Deflate, {W, M}, F3DStatus::BadData},
        {"a stream one float short", "/p.0/dense/data", 512, F3DChunkFilters::Deflate,
         {W, F3DChunkEdit::Short}, F3DStatus::BadData},
        {"a stream one float long", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {W, F3DChunkEdit::Long},
         F3DStatus::BadData},
        {"the edge chunk without its padding", "/p.0/dense/data", 512, F3DChunkFilters::Deflate,
         {W, W, W, F3DChunkEdit::InExtent}, F3DStatus::BadData},
        {"a stream cut in half", "/p.0/dense/data", 512, F3DChunkFilters::Deflate, {W, F3DChunkEdit::Cut},
         F3DStatus::BadData},
        {"a sparse block's stream one float short", "/p.0/sparse/data", 1, F3DChunkFilters::Deflate,
         {W, W, F3DChunkEdit::Short}, F3DStatus::BadData},
        {"a raw chunk one float short", "/p.0/dense/data", 512, F3DChunkFilters::Deflate,
         {F3DChunkEdit::RawShort}, F3DStatus::BadData},
        // Field3D deflates alone; other pipelines are not decoded.
        {"shuffled before deflating", "/p.0/dense/data", 512, F3DChunkFilters::ShuffleDeflate, {},
         F3DStatus::BadData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeGoodFile("chunks");
        ASSERT_TRUE(trxtest::f3dRewriteChunks(path, c.link, c.rows, c.filters, c.edits, c.swapByteOrder));
        EXPECT_EQ(readEverything(path), c.expected);
        if (c.expected == F3DStatus::Ok) {
            EXPECT_EQ(floatVoxels(path), written);
        }
        std::remove(path.c_str());
    }
    std::remove(good.c_str());
}

// Storage that was never written fails the layer however small it is:
// libhdf5 reads it as its fill value.
TEST(F3DDamagedFile, StorageNeverWrittenFailsTheLayer)
{
    const struct {
        const char* name;
        std::function<bool(const std::string&)> edit;
    } cases[] = {
        {"contiguous, fill value 7",
         [](auto& p) { return trxtest::f3dReplaceDatasetNeverWritten(p, "/p.0/dense/data", 7.0); }},
        {"sparse empty values, fill value 7",
         [](auto& p) { return trxtest::f3dReplaceDatasetNeverWritten(p, "/p.0/sparse/block_empty_value_data", 7.0); }},
        {"chunked, no chunk written",
         [](auto& p) { return trxtest::f3dReplaceDatasetUnwritten(p, "/p.0/dense/data", "f32", {1800}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeGoodFile("unwritten");
        ASSERT_TRUE(c.edit(path));
        EXPECT_EQ(readEverything(path), F3DStatus::BadData);
        std::remove(path.c_str());
    }
}

// Nothing of another file is read: HDF5 would open it by name, and a named
// pipe there would block every reader. A partition reached through an
// external link is not one; data stored in an external file is refused.
TEST(F3DDamagedFile, OtherFilesAreNeverOpened)
{
    const std::string other = writeGoodFile("link_target");
    const std::string path = writeGoodFile("links");
    ASSERT_TRUE(trxtest::f3dAddExternalLink(path, "/ext.0", other, "/p.0"));
    const std::string external = tempFile("external_data");
    ASSERT_TRUE(trxtest::f3dReplaceDatasetExternal(path, "/p.0/dense/data", "f32", 1800, external));
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(reader.partitionNames(names), F3DStatus::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"p"});
    std::vector<std::unique_ptr<F3DLayer>> layers;
    EXPECT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers), F3DStatus::BadData);
    for (const std::string& f : {path, other, external}) std::remove(f.c_str());
}

// Anything but a regular file is refused as a file that cannot be opened,
// without waiting for a writer of a named pipe.
TEST(F3DDamagedFile, OnlyRegularFilesOpen)
{
    const std::string pipe = tempFile("pipe");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = ::testing::TempDir();
    for (const std::string& path : {pipe, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        F3DReader reader;
        EXPECT_EQ(reader.open(path.c_str()), F3DStatus::CannotOpen);
        EXPECT_FALSE(reader.isOpen());
    }
    std::remove(pipe.c_str());
}

// Sizes, counts and types in the file that do not agree with each other:
// each case edits one item of a good file.
TEST(F3DDamagedFile, InconsistentSizesAndTypes)
{
    using namespace trxtest;
    using Edit = std::function<bool(const std::string&)>;
    const struct {
        const char* name;
        Edit edit;
        F3DStatus expected;
    } cases[] = {
        // Layers
        {"components missing", [](auto& p) { return f3dRemoveAttribute(p, "/p.0/dense", "components"); },
         F3DStatus::BadLayer},
        {"components of two values", [](auto& p) { return f3dSetIntAttribute(p, "/p.0/dense", "components", {1, 1}); },
         F3DStatus::BadLayer},
        {"class name missing", [](auto& p) { return f3dRemoveAttribute(p, "/p.0/dense", "class_name"); },
         F3DStatus::BadLayer},
        {"layer version 2", [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "version", {2}); },
         F3DStatus::BadLayer},
        {"extents of five values",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/dense", "extents", {0, 0, 0, 9, 9}); }, F3DStatus::BadLayer},
        {"data window as text", [](auto& p) { return f3dSetStringAttribute(p, "/p.0/mac", "data_window", "0 0 0"); },
         F3DStatus::BadLayer},
        {"extents as doubles",
         [](auto& p) { return f3dSetDoubleAttribute(p, "/p.0/dense", "extents", {0, 0, 0, 9, 9, 17}); },
         F3DStatus::BadLayer},
        // Dense data
        {"dense data window larger than the data",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/dense", "data_window", {0, 0, 0, 9, 9, 18}); },
         F3DStatus::BadData},
        {"dense data window of 2^93 voxels",
         [](auto& p) {
             return f3dSetIntAttribute(p, "/p.0/dense", "data_window",
                                       {-2147483647, -2147483647, -2147483647, 2147483647, 2147483647, 2147483647});
         },
         F3DStatus::BadData},
        {"dense data of rank 2", [](auto& p) { return f3dReplaceDataset(p, "/p.0/dense/data", "f32", {180, 10}); },
         F3DStatus::BadData},
        {"dense data missing", [](auto& p) { return f3dRemoveLink(p, "/p.0/dense/data"); }, F3DStatus::BadData},
        {"dense data claiming far more than the file stores",
         [](auto& p) {
             return f3dSetIntAttribute(p, "/p.0/dense", "data_window", {0, 0, 0, 4095, 4095, 4095}) &&
                    f3dReplaceDatasetUnwritten(p, "/p.0/dense/data", "f32", {uint64_t(1) << 36});
         },
         F3DStatus::BadData},
        // Sparse layout
        {"sparse block order 40", [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "block_order", {40}); },
         F3DStatus::BadLayer},
        {"sparse block order -1", [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "block_order", {-1}); },
         F3DStatus::BadLayer},
        {"sparse block resolution not covering the window",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "block_res", {2, 2, 2}); }, F3DStatus::BadLayer},
        {"sparse block count wrong", [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "num_blocks", {9}); },
         F3DStatus::BadLayer},
        {"sparse occupied count above the block count",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "num_occupied_blocks", {13}); },
         F3DStatus::BadLayer},
        {"sparse occupied count disagreeing with the flags",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/sparse", "num_occupied_blocks", {1}); },
         F3DStatus::BadData},
        {"sparse bits per component missing",
         [](auto& p) { return f3dRemoveAttribute(p, "/p.0/sparse", "bits_per_component"); }, F3DStatus::BadLayer},
        {"sparse flags of the wrong length",
         [](auto& p) { return f3dReplaceDataset(p, "/p.0/sparse/block_is_allocated_data", "i8", {11}); },
         F3DStatus::BadData},
        {"sparse flags stored as floats",
         [](auto& p) { return f3dReplaceDataset(p, "/p.0/sparse/block_is_allocated_data", "f32", {12}); },
         F3DStatus::BadData},
        {"sparse empty values of the wrong length",
         [](auto& p) { return f3dReplaceDataset(p, "/p.0/sparse/block_empty_value_data", "f32", {13}); },
         F3DStatus::BadData},
        {"sparse data rows too short",
         [](auto& p) { return f3dReplaceDataset(p, "/p.0/sparse/data", "f32", {12, 511}); }, F3DStatus::BadData},
        {"sparse data of another type than its bits say",
         [](auto& p) { return f3dReplaceDataset(p, "/p.0/sparse/data", "f64", {12, 512}); }, F3DStatus::BadData},
        {"sparse data missing", [](auto& p) { return f3dRemoveLink(p, "/p.0/sparse/data"); }, F3DStatus::BadData},
        // MAC data
        {"MAC faces one short", [](auto& p) { return f3dReplaceDataset(p, "/p.0/mac/v_data", "f32", {1979}); },
         F3DStatus::BadData},
        {"MAC faces of another type", [](auto& p) { return f3dReplaceDataset(p, "/p.0/mac/w_data", "i16", {1900}); },
         F3DStatus::BadData},
        // Mappings
        {"mapping missing", [](auto& p) { return f3dRemoveLink(p, "/p.0/mapping"); }, F3DStatus::BadStructure},
        {"mapping of an unknown kind",
         [](auto& p) { return f3dSetStringAttribute(p, "/p.0/mapping", "mapping_type", "CurvedFieldMapping"); },
         F3DStatus::BadMapping},
        {"legacy matrix of 15 values",
         [](auto& p) {
             return f3dSetDoubleAttribute(p, "/p.0/mapping", "MatrixFieldMapping data", std::vector<double>(15, 1.0));
         },
         F3DStatus::BadMapping},
        {"time sample without its matrix", [](auto& p) { return f3dRemoveAttribute(p, "/p.0/mapping", "matrix_1"); },
         F3DStatus::BadMapping},
        {"time sample matrix of 16 values in one row",
         [](auto& p) {
             return f3dSetDoubleAttribute(p, "/p.0/mapping", "matrix_0", std::vector<double>(16, 1.0));
         },
         F3DStatus::BadMapping},
        {"negative sample count",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/mapping", "num_time_samples", {-1}); },
         F3DStatus::BadMapping},
        {"sample count beyond the samples",
         [](auto& p) { return f3dSetIntAttribute(p, "/p.0/mapping", "num_time_samples", {2000000000}); },
         F3DStatus::BadMapping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeGoodFile("edit");
        ASSERT_TRUE(c.edit(path));
        EXPECT_EQ(readEverything(path), c.expected);
        std::remove(path.c_str());
    }
}

// A dense layer whose data has no element type of a field is skipped by
// typed reads, as the files' writer library does.
TEST(F3DDamagedFile, DenseDataOfAnUnknownTypeIsSkipped)
{
    const std::string path = writeGoodFile("inttype");
    ASSERT_TRUE(trxtest::f3dReplaceDataset(path, "/p.0/dense/data", "i32", {1800}));
    F3DReader reader;
    ASSERT_EQ(reader.open(path.c_str()), F3DStatus::Ok);
    std::vector<std::unique_ptr<F3DLayer>> layers;
    ASSERT_EQ(reader.readLayers(F3DLayerKind::Scalar, F3DDataType::Float, layers), F3DStatus::Ok);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->info.name, "sparse");
    std::remove(path.c_str());
}

// Bytes of a good file overwritten at seeded places: every read ends with a
// status, never with a crash or a read outside a buffer (run under the
// sanitizers).
TEST(F3DDamagedFile, SeededByteDamage)
{
    const std::string good = writeGoodFile("damage_source");
    const std::string bytes = readBytes(good);
    const std::string path = tempFile("damaged");
    std::mt19937 random(1234);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = bytes;
        const size_t at = random() % damaged.size();
        const size_t span = 1 + random() % 8;
        for (size_t b = at; b < std::min(damaged.size(), at + span); ++b)
            damaged[b] = char(random());
        writeBytes(path, damaged);
        refused += readEverything(path) != F3DStatus::Ok;
    }
    EXPECT_GT(refused, 0);
    std::remove(path.c_str());
    std::remove(good.c_str());
}
