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
    return static_cast<int64_t>(file.size()) * UlvReader::kDecodeRatio + UlvReader::kDecodeAllowance;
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

} // namespace
