// SPDX-License-Identifier: Apache-2.0
/// @file tests/cache/ImportUlvBudgetTest.cpp
/// @brief The read budget: what a read makes beyond the file's bytes (group
///        records, decoded particle data) stays in proportion to the file.
#include "cache/ImportResult.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvFiles.h"
#include "tests/support/UlvWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace trxtest;

namespace {

using TarvelFrame::UlvReader;

class ImportUlvBudgetTest : public ::testing::Test {
protected:
    int import(const Bytes& bytes, bool headerOnly = false)
    {
        TarvelFrameData frame;
        return importBytes(bytes, folder_.file("budget.ulv"), frame, headerOnly);
    }
    TempFolder folder_;
};

int64_t budgetOf(const Bytes& file)
{
    return UlvReader::readBudgetFor(static_cast<int64_t>(file.size()));
}

// A section group of `count` particles whose IDs (all 0) decode from a few
// bytes: count x 8 bytes of decoded data.
UlvParticleGroup cheapIds(int32_t count)
{
    UlvParticleGroup g;
    g.name = "ids";
    g.count = count;
    g.idBytes = oneEntrySymbolBlock(0);
    return g;
}

// A file whose chunk list holds `lead` (a directory or an unknown chunk of
// the same size) and whose one section decodes IDs that leave `spare` bytes
// of the budget.
Bytes idsLeaving(int64_t spare, const std::function<void(UlvFrame&)>& lead)
{
    UlvFrame f;
    lead(f);
    f.particleSections.push_back(UlvParticleSection{false, {cheapIds(0)}, std::nullopt, std::nullopt});
    const int64_t budget = budgetOf(buildUlv(f));  // the count does not change the size
    f.particleSections[0].groups[0].count = static_cast<int32_t>((budget - spare) / 8);
    return buildUlv(f);
}

// Group records cost kilobytes each, whatever the file spends on them: they
// come out of the budget that decoded data also takes.
TEST_F(ImportUlvBudgetTest, GroupRecordsCountAgainstTheBudget)
{
    constexpr int kEntries = 200;
    constexpr int64_t kRecords = kEntries * static_cast<int64_t>(sizeof(TarvelFrameData::PGroup));
    UlvParticleDirectory directory;
    for (int i = 0; i < kEntries; ++i) directory.entries.push_back({"", 1, 0, 0, std::nullopt});
    const Bytes withDirectory = idsLeaving(kRecords / 2, [&](UlvFrame& f) { f.directory = directory; });
    // The same bytes in a chunk the reader skips make no records.
    // Count, entries {name length, count, mask, flags}, bounds, 4 bytes.
    constexpr size_t directoryBytes = 4 + kEntries * 16 + 24 + 4;
    const Bytes withSkipped = idsLeaving(kRecords / 2, [&](UlvFrame& f) {
        f.extraChunks.push_back({7777, Bytes(directoryBytes, 0), std::nullopt});
    });
    ASSERT_EQ(withDirectory.size(), withSkipped.size());
    EXPECT_EQ(import(withSkipped), ImportOk);
    EXPECT_EQ(import(withDirectory), ImportBrokenFile);
}

// A reader spends exactly its file's budget: all of it, and not one byte more.
// Sizes near 2^53 would overflow 1024 x size + 1 MiB; their budget saturates.
TEST(ImportUlvBudget, BudgetSaturatesForAnyFileSize)
{
    constexpr int64_t kAllowance = UlvReader::kDecodeAllowance;
    constexpr int64_t kLargestExact = (INT64_MAX - kAllowance) / UlvReader::kDecodeRatio;
    struct Case {
        int64_t fileSize;
        int64_t budget;
    };
    const Case cases[] = {
        {0, kAllowance},
        {1, 1024 + kAllowance},
        {int64_t{1} << 40, (int64_t{1} << 50) + kAllowance},
        {kLargestExact, INT64_MAX - 1023},
        {kLargestExact + 1, INT64_MAX},
        {(int64_t{1} << 53) - 1, INT64_MAX},
        {int64_t{1} << 53, INT64_MAX},
        {INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(UlvReader::readBudgetFor(c.fileSize), c.budget);
        TarvelFrameData frame;
        UlvReader reader(nullptr, c.fileSize, frame, false);
        EXPECT_NO_THROW(reader.spendDecodeBudget(c.budget));
        EXPECT_THROW(reader.spendDecodeBudget(1), TarvelFrame::IOErrException);
    }
}

} // namespace
