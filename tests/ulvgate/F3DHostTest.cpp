// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/F3DHostTest.cpp
/// @brief Real Field3D files opened as a host opens them: only the public
///        header and libulvgate.so, with the built Field3D plug-in
///        (mistport_trx.so) loaded from its build folder.
///
/// The sample files are the four of the shared data folder: one 64^3 scalar
/// layer "density" over world [-1, 1]^3, dense and sparse, float and half.
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRes = 64;
constexpr int kVoxels = kRes * kRes * kRes;
constexpr int kDensityChannel = 2; // where the default mappings put "density"

std::string sample(const char* name) { return std::string(F3D_SAMPLE_DIR) + "/" + name; }

size_t voxelIndex(int x, int y, int z) { return size_t(x) + kRes * (size_t(y) + kRes * size_t(z)); }

struct RealFile {
    const char* file;
    float centre;    // v(32, 32, 32)
    float offCentre; // v(32, 32, 16)
    double sum;      // over all voxels
};

const RealFile kRealFiles[] = {
    {"dense_float.f3d", 0.9988556f, 0.6326447f, 28110.107554},
    {"dense_half.f3d", 0.9990234f, 0.6328125f, 28109.941406},
    {"sparse_float.f3d", 0.9988556f, 0.6326447f, 28110.107554},
    {"sparse_half.f3d", 0.9990234f, 0.6328125f, 28109.941406},
};

// Each test loads the Field3D plug-in from its build folder (without a
// thread manager) and finalizes the loader at its end.
class F3DHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t ready = initalizeUlvoLoader(MISTPORT_TRX_DIR, "trx", 0);
        ASSERT_EQ(ready & 1, 1) << "the Field3D plug-in is not ready";
    }
    void TearDown() override { finalizeUlvoLoader(); }

    // A folder of this test's own for copies of the samples.
    fs::path scratch(const char* name) const
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path dir = fs::path(ULVGATE_F3D_SCRATCH_DIR) / info->name();
        fs::create_directories(dir);
        return dir / name;
    }
};

// The density grid of a file opened with the default mappings, copied out.
std::vector<float> densityOf(const char* file)
{
    IUlv* frame = newIUlv(sample(file).c_str());
    EXPECT_NE(frame, nullptr) << file;
    if (!frame) return {};
    const float* values = frame->getChannel(kDensityChannel);
    std::vector<float> grid = values ? std::vector<float>(values, values + kVoxels) : std::vector<float>();
    deleteIUlv(frame);
    return grid;
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------

// The plug-in lists the files' one layer; the default mappings built from
// that listing put it in the density channel.
TEST_F(F3DHost, DefaultMappingsComeFromThePluginListing)
{
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.file);
        char text[256];
        ASSERT_EQ(ulvGenerateDefaultChannelMappings(text, sizeof text, sample(f.file).c_str()), 1);
        EXPECT_STREQ(text, "2,density;");
        char name[64];
        int32_t vector = -1;
        ASSERT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, sample(f.file).c_str(), 0), 1);
        EXPECT_STREQ(name, "density");
        EXPECT_EQ(vector, 0);
        EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, sample(f.file).c_str(), 1), -1);
    }
}

// Resolution, transform, probe values, sum and non-zero count of each file.
TEST_F(F3DHost, RealFilesOpenWithTheirGridAndTransform)
{
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.file);
        IUlv* frame = newIUlv(sample(f.file).c_str());
        ASSERT_NE(frame, nullptr);

        int resolution[3] = {};
        frame->getResolution(resolution);
        EXPECT_EQ(resolution[0], kRes);
        EXPECT_EQ(resolution[1], kRes);
        EXPECT_EQ(resolution[2], kRes);

        // Voxel size 1/32 and the grid's corner at world -1: world -1 maps to
        // voxel index 0, the centre of voxel 0 (world -0.984375) to 0.5.
        float transform[12] = {};
        frame->getTransform(transform);
        const float expected[12] = {32, 0, 0, 0, 32, 0, 0, 0, 32, 32, 32, 32};
        for (int e = 0; e < 12; ++e) EXPECT_EQ(transform[e], expected[e]) << e;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(-1.0f * transform[4 * axis] + transform[9 + axis], 0.0f) << axis;
            EXPECT_EQ(-0.984375f * transform[4 * axis] + transform[9 + axis], 0.5f) << axis;
        }

        EXPECT_TRUE(frame->hasChannel(kDensityChannel));
        EXPECT_FALSE(frame->hasChannel(1));
        EXPECT_EQ(frame->getChannel(1), nullptr);
        const float* grid = frame->getChannel(kDensityChannel);
        ASSERT_NE(grid, nullptr);
        EXPECT_FLOAT_EQ(grid[voxelIndex(32, 32, 32)], f.centre);
        EXPECT_FLOAT_EQ(grid[voxelIndex(32, 32, 16)], f.offCentre);
        EXPECT_EQ(grid[voxelIndex(0, 0, 0)], 0.0f);
        EXPECT_EQ(grid[voxelIndex(63, 63, 63)], 0.0f);
        double sum = 0.0;
        int nonZero = 0;
        for (int i = 0; i < kVoxels; ++i) {
            sum += grid[i];
            nonZero += grid[i] != 0.0f;
        }
        EXPECT_NEAR(sum, f.sum, 1e-3);
        EXPECT_EQ(nonZero, 70320);
        deleteIUlv(frame);
    }
}

TEST_F(F3DHost, SparseFilesGiveExactlyTheVoxelsOfTheirDenseTwins)
{
    const std::pair<const char*, const char*> twins[] = {{"sparse_float.f3d", "dense_float.f3d"},
                                                         {"sparse_half.f3d", "dense_half.f3d"}};
    for (const auto& [sparse, dense] : twins) {
        SCOPED_TRACE(sparse);
        const std::vector<float> a = densityOf(sparse);
        const std::vector<float> b = densityOf(dense);
        ASSERT_EQ(a.size(), size_t(kVoxels));
        ASSERT_EQ(b.size(), a.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}

// An explicit mapping puts the layer where the host asks, and only there.
TEST_F(F3DHost, ExplicitMappingPlacesTheLayer)
{
    const std::string path = sample("sparse_half.f3d");
    const std::vector<float> byDefault = densityOf("sparse_half.f3d");
    ASSERT_EQ(byDefault.size(), size_t(kVoxels));

    IUlv* frame = newIUlvWithChannelsMapping(path.c_str(), "1,density;");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->hasChannel(1));
    EXPECT_FALSE(frame->hasChannel(kDensityChannel));
    EXPECT_EQ(frame->getChannel(kDensityChannel), nullptr);
    const float* grid = frame->getChannel(1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(std::memcmp(grid, byDefault.data(), kVoxels * sizeof(float)), 0);

    // The same layer in two channels.
    IUlv* both = newIUlvWithChannelsMapping(path.c_str(), "1,density;3,density;");
    ASSERT_NE(both, nullptr);
    EXPECT_NE(both, frame);
    ASSERT_TRUE(both->hasChannel(1));
    ASSERT_TRUE(both->hasChannel(3));
    EXPECT_EQ(std::memcmp(both->getChannel(3), byDefault.data(), kVoxels * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(both->getChannel(1), byDefault.data(), kVoxels * sizeof(float)), 0);
    deleteIUlv(both);

    // Mappings that name no layer of the file, or none at all: nothing to
    // import, so no frame.
    for (const char* mappings : {"1,temperature;", ""}) {
        SCOPED_TRACE(mappings);
        IUlv* none = newIUlvWithChannelsMapping(path.c_str(), mappings);
        EXPECT_EQ(none, nullptr);
        deleteIUlv(none);
    }
    deleteIUlv(frame);
}

// A thread pool lent through the loader reaches the plug-in; the voxels are
// the same, bit for bit, as without it.
TEST_F(F3DHost, LentPoolGivesTheSameVoxels)
{
    std::vector<std::vector<float>> inline_;
    for (const RealFile& f : kRealFiles) inline_.push_back(densityOf(f.file));

    KUtils::ThreadManager* pool = createDefaultThreadManager();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(initalizeUlvoLoader(MISTPORT_TRX_DIR, "trx", 0, pool) & 1, 1);
    std::vector<std::vector<float>> pooled;
    for (const RealFile& f : kRealFiles) pooled.push_back(densityOf(f.file));
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);

    for (size_t i = 0; i < inline_.size(); ++i) {
        SCOPED_TRACE(kRealFiles[i].file);
        ASSERT_EQ(inline_[i].size(), size_t(kVoxels));
        ASSERT_EQ(pooled[i].size(), size_t(kVoxels));
        EXPECT_EQ(std::memcmp(pooled[i].data(), inline_[i].data(), kVoxels * sizeof(float)), 0);
    }
}

// Files the plug-in cannot read give no frame, and the loader still opens
// the real files afterwards.
TEST_F(F3DHost, UnreadableFilesGiveNoFrame)
{
    const std::string dense = readBytes(sample("dense_float.f3d"));
    const std::string sparse = readBytes(sample("sparse_half.f3d"));
    ASSERT_EQ(dense.size(), 64485u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated_dense.f3d", dense.substr(0, dense.size() / 2)},
        {"truncated_sparse.f3d", sparse.substr(0, sparse.size() - 4096)},
        {"header_only.f3d", dense.substr(0, 512)},
        {"empty.f3d", ""},
        {"text.f3d", "density\nthis is not an HDF5 file\n"},
        {"ogawa.f3d", std::string("Ogawa\x00\xff\x00\x01", 9) + std::string(200, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch(c.name);
        writeBytes(path, c.bytes);
        IUlv* frame = newIUlv(path.c_str());
        EXPECT_EQ(frame, nullptr);
        deleteIUlv(frame);
        frame = newIUlvWithChannelsMapping(path.c_str(), "1,density;");
        EXPECT_EQ(frame, nullptr);
        deleteIUlv(frame);
        fs::remove(path);
    }
    EXPECT_EQ(densityOf("dense_float.f3d").size(), size_t(kVoxels));
}

// A named pipe named like a Field3D file is refused at once, as a file that
// cannot be opened, and an open of a real file on another thread is not held
// up meanwhile. A reader that blocked on the pipe would hold the lock of
// every Field3D read; the bound below only keeps such a fault from hanging
// the test: a writer then opens the pipe to let the reader go.
TEST_F(F3DHost, NamedPipeIsRefusedWithoutBlocking)
{
    const fs::path pipe = scratch("x.f3d");
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    auto piped = std::async(std::launch::async, [&] { return newIUlv(pipe.c_str()); });
    auto real = std::async(std::launch::async, [] { return densityOf("dense_float.f3d"); });
    bool blocked = false;
    while (piped.wait_for(std::chrono::seconds(blocked ? 1 : 30)) != std::future_status::ready) {
        blocked = true;
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    EXPECT_FALSE(blocked) << "the open of a named pipe waited for a writer";
    EXPECT_EQ(piped.get(), nullptr);
    EXPECT_EQ(real.get().size(), size_t(kVoxels));
    fs::remove(pipe);
}

} // namespace
