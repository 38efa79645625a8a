// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/MakeSeeds.cpp
/// @brief Writes the seed corpus of the decoder fuzz target: encoder output of
///        every shape (constant, raw, coded in the tree and the fixed-width
///        form, single and multi-zone, one and three dimensions).
///
/// Usage: trx_fuzz_seeds DIR. Each file is a fuzz input (tests/fuzz/FuzzInput.h)
/// whose output capacity is the stream's float count.
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/StreamWriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using trxtest::Bytes;
using trxtest::ZoneParams;

// Counts only the files that were fully written and closed, for the summary line.
int g_written = 0;

// The output capacity is checked against kMaxOutCount because the fuzz target takes the prefix
// count modulo kMaxOutCount + 1. A larger count would wrap to a different capacity.
bool writeSeed(const std::string& dir, const char* name, int dims, const Bytes& stream, size_t count)
{
    if (stream.empty() || count > static_cast<size_t>(trxfuzz::kMaxOutCount)) {
        std::fprintf(stderr, "seed %s: no stream or too many floats\n", name);
        return false;
    }
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    // The layout matches splitInput: bit 0 of byte 0 selects three dimensions, and bytes 1 and 2
    // hold the count, low byte first. For example, 800 is 0x320, so the bytes are 0x20 and 0x03.
    const uint8_t prefix[trxfuzz::kPrefixBytes] = {static_cast<uint8_t>(dims == 3 ? 1 : 0),
                                                   static_cast<uint8_t>(count & 0xff),
                                                   static_cast<uint8_t>(count >> 8)};
    bool ok = std::fwrite(prefix, 1, sizeof prefix, f) == sizeof prefix &&
              std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    // The file is closed even after a failed write, and a failed close also marks the seed as
    // failed.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ++g_written;
    return ok;
}

// Fields other than bits and passes keep ZoneParams' defaults.
ZoneParams params(int bits, int passes)
{
    ZoneParams p;
    p.bits = bits;
    p.passes = passes;
    return p;
}

// Few levels: the tree form.
std::vector<float> levels(size_t n, uint32_t seed)
{
    std::vector<float> v = trxtest::smoothValues(n, seed);
    // Rounding to multiples of 1/6 leaves few distinct values. For example, 0.43 × 6 = 2.58 rounds
    // to 3, giving 0.5.
    for (float& x : v) x = std::round(x * 6.0f) / 6.0f;
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 on a usage error and with 1 when any seed fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<float> smooth = levels(2000, 1);
    const std::vector<float> noise = trxtest::noiseValues(2000, 2);
    bool ok = true;

    // Single zones of each method and block form.
    const float ones[] = {1.0f, 1.0f, 1.0f};
    // With default parameters, the three equal floats give the constant form.
    ok &= writeSeed(dir, "constant", 1, trxtest::writeZone(ones, 3, {}), 3);
    ok &= writeSeed(dir, "raw", 1, trxtest::writeZone(noise.data(), 40, params(20, 0)), 40);
    ok &= writeSeed(dir, "tree-p0", 1, trxtest::writeZone(smooth.data(), 800, params(8, 0)), 800);
    ok &= writeSeed(dir, "tree-p1", 1, trxtest::writeZone(smooth.data(), 800, params(12, 1)), 800);
    ok &= writeSeed(dir, "tree-p2", 1, trxtest::writeZone(smooth.data(), 800, params(16, 2)), 800);
    ok &= writeSeed(dir, "fixed-p0", 1, trxtest::writeZone(noise.data(), 100, params(10, 0)), 100);
    ok &= writeSeed(dir, "fixed-p2", 1, trxtest::writeZone(noise.data(), 100, params(19, 2)), 100);
    ZoneParams step = params(0, 1);
    step.step = 0.01f;
    ok &= writeSeed(dir, "step", 1, trxtest::writeZone(smooth.data(), 300, step), 300);

    // Runs: plateaus become run markers.
    std::vector<float> runs;
    // Run lengths from 1 to 20, each holding len % 4, give 1 + 2 + … + 20 = 210 floats, which is
    // the capacity passed below.
    for (int len = 1; len <= 20; ++len) runs.insert(runs.end(), static_cast<size_t>(len), static_cast<float>(len % 4));
    ok &= writeSeed(dir, "runs", 1, trxtest::writeZone(runs.data(), static_cast<int>(runs.size()), params(9, 0)),
                    runs.size());

    // Multi-zone streams.
    ok &= writeSeed(dir, "multi-tree", 1, trxtest::writeStream(smooth.data(), 2000, 500, params(11, 1)), 2000);
    ok &= writeSeed(dir, "multi-fixed", 1, trxtest::writeStream(noise.data(), 300, 64, params(14, 0)), 300);
    // The four zones hold 400, 50, 6 and 4 floats. The offsets {0, 400, 450, 456} are their
    // running starts, and 456 + 4 = 460 is the capacity.
    const std::vector<Bytes> mixed = {trxtest::writeZone(smooth.data(), 400, params(10, 2)),
                                      trxtest::writeZone(noise.data(), 50, params(12, 1)),
                                      trxtest::rawZone(noise.data() + 50, 6), trxtest::constantZone(4, -2.0f)};
    ok &= writeSeed(dir, "multi-mixed", 1, trxtest::assembleStream(mixed, {0, 400, 450, 456}), 460);

    // Three-dimensional blocks.
    ok &= writeSeed(dir, "block-tree", 3, trxtest::blockZone(smooth.data(), 10, 8, 6, params(10, 1)), 480);
    // A block of 4 × 5 × 3 holds 60 floats, matching its capacity. The same product gives 90 for
    // the 1 × 1 × 90 line.
    ok &= writeSeed(dir, "block-fixed", 3, trxtest::blockZone(noise.data(), 4, 5, 3, params(13, 2)), 60);
    ok &= writeSeed(dir, "block-line", 3, trxtest::blockZone(smooth.data(), 1, 1, 90, params(9, 2)), 90);
    // The capacity of 960 is 8 × 6 × 20.
    ok &= writeSeed(dir, "block-stream", 3, trxtest::writeBlockStream(smooth.data(), 8, 6, 20, 6, params(12, 2)),
                    960);
    ok &= writeSeed(dir, "block-constant", 3, trxtest::blockZone(ones, 3, 1, 1, {}), 3);

    // The count reflects only the successful seeds, and the exit code still reports any failure.
    std::printf("%d seeds written to %s\n", g_written, dir.c_str());
    return ok ? 0 : 1;
}
