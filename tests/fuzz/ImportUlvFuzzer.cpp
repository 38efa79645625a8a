// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/ImportUlvFuzzer.cpp
/// @brief libFuzzer target of `TarvelFrameData::ImportUlv`, whole and
///        header-only, on any bytes as a cache file.
///
/// Property checked: for any bytes the reader returns 0, 3, 4 or 12, reads
/// and writes nothing outside its buffers (AddressSanitizer), runs without
/// undefined behaviour (UndefinedBehaviorSanitizer) and without leaks, keeps
/// its memory and time in proportion to the input (libFuzzer's memory and
/// time limits), and leaves the file closed and the open-file registry empty.
/// A failed read leaves no particle group and no grid blob in the frame.
///
/// After a successful whole read the target does what a host does: it asks
/// for every channel the frame reports through `getChannel`, reads the first
/// and last particle of every channel of every group (which decompresses
/// them), looks up a few IDs with `findParticleById` and runs the
/// bounding-box job over every group with positions. A grid channel takes
/// nx x ny x nz floats whatever the file spends on it (the format lets a few
/// bytes describe a large constant grid), so grids are expanded only for
/// frames whose voxels fit in the read budget of the input's size, as a host
/// checks a frame's resolution before it asks for channels.
///
/// The input is written to an anonymous memory file (memfd) and read through
/// its /proc/self/fd path, so nothing touches the disk.
#include "cache/ImportResult.h"
#include "cache/OpenFileRegistry.h"
#include "cache/ParticleBoundsJob.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvReader.h"
#include "threads/GlobalLock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, int status)
{
    std::fprintf(stderr, "ImportUlv property broken: %s (status %d)\n", what, status);
    std::abort();
}

int memoryFile()
{
    static const int fd = memfd_create("ulv-fuzz", 0);
    if (fd < 0) fail("memfd_create failed", -1);
    return fd;
}

bool fill(int fd, const uint8_t* data, size_t size)
{
    if (ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int registered()
{
    KUtils::globalLock().enter();
    const int n = TarvelFrame::openFileRegistry().entryCount();
    KUtils::globalLock().leave();
    return n;
}

// The 64-bit ID of a particle, when the group has IDs.
bool idOf(ITarvelPrtGroup& g, int particle, int64_t& id)
{
    float words[2];
    if (!g.getParticleChannel(particle, 10, words)) return false;
    std::memcpy(&id, words, sizeof id);
    return true;
}

void useGroup(TarvelFrameData::PGroup& g, bool gridFits)
{
    const int last = g.particleCount - 1;
    for (int c = 0; c < 32; ++c) {
        // Velocities of such a group are sampled from the frame's grid.
        if (c == 1 && !gridFits && g.flags == TarvelFrameData::PGroup::kGridVelocityFlags) continue;
        if (!g.hasChannel(c)) continue;
        float out[4];
        g.getParticleChannel(0, c, out);
        g.getParticleChannel(last, c, out);
    }
    int64_t first = 0, end = 0;
    const bool haveIds = idOf(g, 0, first) && idOf(g, last, end);
    const int64_t probes[] = {first, end, static_cast<int64_t>(static_cast<uint64_t>(first) + 1), 0, INT64_MIN,
                              INT64_MAX};
    for (int64_t id : probes) {
        const int found = g.findParticleById(id);
        int64_t got = 0;
        if (found >= 0 && (!idOf(g, found, got) || got != id)) fail("findParticleById found another ID", found);
    }
    if (haveIds && g.findParticleById(first) < 0) fail("findParticleById missed an ID", 0);
    if (g.hasChannel(0)) {
        float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
        MTComputeParticlesBbox job;
        job.scanGroup(&g, g.particleCount, lo, hi);
    }
}

// What a host does with a frame that was read.
void useFrame(TarvelFrameData& frame, size_t inputSize)
{
    const int64_t budget = TarvelFrame::UlvReader::readBudgetFor(static_cast<int64_t>(inputSize));
    int resolution[3];
    frame.getResolution(resolution);
    const int64_t voxels = int64_t{resolution[0]} * resolution[1] * resolution[2];  // checked by the reader
    const bool gridFits = voxels <= budget / 4;
    if (gridFits) {
        for (int c = 0; c < 32; ++c) {
            if (frame.hasChannel(c)) frame.getChannel(c);
        }
    }
    for (int i = 0; i < frame.particleGroups.count; ++i) useGroup(frame.particleGroups[i], gridFits);
    for (int i = 0; i < frame.getNumParticleGroups(); ++i) {
        if (!frame.getParticleGroup(i)) fail("a counted group is missing", i);
    }
}

void check(const std::string& path, bool headerOnly, size_t inputSize)
{
    TarvelFrameData frame;
    const int status = frame.ImportUlv(path.c_str(), true, headerOnly);
    if (status != ImportOk && status != ImportCannotOpen && status != ImportBrokenFile &&
        status != ImportNoFooter) {
        fail("unexpected status", status);
    }
    if (registered() != 0) fail("path left registered", status);
    if (status == ImportBrokenFile && (frame.particleGroups.count != 0 || frame.gridBlob)) {
        fail("a broken file left data in the frame", status);
    }
    if (status == ImportOk && headerOnly && frame.gridBlobInts != 1) fail("header-only blob", status);
    if (status == ImportOk && !headerOnly) useFrame(frame, inputSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    if (!fill(fd, data, size)) fail("cannot fill the memory file", -1);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    check(path, false, size);
    check(path, true, size);
    return 0;
}
