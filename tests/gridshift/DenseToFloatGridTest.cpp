// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/DenseToFloatGridTest.cpp
/// @brief The leaf-level grid build gives the grid and the file bytes of the
///        voxel-by-voxel accessor build.
#include <openvdb/openvdb.h>
#include <openvdb/io/File.h>

#include "gridshift/VdbGrids.h"
#include "tests/support/FailingNew.h"
#include "tests/gridshift/VdbTestFiles.h"
#include "tests/support/DenseTestFrame.h"
#include "tests/support/VdbReference.h"

#include "core/HeapString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

using trxtest::DenseTestFrame;
using Leaf = openvdb::FloatTree::LeafNodeType;

// OpenVDB writes a fresh random file id (36 characters of text) behind the
// 21 header bytes {magic 8, file version 4, library version 4 + 4, offsets 1}.
constexpr size_t kFileIdStart = 21;
constexpr size_t kFileIdEnd = kFileIdStart + 36;

bool looksLikeFileId(const std::vector<char>& bytes)
{
    if (bytes.size() < kFileIdEnd) return false;
    for (size_t i = kFileIdStart; i < kFileIdEnd; ++i) {
        const size_t at = i - kFileIdStart;
        const char c = bytes[i];
        const bool dash = (at == 8 || at == 13 || at == 18 || at == 23);
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Two files written from the same grids are equal but for the file id.
void expectSameFileButId(const std::vector<char>& a, const std::vector<char>& b)
{
    ASSERT_EQ(a.size(), b.size());
    ASSERT_TRUE(looksLikeFileId(a));
    ASSERT_TRUE(looksLikeFileId(b));
    size_t firstDiff = a.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if ((i < kFileIdStart || i >= kFileIdEnd) && a[i] != b[i]) {
            firstDiff = i;
            break;
        }
    }
    EXPECT_EQ(firstDiff, a.size()) << "files differ at byte " << firstDiff;
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Same node counts, topology, active masks and every leaf value bit for bit
// (inactive ones included).
void expectSameTree(const openvdb::FloatTree& built, const openvdb::FloatTree& reference)
{
    EXPECT_EQ(bitsOf(built.background()), bitsOf(reference.background()));
    EXPECT_EQ(built.nodeCount(), reference.nodeCount());
    EXPECT_TRUE(built.hasSameTopology(reference));
    EXPECT_EQ(built.activeVoxelCount(), reference.activeVoxelCount());
    EXPECT_EQ(built.memUsage(), reference.memUsage());
    auto a = built.cbeginLeaf();
    auto b = reference.cbeginLeaf();
    for (; a && b; ++a, ++b) {
        ASSERT_EQ(a->origin(), b->origin());
        EXPECT_TRUE(a->getValueMask() == b->getValueMask()) << a->origin();
        EXPECT_EQ(0, std::memcmp(a->buffer().data(), b->buffer().data(), sizeof(float) * Leaf::SIZE))
            << a->origin();
    }
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
}

enum class Values { RandomBits, Zeros, SignedZeros };

std::vector<float> makeValues(size_t count, Values kind, uint32_t seed)
{
    std::vector<float> v(count, 0.0f);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = rng();
        switch (kind) {
        case Values::RandomBits:  // NaNs with payloads, infinities, denormals, -0 included
            std::memcpy(&v[i], &r, sizeof r);
            break;
        case Values::Zeros:
            break;
        case Values::SignedZeros:
            v[i] = (r & 1) ? -0.0f : 0.0f;
            break;
        }
    }
    return v;
}

struct BuildCase {
    const char* name;
    int res[3];
    Values values;
    float scale;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class DenseToFloatGridMatches : public ::testing::TestWithParam<BuildCase> {
protected:
    static void SetUpTestSuite() { gridshift::initializeOpenVdb(); }
};

TEST_P(DenseToFloatGridMatches, AccessorBuild)
{
    const BuildCase& c = GetParam();
    const size_t count = (c.res[0] > 0 && c.res[1] > 0 && c.res[2] > 0)
                             ? static_cast<size_t>(c.res[0]) * c.res[1] * c.res[2]
                             : 0;
    std::vector<float> values = makeValues(count, c.values, 7u + static_cast<uint32_t>(count));
    // A negative resolution's product is positive; give it floats to read.
    values.resize(64, 1.0f);

    openvdb::GridBase::Ptr slot;
    gridshift::denseToFloatGrid(values.data(), slot, c.res, KUtils::HeapString("Smoke_trx"), c.scale);
    const auto built = openvdb::gridPtrCast<openvdb::FloatGrid>(slot);
    ASSERT_TRUE(built);
    const auto reference = trxtest::denseToFloatGridByAccessor(values.data(), c.res, "Smoke_trx", c.scale);

    EXPECT_EQ(built->getName(), "Smoke_trx");
    EXPECT_EQ(built->activeVoxelCount(), count);
    expectSameTree(built->tree(), reference->tree());
}

const BuildCase kBuildCases[] = {
    {"OneVoxel", {1, 1, 1}, Values::RandomBits, 1.0f},
    {"OneLeaf", {8, 8, 8}, Values::RandomBits, 1.0f},
    {"PartialLeavesOnEveryAxis", {9, 17, 13}, Values::RandomBits, 1.0f},
    {"AcrossAnInternalNode", {131, 5, 130}, Values::RandomBits, 1.0f},
    {"ThinAlongX", {3, 40, 20}, Values::RandomBits, 1.0f},
    {"AllZero", {20, 9, 11}, Values::Zeros, 1.0f},
    {"SignedZeros", {16, 16, 9}, Values::SignedZeros, 1.0f},
    {"Scaled", {12, 10, 9}, Values::RandomBits, 2.5f},
    {"ZeroDimension", {0, 5, 5}, Values::RandomBits, 1.0f},
    {"NegativeDimensions", {-2, -2, 1}, Values::RandomBits, 1.0f},
};

INSTANTIATE_TEST_SUITE_P(Boxes, DenseToFloatGridMatches, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

class VdbFileBytes : public trxtest::ScratchDirTest {
protected:
    static void SetUpTestSuite() { gridshift::initializeOpenVdb(); }
};

// The comparison below ignores exactly the bytes in which two writes of the
// same grids differ.
TEST_F(VdbFileBytes, TwoWritesDifferOnlyInTheFileId)
{
    const int res[3] = {9, 9, 9};
    const std::vector<float> values = makeValues(729, Values::RandomBits, 3);
    const openvdb::GridPtrVec grids{trxtest::denseToFloatGridByAccessor(values.data(), res, "Smoke_trx", 1.0f)};
    trxtest::writeGridsWithExportMetadata(path("a.vdb"), grids);
    trxtest::writeGridsWithExportMetadata(path("b.vdb"), grids);
    const std::vector<char> a = trxtest::readFileBytes(path("a.vdb"));
    const std::vector<char> b = trxtest::readFileBytes(path("b.vdb"));
    expectSameFileButId(a, b);
    EXPECT_FALSE(std::equal(a.begin() + kFileIdStart, a.begin() + kFileIdEnd, b.begin() + kFileIdStart));
}

// The whole export writes the bytes that the accessor-built grids, named and
// placed alike, give through io::File.
TEST_F(VdbFileBytes, ExportWritesTheAccessorBuildsBytes)
{
    DenseTestFrame frame(19, 10, 17);
    const int channels[] = {2, 1, 10, 4, 5, 6, 7, 8, 9};
    for (int c : channels) frame.setChannel(c, makeValues(frame.voxelCount(), Values::RandomBits, 100u + c));
    frame.setTransform({0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 0, 0, 4, 1.5f, -2, 0.25f});

    ASSERT_EQ(gridshift::writeVdbFile(path("export.vdb").c_str(), &frame), gridshift::kVdbExportOk);

    openvdb::GridPtrVec built;
    ASSERT_EQ(gridshift::buildVdbGrids(&frame, built), gridshift::kVdbExportOk);
    ASSERT_EQ(built.size(), 9u);
    openvdb::GridPtrVec reference;
    int res[3];
    frame.getResolution(res);
    for (size_t i = 0; i < built.size(); ++i) {
        auto grid = trxtest::denseToFloatGridByAccessor(frame.values(channels[i]).data(), res,
                                                        built[i]->getName().c_str(), 1.0f);
        grid->setTransform(built[i]->transform().copy());
        reference.push_back(grid);
    }
    trxtest::writeGridsWithExportMetadata(path("reference.vdb"), reference);
    expectSameFileButId(trxtest::readFileBytes(path("export.vdb")), trxtest::readFileBytes(path("reference.vdb")));
}

// Grids given back where no allocation can succeed (a ceiling at what is
// held now) are freed without asking for memory, a column of 512 leaves
// among them: OpenVDB's tree destructor alone gathers the nodes into a
// vector first, and that allocation, thrown out of a destructor, ends the
// program. Everything the grids held is freed.
TEST(ReleaseVdbGrids, FreesTheGridsWithoutAllocating)
{
    if (!trxtest::failingNewAvailable()) GTEST_SKIP() << "this run-time owns operator new";
    gridshift::initializeOpenVdb();
    const long long before = trxtest::newBytesHeld();
    {
        openvdb::GridPtrVec list(2);
        const int column[3] = {1, 1, 4096};
        std::vector<float> values(4096, 1.5f);
        gridshift::denseToFloatGrid(values.data(), list[0], column, KUtils::HeapString("column"), 1.0f);
        const int box[3] = {19, 9, 11};
        values.assign(19 * 9 * 11, 2.0f);
        gridshift::denseToFloatGrid(values.data(), list[1], box, KUtils::HeapString("box"), 1.0f);
        ASSERT_GT(trxtest::newBytesHeld() - before, 512 * 2048);
        {
            const trxtest::ScopedNewCeiling nothingMore(0);
            gridshift::releaseVdbGrids(list);
            EXPECT_EQ(trxtest::refusedNewCount(), 0);
        }
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(trxtest::newBytesHeld(), before);
}

} // namespace
