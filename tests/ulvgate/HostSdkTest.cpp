// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/HostSdkTest.cpp
/// @brief The loader SDK as a host uses it: only the public header and
///        libulvgate.so, nothing else of the library.
///
/// The cache files come from write_ulvgate_fixtures (a CTest fixture); the
/// import plug-ins are the test plug-ins (suffix "test").
#include "FixtureFrames.h"
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ulvgatetest;

std::string fixture(const char* name) { return std::string(ULVGATE_FIXTURE_DIR) + "/" + name; }

std::vector<float> channelCopy(IUlv* frame, int channel)
{
    const float* values = frame->getChannel(channel);
    return values ? std::vector<float>(values, values + kVoxels) : std::vector<float>();
}

float valueAt(int channel, int index, float offset = 0.0f)
{
    const int x = index % kNx;
    const int y = (index / kNx) % kNy;
    const int z = index / (kNx * kNy);
    return fixtureValue(channel, x, y, z) + offset;
}

// Opens the grid frame, reads every channel and releases it.
std::vector<std::vector<float>> readAllChannels()
{
    IUlv* frame = newIUlv(fixture(kGridFrame).c_str());
    EXPECT_NE(frame, nullptr);
    if (!frame) return {};
    std::vector<std::vector<float>> all;
    all.push_back(channelCopy(frame, kRawChannel));
    for (int channel : kCodedChannels) all.push_back(channelCopy(frame, channel));
    deleteIUlv(frame);
    return all;
}

// ---------------------------------------------------------------------------
// Frames

TEST(HostSdk, ReportsVersionNumber) { EXPECT_EQ(TarvelSDKGetVersionNumber(), 0x31200u); }

TEST(HostSdk, OpensCacheFrameAndReadsChannels)
{
    IUlv* frame = newIUlv(fixture(kGridFrame).c_str());
    ASSERT_NE(frame, nullptr);

    int resolution[3] = {};
    frame->getResolution(resolution);
    EXPECT_EQ(resolution[0], kNx);
    EXPECT_EQ(resolution[1], kNy);
    EXPECT_EQ(resolution[2], kNz);
    float transform[12] = {};
    frame->getTransform(transform);
    EXPECT_EQ(transform[0], 0.5f);
    EXPECT_EQ(transform[11], 3.0f);

    EXPECT_TRUE(frame->hasChannel(kRawChannel));
    EXPECT_FALSE(frame->hasChannel(7));
    EXPECT_EQ(frame->getChannel(7), nullptr);

    const std::vector<float> raw = channelCopy(frame, kRawChannel);
    ASSERT_EQ(raw.size(), static_cast<size_t>(kVoxels));
    for (int i = 0; i < kVoxels; ++i) ASSERT_EQ(raw[i], valueAt(kRawChannel, i)) << i;

    for (int channel : kCodedChannels) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(frame->hasChannel(channel));
        const std::vector<float> coded = channelCopy(frame, channel);
        ASSERT_EQ(coded.size(), static_cast<size_t>(kVoxels));
        // 16-bit quantisation over a range of about 45.
        for (int i = 0; i < kVoxels; ++i) ASSERT_NEAR(coded[i], valueAt(channel, i), 0.01f) << i;
    }
    deleteIUlv(frame);
}

TEST(HostSdk, ReadsParticleGroups)
{
    IUlv* frame = newIUlv(fixture(kGridFrame).c_str());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->getNumParticleGroups(), 1);
    ITarvelPrtGroup* group = frame->getParticleGroup(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(frame->findParticleGroup(kGroupName), group);
    EXPECT_STREQ(group->getName(), kGroupName);
    ASSERT_EQ(group->getNumParticles(), kParticles);
    ASSERT_EQ(group->getChannelByteSize(0), 12);
    for (int p = 0; p < kParticles; ++p) {
        float position[3] = {};
        float velocity[3] = {};
        ASSERT_EQ(group->getParticleChannel(p, 0, position), 1);
        ASSERT_EQ(group->getParticleChannel(p, 1, velocity), 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(position[k], kPositions[3 * p + k]);
            EXPECT_EQ(velocity[k], kVelocities[3 * p + k]);
        }
        EXPECT_EQ(group->findParticleById(kParticleIds[p]), p);
    }
    EXPECT_EQ(group->findParticleById(12), -1);
    deleteIUlv(frame);
}

// Ids outside 0 to 31 name no channel: hasChannel agrees with getChannel,
// also where the id's low five bits are those of a stored channel (33 and
// -31 end like 1, 34, -30 and INT_MIN + 2 like 2, 36 like 4). A particle
// group's channel queries say the same.
TEST(HostSdk, ChannelsOutsideTheMaskAreAbsent)
{
    IUlv* frame = newIUlv(fixture(kGridFrame).c_str());
    ASSERT_NE(frame, nullptr);
    ITarvelPrtGroup* group = frame->getParticleGroup(0);
    ASSERT_NE(group, nullptr);
    for (const int id : {32, 33, 34, 36, 63, -1, -30, -31, INT_MIN, INT_MIN + 2, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(frame->hasChannel(id));
        EXPECT_EQ(frame->getChannel(id), nullptr);
        EXPECT_EQ(group->hasChannel(id), 0);
        float values[3] = {};
        EXPECT_EQ(group->getParticleChannel(0, id, values), 0);
    }
    for (const int id : {kRawChannel, 2, 3, 4}) EXPECT_TRUE(frame->hasChannel(id)) << id;
    deleteIUlv(frame);
}

// A host may pass null where a call writes its result: nothing is written.
TEST(HostSdk, NullOutputPointersAreIgnored)
{
    IUlv* frame = newIUlv(fixture(kGridFrame).c_str());
    ASSERT_NE(frame, nullptr);
    frame->getResolution(nullptr);
    frame->getTransform(nullptr);
    ITarvelPrtGroup* group = frame->getParticleGroup(0);
    ASSERT_NE(group, nullptr);
    for (const int channel : {0, 1, 10}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(group->getParticleChannel(0, channel, nullptr), 0);
    }
    float position[3] = {};
    EXPECT_EQ(group->getParticleChannel(0, 0, position), 1);
    EXPECT_EQ(position[0], kPositions[0]);
    deleteIUlv(frame);
}

TEST(HostSdk, MappingOpenSharesFramesOfTheSameMappingText)
{
    const std::string path = fixture(kGridFrame);
    char defaults[1024];
    ASSERT_EQ(ulvGenerateDefaultChannelMappings(defaults, sizeof defaults, path.c_str()), 1);

    IUlv* byDefault = newIUlv(path.c_str());
    IUlv* sameText = newIUlvWithChannelsMapping(path.c_str(), defaults);
    IUlv* otherText = newIUlvWithChannelsMapping(path.c_str(), "1,Temperature_trx;");
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(sameText, byDefault);
    ASSERT_NE(otherText, nullptr);
    EXPECT_NE(otherText, byDefault);
    // A cache file's grids do not depend on the mapping text.
    EXPECT_EQ(channelCopy(otherText, 2), channelCopy(byDefault, 2));
    deleteIUlv(otherText);
    deleteIUlv(sameText);
    deleteIUlv(byDefault);
}

TEST(HostSdk, HeaderOnlyOpenHasResolutionWithoutSharing)
{
    const std::string path = fixture(kGridFrame);
    IUlv* info = newIUlvMaxVox(path.c_str(), -1, true);
    ASSERT_NE(info, nullptr);
    int resolution[3] = {};
    info->getResolution(resolution);
    EXPECT_EQ(resolution[0], kNx);
    IUlv* full = newIUlv(path.c_str());
    EXPECT_NE(full, info);
    deleteIUlv(full);
    deleteIUlv(info);
}

// The file's change time, which only the file system sets.
timespec changeTime(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ctim;
}

// A frame whose last reference is given back leaves the frame cache. A file
// rewritten with the same modification time is another file: it is read
// again also while the old frame is held, which keeps the old values.
TEST(HostSdk, ReleasedFrameLeavesTheFrameCache)
{
    const fs::path path = fs::path(ULVGATE_FIXTURE_DIR) / "reload_host.ulv";
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto install = [&](const char* source) {
        fs::copy_file(fixture(source), path, fs::copy_options::overwrite_existing);
        fs::last_write_time(path, stamp);
    };

    install(kReloadFrameA);
    IUlv* first = newIUlv(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getChannel(kRawChannel)[5], valueAt(kRawChannel, 5));

    IUlv* second = newIUlv(path.c_str());
    EXPECT_EQ(second, first);
    deleteIUlv(second);
    // Same size, same modification time: only the change time tells the
    // files apart, and it comes from a clock tick. The copy is repeated
    // until the tick has moved on.
    const timespec loaded = changeTime(path);
    timespec now{};
    do {
        install(kReloadFrameB);
        now = changeTime(path);
    } while (now.tv_sec == loaded.tv_sec && now.tv_nsec == loaded.tv_nsec);
    IUlv* whileHeld = newIUlv(path.c_str());
    ASSERT_NE(whileHeld, nullptr);
    EXPECT_NE(whileHeld, first);
    EXPECT_EQ(whileHeld->getChannel(kRawChannel)[5], valueAt(kRawChannel, 5, kReloadOffset));
    EXPECT_EQ(first->getChannel(kRawChannel)[5], valueAt(kRawChannel, 5));
    deleteIUlv(whileHeld);
    deleteIUlv(first);

    IUlv* reread = newIUlv(path.c_str());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->getChannel(kRawChannel)[5], valueAt(kRawChannel, 5, kReloadOffset));
    deleteIUlv(reread);
    fs::remove(path);
}

// A ".ulv" name that is a named pipe without a writer gives no frame, at
// once, instead of blocking the host in the open.
TEST(HostSdk, NamedPipeGivesNoFrameWithoutBlocking)
{
    const fs::path path = fs::path(ULVGATE_FIXTURE_DIR) / "pipe_host.ulv";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto open = std::async(std::launch::async, [&] { return newIUlv(path.c_str()); });
    if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Blocked in the open: a writer end lets it go on so the test can end.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        ADD_FAILURE() << "the open blocked on the named pipe";
    }
    IUlv* frame = open.get();
    EXPECT_EQ(frame, nullptr);
    deleteIUlv(frame);
    fs::remove(path);
}

TEST(HostSdk, LentPoolGivesTheSameFloatsAsInlineDecoding)
{
    const std::vector<std::vector<float>> inline_ = readAllChannels();
    ASSERT_EQ(inline_.size(), 1 + std::size(kCodedChannels));

    KUtils::ThreadManager* pool = createDefaultThreadManager();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, pool), 3);
    const std::vector<std::vector<float>> pooled = readAllChannels();
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);

    ASSERT_EQ(pooled.size(), inline_.size());
    for (size_t c = 0; c < pooled.size(); ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(pooled[c].size(), static_cast<size_t>(kVoxels));
        EXPECT_EQ(std::memcmp(pooled[c].data(), inline_[c].data(), kVoxels * sizeof(float)), 0);
    }
}

TEST(HostSdk, NullArgumentsAreRefusedQuietly)
{
    EXPECT_EQ(newIUlv(nullptr), nullptr);
    EXPECT_EQ(newIUlvWithChannelsMapping(nullptr, nullptr), nullptr);
    deleteIUlv(nullptr);
    destroyDefaultThreadManager(nullptr);

    // The grid frame opened with a null mapping text is the one of "".
    const std::string path = fixture(kGridFrame);
    IUlv* nullText = newIUlvWithChannelsMapping(path.c_str(), nullptr);
    IUlv* emptyText = newIUlvWithChannelsMapping(path.c_str(), "");
    ASSERT_NE(nullText, nullptr);
    EXPECT_EQ(nullText, emptyText);
    deleteIUlv(emptyText);
    deleteIUlv(nullText);
}

// ---------------------------------------------------------------------------
// Text into caller buffers

// One string function with a fixed text, called with a buffer and its size.
struct TextExport {
    const char* name;
    std::function<int32_t(char*, int32_t)> call;
    std::string text;  ///< the whole text it gives
};

std::vector<TextExport> textExports(const std::string& f3dPath)
{
    static int32_t ids[] = {2, 4};
    static const char* names[] = {"density", "vel(x)"};
    return {
        {"compose",
         [](char* out, int32_t size) {
             return ulvComposeChannelMappingsString(out, size, ids, names, 2);
         },
         "2,density;4,vel(x);"},
        {"decompose",
         [](char* out, int32_t size) {
             int32_t id = 0;
             return ulvDecomposeChannelMappingsString(&id, out, size, "2,density;4,vel(x);", 1);
         },
         "vel(x)"},
        {"default mappings",
         [](char* out, int32_t size) {
             return ulvGenerateDefaultChannelMappings(out, size, "frame.ulv");
         },
         "1,Temperature_trx;2,Smoke_trx;4,VelocityX_trx;5,VelocityY_trx;6,VelocityZ_trx;"
         "7,ColorR_trx;8,ColorG_trx;9,ColorB_trx;10,Fuel_trx;14,WaveletEnergy_trx;"
         "19,WaveletU_trx;20,WaveletV_trx;21,WaveletW_trx;15,AdvectionOriginX_trx;"
         "16,AdvectionOriginY_trx;17,AdvectionOriginZ_trx;"},
        {"third-party name",
         [f3dPath](char* out, int32_t size) {
             int32_t vector = -1;
             return ulvGet3rdPartyChannelName(out, size, &vector, f3dPath.c_str(), 1);
         },
         "vel"},
    };
}

// The caller-buffer rule: size 0 (and below) writes nothing; one short of
// the text cuts it and says 0; an exact fit (length + 1) says 1; nothing is
// ever written at or past the size given.
TEST(HostSdkText, CallerBufferRuleTable)
{
    ASSERT_NE(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0) & 1, 0);
    const fs::path f3d = fs::path(ULVGATE_FIXTURE_DIR) / "buffer_rule.f3d";
    std::ofstream(f3d) << "density\nvel*\n";

    for (const TextExport& e : textExports(f3d.string())) {
        const int32_t length = static_cast<int32_t>(e.text.size());
        struct Case {
            const char* what;
            int32_t size;
            int32_t result;
        };
        const Case cases[] = {
            {"size 0", 0, 0},
            {"size -1", -1, 0},
            {"size 1", 1, 0},
            {"one short", length, 0},
            {"exact fit", length + 1, 1},
            {"roomy", length + 8, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(e.name) + ", " + c.what);
            std::vector<char> buffer(length + 16, '#');
            EXPECT_EQ(e.call(buffer.data(), c.size), c.result);
            const int32_t copied = c.size > 0 ? std::min(length, c.size - 1) : -1;
            if (copied >= 0) {
                EXPECT_EQ(std::string(buffer.data(), copied), e.text.substr(0, copied));
                EXPECT_EQ(buffer[copied], '\0');
            }
            for (size_t i = static_cast<size_t>(copied + 1); i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
            }
        }
        SCOPED_TRACE(std::string(e.name) + ", null buffer");
        EXPECT_EQ(e.call(nullptr, length + 1), 0);
    }
    fs::remove(f3d);
}

TEST(HostSdkText, ComposeWithNoPairsWritesTheEmptyText)
{
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, nullptr, nullptr, 0), 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '#');
}

TEST(HostSdkText, ComposeWithoutArraysForItsPairsWritesNothing)
{
    int32_t ids[] = {2};
    const char* names[] = {"density"};
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, nullptr, names, 1), 0);
    EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, ids, nullptr, 1), 0);
    EXPECT_EQ(out[0], '#');
}

// The mapping string has no escape: a name holding ';' would come back as
// pairs of its own ("1,x;5,evil;" maps channel 5), and a null name is no
// name. Such a list is refused whole: 0, nothing written.
TEST(HostSdkText, ComposeRefusesNamesTheTextCannotCarry)
{
    struct Case {
        const char* what;
        const char* second;
    };
    const Case refused[] = {
        {"a pair inside a name", "x;5,evil"},
        {"a name of one ';'", ";"},
        {"a name ending in ';'", "smoke;"},
        {"a null name", nullptr},
    };
    int32_t ids[] = {2, 1};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const char* names[] = {"density", c.second};
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, ids, names, 2), 0);
        EXPECT_EQ(out[0], '#');
    }
    // Commas and blanks are part of a name.
    const char* names[] = {"density", " a,b "};
    char out[64];
    EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, ids, names, 2), 1);
    EXPECT_STREQ(out, "2,density;1, a,b ;");
    // Only the pairs the count takes are looked at.
    const char* tail[] = {"density", "x;5,evil"};
    EXPECT_EQ(ulvComposeChannelMappingsString(out, sizeof out, ids, tail, 1), 1);
    EXPECT_STREQ(out, "2,density;");
}

TEST(HostSdkText, DecomposeOutsideThePairsWritesNothing)
{
    const char* text = "2,density;4,vel(x);";
    for (int32_t index : {-1, 2}) {
        SCOPED_TRACE(index);
        int32_t id = 77;
        char name[16] = "untouched";
        EXPECT_EQ(ulvDecomposeChannelMappingsString(&id, name, sizeof name, text, index), -1);
        EXPECT_EQ(id, 77);
        EXPECT_STREQ(name, "untouched");
    }
    char name[16];
    EXPECT_EQ(ulvDecomposeChannelMappingsString(nullptr, name, sizeof name, nullptr, 0), -1);
    // Without a place for the id, the name is still given.
    EXPECT_EQ(ulvDecomposeChannelMappingsString(nullptr, name, sizeof name, text, 0), 1);
    EXPECT_STREQ(name, "density");
    int32_t id = 0;
    EXPECT_EQ(ulvDecomposeChannelMappingsString(&id, name, sizeof name, text, 1), 1);
    EXPECT_EQ(id, 4);
}

TEST(HostSdkText, ThirdPartyNamesOfForeignFilesOnly)
{
    ASSERT_NE(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0) & 1, 0);
    const fs::path f3d = fs::path(ULVGATE_FIXTURE_DIR) / "names.f3d";
    std::ofstream(f3d) << "density\nvel*\n";
    char name[32];
    int32_t vector = -1;
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, f3d.c_str(), 0), 1);
    EXPECT_STREQ(name, "density");
    EXPECT_EQ(vector, 0);
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, f3d.c_str(), 1), 1);
    EXPECT_STREQ(name, "vel");
    EXPECT_EQ(vector, 1);
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, nullptr, f3d.c_str(), 1), 1);
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, f3d.c_str(), 2), -1);
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector, nullptr, 0), -1);
    EXPECT_EQ(ulvGet3rdPartyChannelName(name, sizeof name, &vector,
                                        fixture(kGridFrame).c_str(), 0),
              -1);
    fs::remove(f3d);
}

} // namespace
