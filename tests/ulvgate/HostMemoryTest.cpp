// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/HostMemoryTest.cpp
/// @brief Memory that runs out inside the SDK's functions, as a host sees
///        it: the function's failure value, never an exception and never a
///        part of the answer given as whole.
///
/// This host replaces the global operator new (tests/support/FailingNew), so
/// that the allocations libulvgate.so makes fail on demand: each function is
/// called again and again with its first, second, third... allocation
/// failing, until a call makes no more allocations than were let through.
#include "../support/FailingNew.h"
#include "FixtureFrames.h"
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ulvgatetest;

constexpr char kWhole[] = "whole";
constexpr char kFailed[] = "failed";

std::string fixture(const char* name) { return std::string(ULVGATE_FIXTURE_DIR) + "/" + name; }

// One function under test. `call` runs it into storage made beforehand (it
// runs while allocations fail, so it makes none of its own); `judge` runs
// after and says kWhole for the whole answer, kFailed for the failure value
// with nothing written, or what else it got (and releases what it got).
struct Row {
    const char* name;
    std::function<void()> call;
    std::function<std::string()> judge;
};

// A buffer filled with '#', so that a write shows.
struct Buffer {
    std::vector<char> bytes = std::vector<char>(2048, '#');
    bool untouched() const
    {
        for (char c : bytes) {
            if (c != '#') return false;
        }
        return true;
    }
    void reset() { std::fill(bytes.begin(), bytes.end(), '#'); }
};

// A text function's result: 1 with the text, or 0 with nothing written.
std::string judgeText(int32_t result, Buffer& out, const std::string& text)
{
    std::string got;
    if (result == 1 && text == out.bytes.data()) {
        got = kWhole;
    } else if (result == 0 && out.untouched()) {
        got = kFailed;
    } else {
        got = "result " + std::to_string(result) + " with \"" +
              std::string(out.bytes.data(), strnlen(out.bytes.data(), out.bytes.size())) + "\"";
    }
    out.reset();
    return got;
}

// A frame of the grid fixture (released here), or null.
std::string judgeFrame(IUlv*& frame, bool headerOnly)
{
    if (!frame) return kFailed;
    int resolution[3] = {};
    frame->getResolution(resolution);
    std::string got = kWhole;
    if (resolution[0] != kNx || resolution[1] != kNy || resolution[2] != kNz) {
        got = "a frame of another resolution";
    } else if (!headerOnly) {
        const float* raw = frame->getChannel(kRawChannel);
        if (!raw || raw[5] != fixtureValue(kRawChannel, 5, 0, 0)) got = "a frame without its values";
    }
    deleteIUlv(frame);
    frame = nullptr;
    return got;
}

// Calls row until an armed failure no longer happens, failing the first,
// second, ... allocation in turn; stops at the first call that goes wrong.
// @return how often the failure value came.
int sweep(const Row& row)
{
    int failures = 0;
    for (int skip = 0;; ++skip) {
        bool fired = false;
        bool threw = false;
        {
            trxtest::ScopedFailingNewAfter failing(skip);
            try {
                row.call();
            } catch (...) {
                threw = true;
            }
            fired = failing.fired();
        }
        const std::string got = row.judge();
        if (threw) {
            ADD_FAILURE() << "allocation " << skip << " failed: an exception left the call";
            return failures;
        }
        if (!fired) {
            EXPECT_EQ(got, kWhole) << "no allocation failed";
            return failures;
        }
        if (got != kWhole && got != kFailed) {
            ADD_FAILURE() << "allocation " << skip << " failed: " << got;
            return failures;
        }
        if (got == kFailed) ++failures;
    }
}

class HostMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!trxtest::failingNewAvailable()) GTEST_SKIP() << "this run-time owns operator new";
    }
};

// Each function, with each of its allocations failing in turn: the failure
// value with nothing written, or the whole answer; and once memory is back,
// the whole answer again.
TEST_F(HostMemory, EachFunctionGivesItsFailureOrTheWholeAnswer)
{
    ASSERT_NE(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0) & 1, 0);
    const std::string grid = fixture(kGridFrame);
    const fs::path f3d = fs::path(ULVGATE_FIXTURE_DIR) / "memory_names.f3d";
    std::ofstream(f3d) << "density\nvel*\n";

    // Twenty pairs: the record list grows twice while they are stored.
    std::vector<int32_t> ids;
    std::vector<std::string> nameTexts;
    std::vector<const char*> names;
    std::string composed;
    for (int k = 0; k < 20; ++k) {
        ids.push_back(k + 1);
        nameTexts.push_back("grid" + std::to_string(k));
        composed += std::to_string(k + 1) + "," + nameTexts.back() + ";";
    }
    for (const std::string& n : nameTexts) names.push_back(n.c_str());
    const std::string defaults =
        "1,Temperature_trx;2,Smoke_trx;4,VelocityX_trx;5,VelocityY_trx;6,VelocityZ_trx;"
        "7,ColorR_trx;8,ColorG_trx;9,ColorB_trx;10,Fuel_trx;14,WaveletEnergy_trx;"
        "19,WaveletU_trx;20,WaveletV_trx;21,WaveletW_trx;15,AdvectionOriginX_trx;"
        "16,AdvectionOriginY_trx;17,AdvectionOriginZ_trx;";

    Buffer out;
    int32_t result = -2;
    int32_t id = -2;
    int32_t vector = -2;
    IUlv* frame = nullptr;
    KUtils::ThreadManager* manager = nullptr;
    KUtils::ThreadManager* lent = createDefaultThreadManager();
    ASSERT_NE(lent, nullptr);
    char* text = out.bytes.data();
    const int32_t size = static_cast<int32_t>(out.bytes.size());

    const Row rows[] = {
        {"newIUlv", [&] { frame = newIUlv(grid.c_str()); },
         [&] { return judgeFrame(frame, false); }},
        {"newIUlvMaxVox", [&] { frame = newIUlvMaxVox(grid.c_str(), -1, false); },
         [&] { return judgeFrame(frame, false); }},
        {"newIUlvWithChannelsMapping",
         [&] { frame = newIUlvWithChannelsMapping(grid.c_str(), "1,Temperature_trx;"); },
         [&] { return judgeFrame(frame, false); }},
        {"newIUlvWithChannelsMappingMaxVox, header only",
         [&] { frame = newIUlvWithChannelsMappingMaxVox(grid.c_str(), "1,T;", -1, true); },
         [&] { return judgeFrame(frame, true); }},
        {"ulvComposeChannelMappingsString",
         [&] {
             result = ulvComposeChannelMappingsString(text, size, ids.data(), names.data(), 20);
         },
         [&] { return judgeText(result, out, composed); }},
        // The first pair: a record dropped on the way would put the second
        // in its place.
        {"ulvDecomposeChannelMappingsString",
         [&] { result = ulvDecomposeChannelMappingsString(&id, text, size, composed.c_str(), 0); },
         [&] {
             const std::string got = id == -2 || id == 1 ? judgeText(result, out, "grid0")
                                                         : "id " + std::to_string(id);
             if (got == kFailed && id != -2) return std::string("an id with the failure");
             id = -2;
             return got;
         }},
        {"ulvGenerateDefaultChannelMappings",
         [&] { result = ulvGenerateDefaultChannelMappings(text, size, "memory_0001.ulv"); },
         [&] { return judgeText(result, out, defaults); }},
        // The last name: one dropped on the way would leave none there. The
        // plug-in keeps failures of its own listing to itself (its listing
        // returns nothing the SDK reads): a file it could not list has no
        // names, so -1 with nothing written counts as the failure too.
        {"ulvGet3rdPartyChannelName",
         [&] { result = ulvGet3rdPartyChannelName(text, size, &vector, f3d.c_str(), 1); },
         [&] {
             if (result == -1 && vector == -2 && out.untouched()) result = 0;
             const std::string got = vector == -2 || vector == 1 ? judgeText(result, out, "vel")
                                                                 : "vector flag " + std::to_string(vector);
             vector = -2;
             return got;
         }},
        {"createDefaultThreadManager", [&] { manager = createDefaultThreadManager(); },
         [&] {
             const std::string got = manager ? kWhole : kFailed;
             destroyDefaultThreadManager(manager);
             manager = nullptr;
             return got;
         }},
        {"initalizeUlvoLoader with a manager",
         [&] { result = initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, lent); },
         [&] {
             const int32_t got = result;
             result = -2;
             if (got == 3) {
                 finalizeUlvoLoader();
                 return std::string(kWhole);
             }
             return got == 0 ? std::string(kFailed) : "result " + std::to_string(got);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.call();
        ASSERT_EQ(row.judge(), kWhole) << "without failures";
        EXPECT_GT(sweep(row), 0) << "memory running out was never seen";
        row.call();
        EXPECT_EQ(row.judge(), kWhole) << "once memory is back";
    }
    destroyDefaultThreadManager(lent);
    fs::remove(f3d);
}

// Memory that runs out while the pairs are stored: the pairs stored before
// are not composed as if they were all; nothing is written.
TEST_F(HostMemory, ComposeWithPairsRefusedPartWayWritesNothing)
{
    int32_t ids[40];
    std::vector<std::string> nameTexts;
    std::vector<const char*> names;
    for (int k = 0; k < 40; ++k) {
        ids[k] = k;
        nameTexts.push_back("n" + std::to_string(k));
    }
    for (const std::string& n : nameTexts) names.push_back(n.c_str());

    // A ceiling that lets some of the pairs in and refuses the rest: stored
    // pairs hold far more than the empty text needs.
    for (const size_t ceiling : {size_t{256}, size_t{512}, size_t{1024}, size_t{1536}}) {
        SCOPED_TRACE(ceiling);
        char out[1024];
        std::memset(out, '#', sizeof out);
        int32_t result = -2;
        bool threw = false;
        int refused = 0;
        {
            trxtest::ScopedNewCeiling limit(ceiling);
            try {
                result = ulvComposeChannelMappingsString(out, sizeof out, ids, names.data(), 40);
            } catch (...) {
                threw = true;
            }
            refused = trxtest::refusedNewCount();
        }
        EXPECT_FALSE(threw);
        ASSERT_GT(refused, 0) << "the ceiling refused nothing";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out[0], '#') << "written: " << std::string(out, strnlen(out, sizeof out));
    }
}

// A channel decoded on a lent pool, with each allocation of the decode
// failing in turn: null, or the whole channel; never an exception (the
// decode makes its jobs for the pool anew each time). Each call reads a
// frame opened afresh, so that no call finds the channel already decoded.
TEST_F(HostMemory, DecodeOnALentPoolGivesNullOrTheWholeChannel)
{
    KUtils::ThreadManager* lent = createDefaultThreadManager();
    ASSERT_NE(lent, nullptr);
    ASSERT_NE(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, lent), 0);
    const std::string path = fixture(kSharedFrame);
    for (const int channel : kSharedChannels) {
        SCOPED_TRACE(channel);
        IUlv* frame = newIUlv(path.c_str());
        ASSERT_NE(frame, nullptr);
        const float* values = nullptr;
        const Row row{"getChannel on a lent pool", [&] { values = frame->getChannel(channel); },
                      [&] {
                          // The channels are coded to within 0.01.
                          const int n = kSharedSide - 1;
                          std::string got = kFailed;
                          if (values) {
                              const bool whole =
                                  std::fabs(values[0] - fixtureValue(channel, 0, 0, 0)) <= 0.01f &&
                                  std::fabs(values[kSharedVoxels - 1] - fixtureValue(channel, n, n, n)) <= 0.01f;
                              got = whole ? kWhole : "other values";
                          }
                          values = nullptr;
                          deleteIUlv(frame);
                          frame = newIUlv(path.c_str());
                          return frame ? got : std::string("no frame to read next");
                      }};
        EXPECT_GT(sweep(row), 0) << "memory running out was never seen";
        deleteIUlv(frame);
    }
    finalizeUlvoLoader();
    destroyDefaultThreadManager(lent);
}

} // namespace
