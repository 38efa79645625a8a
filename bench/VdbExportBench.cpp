// SPDX-License-Identifier: Apache-2.0
/// @file bench/VdbExportBench.cpp
/// @brief The VDB export of a frame with four channels of 256^3 already
///        decoded (smoke and the velocity trio): building the grids and
///        writing the file, against OpenVDB alone (copyFromDense or one
///        accessor call per voxel, then io::File) as the floor.
///
/// The file goes to $TMPDIR (else /tmp) and is removed at the end. Run it
/// pinned to one core (taskset -c 0) to compare single-core figures.
#include <openvdb/openvdb.h>
#include <openvdb/tools/Dense.h>

#include "gridshift/VdbGrids.h"
#include "tests/support/DenseTestFrame.h"
#include "tests/support/VdbReference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSize = 256;
constexpr int kChannels[] = {2, 4, 5, 6};
constexpr const char* kNames[] = {"Smoke_trx", "VelocityX_trx", "VelocityY_trx", "VelocityZ_trx"};

// One frame for every benchmark: smooth fields with no value equal to the
// background, so that copyFromDense keeps every voxel active as the export does.
trxtest::DenseTestFrame& frame()
{
    static std::unique_ptr<trxtest::DenseTestFrame> f = [] {
        auto made = std::make_unique<trxtest::DenseTestFrame>(kSize, kSize, kSize);
        for (int c : kChannels) {
            made->fillChannel(c, [c](int x, int y, int z) {
                return 1.5f + std::sin(0.05f * static_cast<float>(x * c + y) + 0.03f * static_cast<float>(z));
            });
        }
        return made;
    }();
    return *f;
}

const int kResolution[3] = {kSize, kSize, kSize};

std::string outputPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vdb_export_bench_" + std::to_string(::getpid()) + ".vdb";
}

openvdb::GridPtrVec accessorGrids()
{
    openvdb::GridPtrVec grids;
    for (int i = 0; i < 4; ++i) {
        grids.push_back(trxtest::denseToFloatGridByAccessor(frame().values(kChannels[i]).data(), kResolution,
                                                            kNames[i], 1.0f));
    }
    return grids;
}

openvdb::GridPtrVec copyFromDenseGrids()
{
    openvdb::GridPtrVec grids;
    const openvdb::CoordBBox box(openvdb::Coord(0), openvdb::Coord(kSize - 1));
    for (int i = 0; i < 4; ++i) {
        // LayoutXYZ: x fastest, as the frame stores its channels.
        const openvdb::tools::Dense<const float, openvdb::tools::LayoutXYZ> dense(
            box, frame().values(kChannels[i]).data());
        openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
        openvdb::tools::copyFromDense(dense, grid->tree(), 0.0f, /*serial=*/true);
        grid->setName(kNames[i]);
        grids.push_back(grid);
    }
    return grids;
}

void setItems(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * 4 * int64_t(kSize) * kSize * kSize);
}

void ExportBuild(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    frame();
    for (auto _ : state) {
        openvdb::GridPtrVec grids;
        if (gridshift::buildVdbGrids(&frame(), grids) != gridshift::kVdbExportOk) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(grids.data());
    }
    setItems(state);
}

void AccessorBuild(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    frame();
    for (auto _ : state) benchmark::DoNotOptimize(accessorGrids().data());
    setItems(state);
}

void CopyFromDenseBuild(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    frame();
    for (auto _ : state) benchmark::DoNotOptimize(copyFromDenseGrids().data());
    setItems(state);
}

void ExportWrite(benchmark::State& state)
{
    frame();
    const std::string path = outputPath();
    for (auto _ : state) {
        if (gridshift::writeVdbFile(path.c_str(), &frame()) != gridshift::kVdbExportOk)
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    setItems(state);
}

template <openvdb::GridPtrVec (*Build)()>
void OpenVdbWrite(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    frame();
    const std::string path = outputPath();
    for (auto _ : state) trxtest::writeGridsWithExportMetadata(path, Build());
    std::remove(path.c_str());
    setItems(state);
}

// The write alone, from grids built once.
void WriteOnly(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    openvdb::GridPtrVec grids;
    gridshift::buildVdbGrids(&frame(), grids);
    const std::string path = outputPath();
    for (auto _ : state) trxtest::writeGridsWithExportMetadata(path, grids);
    std::remove(path.c_str());
    setItems(state);
}

BENCHMARK(ExportBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(AccessorBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CopyFromDenseBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(WriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(ExportWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_TEMPLATE(OpenVdbWrite, copyFromDenseGrids)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_TEMPLATE(OpenVdbWrite, accessorGrids)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
