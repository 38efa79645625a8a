// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/NumaTopologyTest.cpp
/// @brief The node table, the placement of pool threads and the spread of
///        parallel-job threads, on supplied layouts.
#include "threads/NumaTopology.h"

#include "platform/NumaNodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A node directory of the kernel's shape in a temporary folder.
class FakeNodeDirectory {
public:
    // Builds a unique temporary folder holding node<N>/cpulist files with the given lists, the
    // shape the directory reader is pointed at through root().
    explicit FakeNodeDirectory(const std::map<int, std::string>& cpuLists)
    {
        char pattern[] = "/tmp/trx-numa-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern and returns that same buffer, which root_ copies
        // before the array leaves scope.
        root_ = ::mkdtemp(pattern);
        for (const auto& node : cpuLists) {
            const fs::path dir = fs::path(root_) / ("node" + std::to_string(node.first));
            fs::create_directories(dir);
            // Each list is written with a trailing newline, as the kernel writes cpulist files, so
            // the reader is tested on that form.
            std::ofstream(dir / "cpulist") << node.second << "\n";
        }
        // The tests' node counts then show the reader counting only entries named node<N>.
        fs::create_directories(fs::path(root_) / "power");  // not a node
    }
    // remove_all deletes the whole tree, so each test starts from a fresh folder.
    ~FakeNodeDirectory() { fs::remove_all(root_); }
    const char* root() const { return root_.c_str(); }

private:
    std::string root_;
};

// Records where each thread was placed instead of moving real threads.
struct Placements {
    // For each fake thread id, every (processor group, mask) pair handed to the affinity call, in
    // call order; lastMask reads the newest pair.
    std::map<int, std::vector<std::pair<uint16_t, uint64_t>>> byThread;

    void install(KUtils::NumaTopology& topology)
    {
        // Replaces the affinity call that resolveEntryPoints filled in, so it must run after
        // resolving and before any placement; returning true reports every placement as done.
        topology.entryPoints.setThreadGroupAffinity =
            [this](const platform::ThreadHandle& thread, uint16_t group, uint64_t mask) {
                byThread[thread.tid].push_back({group, mask});
                return true;
            };
    }
    // at() throws for a thread that was never placed, which gtest reports as a failure.
    uint64_t lastMask(int tid) const { return byThread.at(tid).back().second; }
};

std::vector<platform::ThreadHandle> fakeHandles(int n)
{
    std::vector<platform::ThreadHandle> handles(static_cast<size_t>(n));
    // Only tid is set, from 1000 upward, so Placements can tell the handles apart; no real thread
    // stands behind any of them.
    for (int i = 0; i < n; ++i) handles[static_cast<size_t>(i)].tid = 1000 + i;
    return handles;
}

// The masks of processors 0-3 and 4-7, which the two-node layout must produce.
constexpr uint64_t kNode0 = 0x0F;
constexpr uint64_t kNode1 = 0xF0;

// On two nodes of four processors, thread i lands on the node that holds
// processor i modulo 8: 0-3 on node 0, 4-7 on node 1, 8 and on node 0 again.
void expectRoundTheNodes(const Placements& placements,
                         const std::vector<platform::ThreadHandle>& handles)
{
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(i);
        // For i = 9, 9 % 8 = 1 is below 4, so the tenth thread expects node 0's mask.
        const uint64_t expected = (i % 8) >= 4 ? kNode1 : kNode0;
        EXPECT_EQ(placements.lastMask(handles[i].tid), expected);
    }
}

// Builds `topology` from a node directory, with placements recorded.
void buildFrom(const FakeNodeDirectory& dir, KUtils::NumaTopology& topology, Placements& placements)
{
    // The second argument is the affinity switch: 1 resolves the calls, while 0 resolves none.
    topology.resolveEntryPoints(KUtils::NumaEntryPoints::fromSystem(dir.root()), 1);
    // The recording call goes in after resolveEntryPoints, which sets entryPoints, and before
    // build.
    placements.install(topology);
    topology.build();
}

// Two nodes of four processors, built through the directory reader.
class TwoNodeTopology : public ::testing::Test {
protected:
    void SetUp() override { buildFrom(dir, topology, placements); }

    FakeNodeDirectory dir{{{0, "0-3"}, {1, "4-7"}}};
    KUtils::NumaTopology topology;
    Placements placements;
};

TEST_F(TwoNodeTopology, BuildsTableFromNodeDirectory)
{
    ASSERT_EQ(topology.nodeCount, 2);
    EXPECT_EQ(topology.nodesWithProcessors, 2);
    EXPECT_EQ(topology.totalProcessors, 8);
    EXPECT_EQ(topology.nodes[0].mask, kNode0);
    // cumulative is the running processor total through each node: 4 after node 0, then 4 + 4 = 8
    // after node 1.
    EXPECT_EQ(topology.nodes[0].cumulative, 4);
    EXPECT_EQ(topology.nodes[1].mask, kNode1);
    EXPECT_EQ(topology.nodes[1].cumulative, 8);
    EXPECT_EQ(topology.nodes.blockSize, 100);
}

TEST_F(TwoNodeTopology, PlacesTenPoolThreadsRoundTheNodes)
{
    const auto handles = fakeHandles(10);
    // Successive placeNext calls take successive processors, so ten calls wrap past the eighth
    // processor back onto node 0.
    KUtils::PoolThreadPlacement placement(topology);
    for (const auto& handle : handles) placement.placeNext(handle);
    expectRoundTheNodes(placements, handles);
}

TEST_F(TwoNodeTopology, SpreadsJobThreadsOverEnabledNodesOnly)
{
    const auto handles = fakeHandles(10);
    TRXUtils::TrxArray<char, int> enabled;
    const char off = 0, on = 1;
    // One flag per node, in node order: node 0 off, node 1 on.
    enabled.Append(off);
    enabled.Append(on);
    KUtils::applyThreadAffinity(10, handles.data(), &topology, &enabled);
    // Every one of the ten threads is placed, and each on node 1's mask.
    ASSERT_EQ(placements.byThread.size(), 10u);
    for (const auto& handle : handles) EXPECT_EQ(placements.lastMask(handle.tid), kNode1);
}

TEST_F(TwoNodeTopology, SpreadTreatsNoEnabledFlagAsAllEnabled)
{
    const auto handles = fakeHandles(10);
    TRXUtils::TrxArray<char, int> enabled;
    const char off = 0;
    // With every flag off, the spread treats all nodes as enabled and matches the pool placement
    // round both nodes.
    enabled.Append(off);
    enabled.Append(off);
    KUtils::applyThreadAffinity(10, handles.data(), &topology, &enabled);
    expectRoundTheNodes(placements, handles);
}

TEST_F(TwoNodeTopology, SpreadDoesNothingWithoutFlagsOrTopology)
{
    const auto handles = fakeHandles(4);
    // The first call has no flag array and the second no topology; each must return without
    // placing any thread.
    KUtils::applyThreadAffinity(4, handles.data(), &topology, nullptr);
    TRXUtils::TrxArray<char, int> enabled;
    KUtils::applyThreadAffinity(4, handles.data(), nullptr, &enabled);
    EXPECT_TRUE(placements.byThread.empty());
}

TEST(NumaTopology, SpreadEndsWhenOnlyEmptyNodesAreEnabled)
{
    // Node 1 has memory only; enabling just that node must not leave the
    // search looping for processors that do not exist.
    FakeNodeDirectory dir({{0, "0-1"}, {1, ""}, {2, "2-3"}});
    KUtils::NumaTopology topology;
    Placements placements;
    buildFrom(dir, topology, placements);
    // Node 1's empty cpulist gives a node without processors: three nodes, only two of them with
    // processors.
    ASSERT_EQ(topology.nodeCount, 3);
    ASSERT_EQ(topology.nodesWithProcessors, 2);

    TRXUtils::TrxArray<char, int> enabled;
    const char flags[] = {0, 1, 0};
    for (char f : flags) enabled.Append(f);
    const auto handles = fakeHandles(4);
    // Only the empty node is enabled, and the spread still ends, using the nodes with processors:
    // thread 1000 on processors 0-1 (0x3) and thread 1002 on processors 2-3 (0xC).
    KUtils::applyThreadAffinity(4, handles.data(), &topology, &enabled);
    EXPECT_EQ(placements.lastMask(1000), 0x3u);
    EXPECT_EQ(placements.lastMask(1002), 0xCu);
}

TEST(NumaTopology, OneNodePlacesNothing)
{
    FakeNodeDirectory dir({{0, "0-7"}});
    KUtils::NumaTopology topology;
    Placements placements;
    // A single node leaves placement nothing to choose between, so no affinity call is made for
    // any thread.
    buildFrom(dir, topology, placements);
    EXPECT_EQ(topology.nodesWithProcessors, 1);
    KUtils::PoolThreadPlacement placement(topology);
    for (const auto& handle : fakeHandles(3)) placement.placeNext(handle);
    EXPECT_TRUE(placements.byThread.empty());
}

TEST(NumaTopology, MissingLayoutLeavesTableEmpty)
{
    KUtils::NumaTopology topology;
    // A missing folder resolves no node-record reader, and nodeCount stays -1 until build turns
    // the failed lookup into an empty table.
    topology.resolveEntryPoints(KUtils::NumaEntryPoints::fromSystem("/nonexistent/trx/node"), 1);
    EXPECT_FALSE(topology.entryPoints.nodeRecords);
    EXPECT_EQ(topology.nodeCount, -1);
    topology.build();
    EXPECT_EQ(topology.nodeCount, 0);
    EXPECT_EQ(topology.nodesWithProcessors, 0);
}

TEST(NumaTopology, AffinitySwitchedOffResolvesNothing)
{
    FakeNodeDirectory dir({{0, "0-3"}, {1, "4-7"}});
    KUtils::NumaTopology topology;
    // With the switch at 0, neither the node reader nor the affinity call is resolved, although
    // the folder exists.
    topology.resolveEntryPoints(KUtils::NumaEntryPoints::fromSystem(dir.root()), 0);
    EXPECT_FALSE(topology.entryPoints.nodeRecords);
    EXPECT_FALSE(topology.entryPoints.setThreadGroupAffinity);
    topology.build();
    EXPECT_EQ(topology.nodeCount, 0);
}

TEST(NumaTopology, SplitsNodesAtProcessorGroups)
{
    // Processor groups hold 64 processors each, so node 1 (62-65) splits into 62-63 in group 0 and
    // 64-65 in group 1, giving three table entries.
    FakeNodeDirectory dir({{0, "0-61"}, {1, "62-65"}});
    KUtils::NumaTopology topology;
    topology.resolveEntryPoints(KUtils::NumaEntryPoints::fromSystem(dir.root()), 1);
    topology.build();
    ASSERT_EQ(topology.nodeCount, 3);
    EXPECT_EQ(topology.nodes[1].group, 0);
    EXPECT_EQ(topology.nodes[1].mask, uint64_t{0x3} << 62);
    EXPECT_EQ(topology.nodes[2].group, 1);
    // Processors 64 and 65 become bits 0 and 1 of group 1.
    EXPECT_EQ(topology.nodes[2].mask, 0x3u);
    EXPECT_EQ(topology.totalProcessors, 66);
    EXPECT_EQ(topology.nodes[2].cumulative, 66);
}

// Without node records, the table comes from the per-node masks limited to
// the process's processors.
TEST(NumaTopology, BuildsFromNodeMasksWithinProcessMask)
{
    KUtils::NumaTopology topology;
    KUtils::NumaEntryPoints calls;
    // Nodes 0 and 1 (highest number 1) come from these callbacks instead of a folder.
    calls.highestNodeNumber = [](uint32_t& highest) {
        highest = 1;
        return true;
    };
    calls.nodeProcessorMask = [](uint32_t node, uint64_t& mask) {
        mask = node == 0 ? kNode0 : kNode1;
        return true;
    };
    topology.resolveEntryPoints(calls, 1);
    // Set on the topology after resolving; build limits each node's mask to it.
    topology.processAffinityMask = [](uint64_t& mask) {
        mask = 0x3C;  // processors 2-5
        return true;
    };
    topology.build();
    ASSERT_EQ(topology.nodeCount, 2);
    // 0x0F & 0x3C = 0x0C (processors 2-3) and 0xF0 & 0x3C = 0x30 (processors 4-5), two each, so
    // the cumulative and total counts are 4.
    EXPECT_EQ(topology.nodes[0].mask, 0x0Cu);
    EXPECT_EQ(topology.nodes[1].mask, 0x30u);
    EXPECT_EQ(topology.nodes[1].cumulative, 4);
    EXPECT_EQ(topology.totalProcessors, 4);
    EXPECT_EQ(topology.nodesWithProcessors, 2);

    // Without the group call, threads are placed by mask.
    std::vector<uint64_t> masks;
    // The callbacks resolve no group call, so placement uses this mask-only call.
    topology.setThreadAffinityMask = [&](const platform::ThreadHandle&, uint64_t mask) {
        masks.push_back(mask);
        return true;
    };
    KUtils::PoolThreadPlacement placement(topology);
    for (const auto& handle : fakeHandles(5)) placement.placeNext(handle);
    // Two processors per node give five threads node 0, node 0, node 1, node 1, then node 0 again.
    EXPECT_EQ(masks, (std::vector<uint64_t>{0x0C, 0x0C, 0x30, 0x30, 0x0C}));
}

TEST(NumaTopology, UnreadableNodeMaskEmptiesTable)
{
    KUtils::NumaTopology topology;
    KUtils::NumaEntryPoints calls;
    calls.highestNodeNumber = [](uint32_t& highest) {
        highest = 2;
        return true;
    };
    // Nodes 0 and 1 read, node 2 fails, and that one failure empties the whole table, the two good
    // nodes included.
    calls.nodeProcessorMask = [](uint32_t node, uint64_t& mask) {
        mask = 0xF;
        return node != 2;
    };
    topology.resolveEntryPoints(calls, 1);
    topology.processAffinityMask = [](uint64_t& mask) {
        // The process mask allows every processor, so the failed read alone decides the outcome.
        mask = ~uint64_t{0};
        return true;
    };
    topology.build();
    EXPECT_EQ(topology.nodeCount, 0);
    EXPECT_EQ(topology.totalProcessors, 0);
    EXPECT_EQ(topology.nodesWithProcessors, 0);
}

TEST(ProcessorList, ParsesKernelLists)
{
    // Accepted are ranges, comma lists, a trailing newline and empty or blank text (no
    // processors); rejected are a falling range, non-numbers, an empty item, an open range and a
    // number too large for int.
    const struct {
        const char* text;
        bool ok;
        std::vector<int> cpus;
    } cases[] = {
        {"0-3", true, {0, 1, 2, 3}},
        {"0,2,4-5\n", true, {0, 2, 4, 5}},
        {"", true, {}},
        {"  ", true, {}},
        {"7", true, {7}},
        {"3-1", false, {}},
        {"a-b", false, {}},
        {"1,,2", false, {}},
        {"1-", false, {}},
        {"99999999999", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> cpus;
        EXPECT_EQ(platform::parseProcessorList(c.text, cpus), c.ok);
        // Output is compared only for accepted lists, since nothing is checked for what a rejected
        // list leaves in cpus.
        if (c.ok) {
            EXPECT_EQ(cpus, c.cpus);
        }
    }
}

} // namespace
