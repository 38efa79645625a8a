// SPDX-License-Identifier: Apache-2.0
/// @file bench/F3DOpenBench.cpp
/// @brief The Field3D import of a whole file into a frame, as a host's open
///        runs it: the real sample files, and a file of many small
///        partitions over one large empty layer against that layer alone.
///
/// The partitioned file holds an empty sparse 256^3 "density" layer and 20
/// one-voxel "density" partitions inside it; the one-layer file is the same
/// without the partitions. Both are written once before the runs. Each pass
/// imports the file into a fresh frame (channel 2 from "density") and frees
/// it. Wall-clock time is measured.
#include "cache/TarvelFrameData.h"
#include "mistport/FrameImport.h"
#include "tests/support/F3DImportFixture.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kFieldSize = 256;

std::string sample(const char* name) { return std::string(F3D_SAMPLE_DIR) + "/" + name; }

// The partitioned file of @p partitions partitions (0: the layer alone).
const std::string& partitionedFile(int partitions)
{
    static const std::string alone = [] {
        const std::string path = trxtest::processTempFolder().file("one_layer.f3d");
        return trxtest::writeF3DPartitionedFile(path, kFieldSize, 0) ? path : std::string();
    }();
    static const std::string split = [] {
        const std::string path = trxtest::processTempFolder().file("twenty_partitions.f3d");
        return trxtest::writeF3DPartitionedFile(path, kFieldSize, 20) ? path : std::string();
    }();
    return partitions == 0 ? alone : split;
}

void importLoop(benchmark::State& state, const std::string& path)
{
    if (path.empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    const trxtest::F3DMappings mappings{{2, "density"}};
    for (auto _ : state) {
        TarvelFrameData frame;
        frame.reset(false);
        if (mistport::importFrameF3D(path.c_str(), &frame, 0, mappings.data(), mappings.count()) != 0) {
            state.SkipWithError("the file did not import");
            break;
        }
        benchmark::DoNotOptimize(frame.channels[2].holder);
    }
}

void OneLayer256(benchmark::State& state) { importLoop(state, partitionedFile(0)); }
void TwentyPartitions256(benchmark::State& state) { importLoop(state, partitionedFile(20)); }
void DenseFloat64(benchmark::State& state) { importLoop(state, sample("dense_float.f3d")); }
void DenseHalf64(benchmark::State& state) { importLoop(state, sample("dense_half.f3d")); }
void SparseFloat64(benchmark::State& state) { importLoop(state, sample("sparse_float.f3d")); }
void SparseHalf64(benchmark::State& state) { importLoop(state, sample("sparse_half.f3d")); }

BENCHMARK(OneLayer256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TwentyPartitions256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DenseFloat64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DenseHalf64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SparseFloat64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SparseHalf64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
