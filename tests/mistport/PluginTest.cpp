// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/PluginTest.cpp
/// @brief The built plug-in, loaded as the loader loads it: its exports, the
///        real Field3D sample files imported through it, its listing, and
///        files it must refuse.
#include "cache/TarvelFrameData.h"
#include "cache/FrameCache.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/DllHandle.h"
#include "cacheio/PluginEntryPoints.h"
#include "cacheio/PluginImport.h"
#include "cacheio/PluginLoader.h"
#include "mistport/F3DReader.h"
#include "platform/SharedLibrary.h"
#include "tests/support/F3DImportFixture.h"
#include "tests/support/TestPlugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mistport;
using trxtest::F3DFixtureBox;
using trxtest::F3DFixtureLayer;
using trxtest::F3DFixtureType;
using trxtest::F3DMappings;

namespace {

// Joins the directory fixed at build time as F3D_SAMPLE_DIR with a file name, so every test reads
// the same sample copies wherever it runs.
std::string sample(const char* name)
{
    return std::string(F3D_SAMPLE_DIR) + "/" + name;
}

/// The plug-in's module and its entry points, bound by name.
class Plugin {
public:
    // Loads the built library by the path given as MISTPORT_TRX_PLUGIN and binds each entry point
    // by its exported name; a name that does not resolve leaves its pointer null, and loaded()
    // reports that before any test calls through it.
    Plugin() : module_(platform::loadSharedLibrary(MISTPORT_TRX_PLUGIN))
    {
        initialize = reinterpret_cast<PluginInitializeFn>(symbol("Initialize"));
        setThreadManager = reinterpret_cast<PluginSetThreadManagerFn>(symbol("SetThreadManager"));
        releaseThreadManager = reinterpret_cast<PluginReleaseThreadManagerFn>(symbol("ReleaseThreadManager"));
        importFrame = reinterpret_cast<PluginImportFrameF3DFn>(symbol("ImportFrameF3D"));
        availableChannels = reinterpret_cast<PluginGetAvailableChannelsFn>(symbol("GetAvailableChannels"));
    }
    // Unloads in the destructor, which is why copying is deleted: two copies would unload the same
    // module twice.
    ~Plugin() { platform::unloadSharedLibrary(module_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // True only when the module and all five entry points resolved, so a test that asserts this
    // first never calls through a null pointer.
    bool loaded() const { return module_ && initialize && setThreadManager && releaseThreadManager && importFrame &&
                                 availableChannels; }
    void* symbol(const char* name) const { return platform::findSymbol(module_, name); }

    /// Imports as the loader does: reset first.
    int import(const std::string& path, TarvelFrameData& frame, int infoOnly, const F3DMappings& mappings) const
    {
        // The header-only flag is passed on to the reset as well, so the frame is prepared for the
        // same kind of import the plug-in then runs.
        frame.reset(infoOnly != 0);
        return importFrame(path.c_str(), &frame, infoOnly, mappings.data(), mappings.count());
    }

    PluginInitializeFn initialize = nullptr;
    PluginSetThreadManagerFn setThreadManager = nullptr;
    PluginReleaseThreadManagerFn releaseThreadManager = nullptr;
    PluginImportFrameF3DFn importFrame = nullptr;
    PluginGetAvailableChannelsFn availableChannels = nullptr;

private:
    void* module_;
};

// Expected readings of one sample file: its stored data type and the values the plug-in must
// produce at two probe voxels and over the whole grid.
struct RealFile {
    const char* file;
    F3DDataType type;
    float centre;    // v(32, 32, 32)
    float offCentre; // v(32, 32, 16)
    double sum;
};

const RealFile kRealFiles[] = {
    {"dense_float.f3d", F3DDataType::Float, 0.9988556f, 0.6326447f, 28110.107554},
    {"dense_half.f3d", F3DDataType::Half, 0.9990234f, 0.6328125f, 28109.941406},
    {"sparse_float.f3d", F3DDataType::Float, 0.9988556f, 0.6326447f, 28110.107554},
    {"sparse_half.f3d", F3DDataType::Half, 0.9990234f, 0.6328125f, 28109.941406},
};

// Linear index in a 64-wide grid with x varying fastest, then y, then z; voxel (32, 32, 16) is 32
// + 64 * (32 + 64 * 16) = 67616.
size_t voxelIndex(int x, int y, int z) { return size_t(x) + 64 * (size_t(y) + 64 * size_t(z)); }

// Imports the file's "density" layer into channel 2 and copies out all 64^3 values; when the
// channel is absent it returns an empty vector, so the caller's size check fails instead of
// reading through a missing holder.
std::vector<float> importedGrid(const Plugin& plugin, const char* file)
{
    TarvelFrameData frame;
    const F3DMappings mappings{{2, "density"}};
    EXPECT_EQ(plugin.import(sample(file), frame, 0, mappings), 0);
    if (!frame.channels[2].present.load()) return {};
    const float* values = frame.channels[2].holder->values.data;
    return std::vector<float>(values, values + 64 * 64 * 64);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Truncates on open, so a path reused by several cases holds only the bytes of the current
    // one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

// The five entry points are exported and nothing of the library behind them.
TEST(MistportPlugin, ExportsOnlyItsEntryPoints)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    EXPECT_EQ(plugin.initialize(), 0);
    // A second Initialize must also return 0: initialising again is accepted.
    EXPECT_EQ(plugin.initialize(), 0);
    EXPECT_EQ(plugin.setThreadManager(nullptr), 0);
    plugin.releaseThreadManager();
    // Library-internal symbols, looked up by their mangled names, must not resolve from outside
    // the module.
    EXPECT_EQ(plugin.symbol("_ZN8mistport14importFrameF3DEPKcP15TarvelFrameDataiPKN7CacheIO11GridMappingEi"), nullptr);
    EXPECT_EQ(plugin.symbol("_ZN8mistport19layerMatchesMappingEPKcS1_"), nullptr);
    EXPECT_EQ(plugin.symbol("_ZN7KUtils9logPrintfEPKcz"), nullptr);
    // Nor may an entry point that this plug-in does not provide.
    EXPECT_EQ(plugin.symbol("ImportFrameVDB"), nullptr);
}

// The four sample files: a 64^3 grid with the files' own voxel values, the
// probe values and sums of their description, and the transform of the
// files' mapping.
TEST(MistportPlugin, RealFilesImportWithTheirVoxels)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.file);
        TarvelFrameData frame;
        const F3DMappings mappings{{2, "density"}};
        ASSERT_EQ(plugin.import(sample(f.file), frame, 0, mappings), 0);
        EXPECT_EQ(frame.resolution[0], 64);
        EXPECT_EQ(frame.resolution[1], 64);
        EXPECT_EQ(frame.resolution[2], 64);
        // One mapping, so exactly one channel bit is set.
        EXPECT_EQ(frame.channelMask, 1u << 2);
        // Voxel size 1/32; the grid starts at the first voxel's corner, world
        // -1, so world -1 maps to voxel index 0 and the centre of voxel 0
        // (world -0.984375) to 0.5.
        const float transform[12] = {32, 0, 0, 0, 32, 0, 0, 0, 32, 32, 32, 32};
        for (int e = 0; e < 12; ++e) EXPECT_EQ(frame.transform[e], transform[e]) << e;
        // Worked through: -0.984375 * 32 + 32 = -31.5 + 32 = 0.5, the centre of voxel 0 along x.
        EXPECT_EQ(-0.984375f * frame.transform[0] + frame.transform[9], 0.5f);

        ASSERT_TRUE(frame.channels[2].present.load());
        const float* grid = frame.channels[2].holder->values.data;
        EXPECT_EQ(frame.channels[2].holder->values.count, 64 * 64 * 64);
        EXPECT_FLOAT_EQ(grid[voxelIndex(32, 32, 32)], f.centre);
        EXPECT_FLOAT_EQ(grid[voxelIndex(32, 32, 16)], f.offCentre);
        // The corner voxel of each sample holds zero.
        EXPECT_EQ(grid[voxelIndex(0, 0, 0)], 0.0f);

        // Every voxel is the file's voxel, bit for bit.
        F3DReader reader;
        ASSERT_EQ(reader.open(sample(f.file).c_str()), F3DStatus::Ok);
        std::vector<std::unique_ptr<F3DLayer>> layers;
        // Reads the file's scalar layers of its own stored type independently of the plug-in; each
        // sample holds exactly one.
        ASSERT_EQ(reader.readLayers(F3DLayerKind::Scalar, f.type, layers), F3DStatus::Ok);
        ASSERT_EQ(layers.size(), 1u);
        double sum = 0.0;
        int mismatches = 0, nonZero = 0;
        for (int z = 0; z < 64; ++z)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const float v = grid[voxelIndex(x, y, z)];
                    const float expected = float(layers[0]->value(x, y, z));
                    // Compares bit patterns rather than values, so a sign of zero or a NaN that
                    // differs counts as a mismatch.
                    mismatches += std::memcmp(&v, &expected, sizeof v) != 0;
                    sum += v;
                    nonZero += v != 0.0f;
                }
        EXPECT_EQ(mismatches, 0);
        EXPECT_NEAR(sum, f.sum, 1e-3);
        // Every sample has the same count of non-zero voxels, so sparse files must not drop or add
        // voxels.
        EXPECT_EQ(nonZero, 70320);
    }
}

TEST(MistportPlugin, SparseFilesGiveExactlyTheVoxelsOfTheirDenseTwins)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    const std::pair<const char*, const char*> twins[] = {{"sparse_float.f3d", "dense_float.f3d"},
                                                         {"sparse_half.f3d", "dense_half.f3d"}};
    for (const auto& [sparse, dense] : twins) {
        SCOPED_TRACE(sparse);
        const std::vector<float> a = importedGrid(plugin, sparse);
        const std::vector<float> b = importedGrid(plugin, dense);
        ASSERT_EQ(a.size(), size_t(64 * 64 * 64));
        ASSERT_EQ(b.size(), a.size());
        // A byte-wise comparison of the whole grid: sparse storage must yield the same bits as its
        // dense twin.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}

TEST(MistportPlugin, RealFilesHeaderOnly)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.file);
        TarvelFrameData frame;
        const F3DMappings mappings{{2, "density"}, {1, "density"}, {3, "temperature"}};
        ASSERT_EQ(plugin.import(sample(f.file), frame, 1, mappings), 0);
        // Channels 1 and 2 both map to "density", which the files hold; "temperature" is absent,
        // so bit 3 stays clear.
        EXPECT_EQ(frame.channelMask, (1u << 1) | (1u << 2));
        EXPECT_EQ(frame.resolution[2], 64);
        EXPECT_EQ(frame.transform[0], 32.0f);
        // A header-only import marks channels in the mask and fills the resolution and transform,
        // but gives no channel slot a grid.
        for (const ChannelSlot& slot : frame.channels) EXPECT_FALSE(slot.present.load());
    }
}

TEST(MistportPlugin, ListsTheChannelsOfAFile)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    CacheIO::AvailableChannelsArray out;
    CacheIO::AvailableChannels first;
    first.name = "kept";
    first.isVectorComponent = 7;
    // An entry placed in the array before the call must survive: the listing appends to what the
    // caller passes.
    out.Append(first);
    ASSERT_EQ(plugin.availableChannels(sample("sparse_half.f3d").c_str(), &out), 0);
    ASSERT_EQ(out.count, 2);
    EXPECT_STREQ(out[0].name.c_str(), "kept");
    EXPECT_EQ(out[0].isVectorComponent, 7);
    EXPECT_STREQ(out[1].name.c_str(), "density");
    EXPECT_EQ(out[1].isVectorComponent, 0);

    // Scalars of every stored type first, then three entries per vector
    // layer, by partition name and layer name.
    const std::string path = trxtest::f3dTempPath("listing");
    // Every voxel holds the same value; only the names, types and component counts matter to the
    // listing.
    auto value = [](int, int, int, int) { return 0.5; };
    {
        trxtest::F3DWriter w(path);
        // "b.0" is written before "a.0" so that the order of the listing cannot simply follow the
        // order of writing.
        ASSERT_TRUE(w.addPartition("b.0", trxtest::F3DFixtureMapping::scaleTranslate(2, 2, 2, 0, 0, 0)));
        ASSERT_TRUE(w.addPartition("a.0", trxtest::F3DFixtureMapping::scaleTranslate(2, 2, 2, 0, 0, 0)));
        const F3DFixtureBox box{{0, 0, 0}, {1, 1, 1}};
        ASSERT_TRUE(w.addLayer("b.0", trxtest::f3dDenseLayer("vel", box, 3, F3DFixtureType::Half, value)));
        ASSERT_TRUE(w.addLayer("b.0", trxtest::f3dDenseLayer("density", box, 1, F3DFixtureType::Double, value)));
        ASSERT_TRUE(w.addLayer("a.0", trxtest::f3dDenseLayer("temp", box, 1, F3DFixtureType::Half, value)));
        ASSERT_TRUE(w.addLayer("a.0", trxtest::f3dDenseLayer("density", box, 1, F3DFixtureType::Float, value)));
        ASSERT_TRUE(w.close());
    }
    CacheIO::AvailableChannelsArray listed;
    ASSERT_EQ(plugin.availableChannels(path.c_str(), &listed), 0);
    std::string names;
    for (const CacheIO::AvailableChannels& c : listed)
        names += std::string(c.name.c_str()) + (c.isVectorComponent ? "*" : "") + " ";
    // Traced: "a.0" sorts before "b.0", so its float "density" and half "temp" come first, then
    // the double "density" of "b.0", then three entries for the half vector "vel".
    EXPECT_EQ(names, "density temp density vel(x)* vel(y)* vel(z)* ");
    std::remove(path.c_str());
}

// Files that are not Field3D files, and damaged ones: 5 from both calls,
// the caller's array and frame untouched.
TEST(MistportPlugin, RefusesFilesItCannotRead)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    const std::string foreign = trxtest::f3dTempPath("foreign");
    const std::string damaged = trxtest::f3dTempPath("damaged");
    const std::string truncated = trxtest::f3dTempPath("truncated");
    // A layer whose data window is text: the file opens, its headers fail.
    {
        auto value = [](int, int, int, int) { return 1.0; };
        const F3DFixtureBox box{{0, 0, 0}, {3, 3, 3}};
        ASSERT_TRUE(trxtest::writeF3DFile(damaged, "p.0", trxtest::F3DFixtureMapping::scaleTranslate(2, 2, 2, 0, 0, 0),
                                          {trxtest::f3dDenseLayer("density", box, 1, F3DFixtureType::Float, value),
                                           trxtest::f3dDenseLayer("vel", box, 3, F3DFixtureType::Float, value)}));
        // Replacing the "vel" layer's data_window attribute with a string damages that layer's
        // header while leaving the file openable.
        ASSERT_TRUE(trxtest::f3dSetStringAttribute(damaged, "/p.0/vel", "data_window", "0 0 0"));
        std::ifstream in(sample("dense_float.f3d"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Keeps only the first half of a real sample file.
        writeBytes(truncated, bytes.substr(0, bytes.size() / 2));
    }
    const struct {
        const char* name;
        std::string path;
        std::string bytes;  // written to path when not empty
    } cases[] = {
        {"not HDF5", foreign, "density 1.0\n"},
        {"Ogawa", foreign, std::string("Ogawa\xff\x00\x01", 8) + std::string(64, '\0')},
        {"damaged header", damaged, ""},
        {"truncated", truncated, ""},
        {"missing", trxtest::f3dTempPath("missing"), ""},
    };
    const F3DMappings mappings{{2, "density"}, {4, "vel(x)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with no bytes use a file prepared above or, for "missing", a path never written.
        if (!c.bytes.empty()) writeBytes(c.path, c.bytes);
        CacheIO::AvailableChannelsArray out;
        EXPECT_EQ(plugin.availableChannels(c.path.c_str(), &out), 5);
        // A refused file appends nothing to the array.
        EXPECT_EQ(out.count, 0);
        for (int infoOnly : {0, 1}) {
            TarvelFrameData frame;
            // Stdout is captured so that what the failing import prints does not clutter the test
            // output.
            testing::internal::CaptureStdout();
            EXPECT_EQ(plugin.import(c.path, frame, infoOnly, mappings), 5);
            testing::internal::GetCapturedStdout();
            // After a refused import the frame still shows no channels, no resolution and no
            // present slot, for both full and header-only imports.
            EXPECT_EQ(frame.channelMask, 0u);
            EXPECT_EQ(frame.resolution[0], 0);
            for (const ChannelSlot& slot : frame.channels) EXPECT_FALSE(slot.present.load());
        }
    }
    // A null path and a null frame are refused with the same 5.
    EXPECT_EQ(plugin.importFrame(nullptr, nullptr, 0, nullptr, 0), 5);
    std::remove(foreign.c_str());
    std::remove(damaged.c_str());
    // Removes the files this test wrote; the "missing" path was never created.
    std::remove(truncated.c_str());
}

// Found, bound and initialised by the loader from its folder and the suffix
// "trx", then called through the bound table.
TEST(MistportPlugin, LoadedByTheLoader)
{
    // Resets the loader's shared state when the test ends, so one test's loaded plug-in does not
    // carry over into the next.
    trxtest::PluginReset reset;
    // Loads from the plug-in folder the files with the suffix "trx"; the return value is the kind
    // flag it loaded, so only the Field3D kind may come back.
    ASSERT_EQ(loadPlugins(kField3DPlugin, MISTPORT_TRX_DIR, "trx", 0), kField3DPlugin);
    ASSERT_TRUE(field3dEntryPoints.isBound());
    EXPECT_EQ(setPluginsThreadManager(nullptr), 1);

    TarvelFrameData frame;
    frame.reset(false);
    const F3DMappings mappings{{2, "density"}};
    ASSERT_EQ(field3dEntryPoints.ImportFrame(sample("dense_half.f3d").c_str(), &frame, 0, mappings.data(),
                                             mappings.count()),
              0);
    EXPECT_EQ(frame.resolution[0], 64);
    ASSERT_TRUE(frame.channels[2].present.load());
    // The exact centre value of the half sample, as a float.
    EXPECT_EQ(frame.channels[2].holder->values.data[voxelIndex(32, 32, 32)], 0.9990234375f);

    CacheIO::AvailableChannelsArray out;
    EXPECT_EQ(field3dEntryPoints.GetAvailableChannels(sample("dense_half.f3d").c_str(), &out), 0);
    ASSERT_EQ(out.count, 1);
    EXPECT_STREQ(out[0].name.c_str(), "density");
    // The default mapping of the file comes from the names the plug-in lists.
    EXPECT_STREQ(CacheIO::getDefaultChannelMappings(sample("dense_half.f3d").c_str()).c_str(), "2,density;");
    releasePluginsThreadManager();
}

// The library's own path for foreign files: the import by mapping text,
// the header-only import by extension, and a frame opened and released
// through the frame cache with the file's default mappings.
TEST(MistportPlugin, ImportedThroughTheLibrary)
{
    trxtest::PluginReset reset;
    ASSERT_EQ(loadPlugins(kField3DPlugin, MISTPORT_TRX_DIR, "trx", 0), kField3DPlugin);
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.file);
        TarvelFrameData frame;
        // The mapping text lists "channel,name;" pairs, here channels 2 and 1 both from "density",
        // which is why bits 1 and 2 are set.
        ASSERT_EQ(importF3DFrame(sample(f.file).c_str(), &frame, "2,density;1,density;", false), 0);
        EXPECT_EQ(frame.channelMask, (1u << 1) | (1u << 2));
        EXPECT_EQ(frame.gridBlobInts, 1);
        EXPECT_EQ(frame.resolution[1], 64);
        ASSERT_TRUE(frame.hasChannel(2));
        EXPECT_FLOAT_EQ(frame.getChannel(2)[voxelIndex(32, 32, 16)], f.offCentre);

        TarvelFrameData header;
        EXPECT_EQ(importFrameInfo(sample(f.file).c_str(), &header, "2,density;", -1), 0);
        EXPECT_EQ(header.channelMask, 1u << 2);
        // The header-only path sets the channel's mask bit but fills no grid.
        EXPECT_FALSE(header.channels[2].present.load());
    }
    // Opens the sample through the frame cache using the file's default mappings, which put
    // "density" in channel 2.
    TarvelFrameData* opened = openFrameWithDefaultMappings(sample("sparse_float.f3d").c_str());
    ASSERT_NE(opened, nullptr);
    int res[3];
    opened->getResolution(res);
    EXPECT_EQ(res[0], 64);
    float xf[12];
    opened->getTransform(xf);
    EXPECT_EQ(xf[0], 32.0f);
    ASSERT_TRUE(opened->hasChannel(2));
    EXPECT_FLOAT_EQ(opened->getChannel(2)[voxelIndex(32, 32, 32)], 0.9988556f);
    // A frame opened through the cache is handed back through releaseSharedFrame, not deleted by
    // the test.
    releaseSharedFrame(opened);
}
