// SPDX-License-Identifier: Apache-2.0
/// @file bench/ConvertBench.cpp
/// @brief One 256^3 cache frame (smoke, temperature, fuel and the velocity
///        trio) converted end to end as gridshift converts each frame (open,
///        decode, build, write), against the floor of OpenVDB alone building
///        and writing the same grids from the already-decoded arrays; and
///        the peak memory of the gridshift program on that frame.
///
/// The frame is written once by the fixture writer to $TMPDIR (else /tmp)
/// and removed at exit. Its channels are smooth smoke-like fields, coded in
/// zones of 64K floats, as a simulator's cache writer stores them. Compare
/// ConvertEndToEnd with the faster floor (OpenVdbFloor/copyFromDense or
/// OpenVdbFloor/accessor) of the same run. ConvertEndToEnd also runs on a
/// small frame (32^3), and on both frames without syncing the new file and
/// its folder (synced:0): the difference is what making each frame durable
/// costs. GridshiftPeakMemory runs the gridshift program on the frame in a
/// process of its own and reports its peak resident size (maxRSS_MiB)
/// against the bytes of the decoded channels (decoded_MiB).
#include <openvdb/openvdb.h>
#include <openvdb/tools/Dense.h>

#include "cache/SdkEntries.h"
#include "gridshift/Converter.h"
#include "gridshift/VdbGrids.h"
#include "platform/FileReplacement.h"
#include "tests/support/SimulatedField.h"
#include "tests/support/UlvWriter.h"
#include "tests/support/VdbReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSize = 256;
// The small frame of the durability cost.
constexpr int kSmallSize = 32;
constexpr std::array<int, 6> kChannels = {2, 1, 10, 4, 5, 6};
constexpr std::array<const char*, 6> kNames = {"Smoke_trx",     "Temperature_trx", "Fuel_trx",
                                               "VelocityX_trx", "VelocityY_trx",   "VelocityZ_trx"};
constexpr int64_t kVoxels = int64_t(kSize) * kSize * kSize;
constexpr int kZoneFloats = 1 << 16;

std::string tempPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/convert_bench_" + std::to_string(::getpid()) + "_" + name;
}

// The cache frame of size^3 voxels on disk and its channels as the reader
// decodes them.
struct BenchFrame {
    int size;
    std::string source;
    std::string destination;
    std::array<std::vector<float>, kChannels.size()> decoded;

    explicit BenchFrame(int n)
        : size(n), source(tempPath("frame" + std::to_string(n) + ".ulv")),
          destination(tempPath("frame" + std::to_string(n) + ".vdb"))
    {
        trxtest::UlvFrame frame;
        frame.writeGrid = true;
        frame.nx = frame.ny = frame.nz = size;
        frame.transform = trxtest::Matrix12{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        // Smoke-like fields as a simulator writes them (soft blobs over gentle
        // gradients, little noise), none reaching the background 0 (so
        // copyFromDense keeps every voxel active, as the export does), coded
        // as a cache writer codes them for parallel decoding: 16 bits, two
        // difference passes, zones of 64K floats (256 per channel).
        uint32_t seed = 7;
        for (int c : kChannels) {
            trxtest::UlvGridChannel grid;
            grid.channel = c;
            grid.values = trxtest::simulatedField(size, size, size, trxtest::smokeFrameChannel(c), seed++);
            grid.params.bits = 16;
            grid.params.passes = 2;
            grid.zoneSize = kZoneFloats;
            frame.grids.push_back(std::move(grid));
        }
        if (!trxtest::writeUlvFile(source, frame)) std::fprintf(stderr, "cannot write %s\n", source.c_str());

        IUlv* opened = newIUlv(source.c_str());
        if (opened == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", source.c_str());
            return;
        }
        const int64_t voxels = int64_t(size) * size * size;
        for (size_t i = 0; i < kChannels.size(); ++i) {
            const float* values = opened->getChannel(kChannels[i]);
            if (values != nullptr) decoded[i].assign(values, values + voxels);
        }
        deleteIUlv(opened);
    }
    ~BenchFrame()
    {
        std::remove(source.c_str());
        std::remove(destination.c_str());
    }
};

BenchFrame& benchFrame(int size = kSize)
{
    static std::map<int, std::unique_ptr<BenchFrame>> frames;
    std::unique_ptr<BenchFrame>& frame = frames[size];
    if (!frame) frame = std::make_unique<BenchFrame>(size);
    return *frame;
}

void setItems(benchmark::State& state, int size = kSize)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kChannels.size()) * size * size * size);
}

// A sync that leaves the data where the system has it.
int noSync(int) { return 0; }

// The system's sync, timed: the seconds spent in it so far.
double gSyncSeconds = 0;
int timedSync(int fd)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = ::fsync(fd);
    gSyncSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// What gridshift does for one frame, through its own loop: a frame of
// range(0)^3 voxels, its new file and folder synced when range(1) is 1, the
// time in the syncs counted per frame (sync_ms).
void ConvertEndToEnd(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const bool synced = state.range(1) != 0;
    BenchFrame& f = benchFrame(size);
    std::vector<std::string> args = {"gridshift", "-silent", "-srcfile", f.source, "-dstfile", f.destination};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    gSyncSeconds = 0;
    platform::setReplacementCalls(nullptr, synced ? timedSync : noSync);
    for (auto _ : state) {
        if (gridshift::runConverter(static_cast<int>(argv.size()), argv.data(), stdout) != gridshift::kExitOk)
            state.SkipWithError("conversion failed");
    }
    platform::setReplacementCalls(nullptr, nullptr);
    setItems(state, size);
    state.counters["sync_ms"] = benchmark::Counter(gSyncSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}

openvdb::GridPtrVec copyFromDenseGrids(const BenchFrame& f)
{
    openvdb::GridPtrVec grids;
    const openvdb::CoordBBox box(openvdb::Coord(0), openvdb::Coord(kSize - 1));
    for (size_t i = 0; i < kChannels.size(); ++i) {
        // LayoutXYZ: x fastest, as the frame stores its channels.
        const openvdb::tools::Dense<const float, openvdb::tools::LayoutXYZ> dense(box, f.decoded[i].data());
        openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
        openvdb::tools::copyFromDense(dense, grid->tree(), 0.0f, /*serial=*/true);
        grid->setName(kNames[i]);
        grids.push_back(grid);
    }
    return grids;
}

openvdb::GridPtrVec accessorGrids(const BenchFrame& f)
{
    const int resolution[3] = {kSize, kSize, kSize};
    openvdb::GridPtrVec grids;
    for (size_t i = 0; i < kChannels.size(); ++i)
        grids.push_back(trxtest::denseToFloatGridByAccessor(f.decoded[i].data(), resolution, kNames[i], 1.0f));
    return grids;
}

// OpenVDB alone: grids from the decoded arrays, then the plain file write.
template <openvdb::GridPtrVec (*Build)(const BenchFrame&)>
void OpenVdbFloor(benchmark::State& state)
{
    gridshift::initializeOpenVdb();
    BenchFrame& f = benchFrame();
    for (auto _ : state) trxtest::writeGridsWithExportMetadata(f.destination, Build(f));
    setItems(state);
}

// The pieces of the end-to-end time: open and decode, then build, then write.
void PieceDecode(benchmark::State& state)
{
    BenchFrame& f = benchFrame();
    for (auto _ : state) {
        IUlv* frame = newIUlv(f.source.c_str());
        for (int c : kChannels) benchmark::DoNotOptimize(frame->getChannel(c));
        deleteIUlv(frame);
    }
    setItems(state);
}

void PieceBuild(benchmark::State& state)
{
    BenchFrame& f = benchFrame();
    IUlv* frame = newIUlv(f.source.c_str());
    for (int c : kChannels) frame->getChannel(c);
    for (auto _ : state) {
        openvdb::GridPtrVec grids;
        gridshift::buildVdbGrids(frame, grids);
        benchmark::DoNotOptimize(grids.data());
    }
    deleteIUlv(frame);
    setItems(state);
}

void PieceWrite(benchmark::State& state)
{
    BenchFrame& f = benchFrame();
    IUlv* frame = newIUlv(f.source.c_str());
    openvdb::GridPtrVec grids;
    gridshift::buildVdbGrids(frame, grids);
    deleteIUlv(frame);
    for (auto _ : state) trxtest::writeGridsWithExportMetadata(f.destination, grids);
    setItems(state);
}

// The peak resident size (VmHWM) of a running process in KiB; -1 once its
// memory is gone. The mark only rises, so its last reading before the
// process ends is the process's peak.
long residentHighWaterKiB(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

// The gridshift program on the frame, in a process of its own: its peak
// resident size against the decoded channels' bytes. (The rusage of the
// child is no use here: a child started from this large process inherits
// this process's high-water mark until it runs the program.)
void GridshiftPeakMemory(benchmark::State& state)
{
    BenchFrame& f = benchFrame();
    std::vector<std::string> args = {TRX_GRIDSHIFT_PROGRAM, "-silent", "-srcfile", f.source, "-dstfile",
                                      f.destination};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    long peakKiB = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start gridshift");
            return;
        }
        // Poll until the child has exited (it stays a zombie, unreaped).
        siginfo_t info{};
        for (;;) {
            const long kib = residentHighWaterKiB(pid);
            if (kib > 0) peakKiB = std::max(peakKiB, kib);
            info.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
                break;
            ::usleep(2000);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("gridshift failed");
            return;
        }
    }
    const double decodedMiB = double(kChannels.size()) * double(kVoxels) * sizeof(float) / (1024.0 * 1024.0);
    state.counters["maxRSS_MiB"] = double(peakKiB) / 1024.0;
    state.counters["decoded_MiB"] = decodedMiB;
    state.counters["rss_per_decoded"] = double(peakKiB) / 1024.0 / decodedMiB;
}

BENCHMARK(ConvertEndToEnd)->ArgNames({"size", "synced"})->ArgsProduct({{kSize, kSmallSize}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK_TEMPLATE(OpenVdbFloor, copyFromDenseGrids)->Name("OpenVdbFloor/copyFromDense")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK_TEMPLATE(OpenVdbFloor, accessorGrids)->Name("OpenVdbFloor/accessor")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(PieceDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(PieceBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(PieceWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(GridshiftPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
