// SPDX-License-Identifier: Apache-2.0
/// @file tools/sample.cpp
/// @brief Runs the library on a built-in sample: a smoke-like density field is
///        written as a compressed float stream and decoded again.
///
/// The sample field is a soft ball of density with some turbulence, stored as
/// a three-dimensional multi-zone stream (the form grid channels take in a
/// cache frame) and decoded with the library's decoder. The program prints the
/// stream's size, the decoded values' largest error against the quantisation
/// step, and what the library sent to the debugger output.
#include "cache/SGCompressor.h"
#include "platform/DebugOutput.h"
#include "tests/support/StreamWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

void printDebugText(const char* text, void*)
{
    std::printf("  debugger output: %s", text);
}

// Density of a ball of radius 0.4 (in unit cube coordinates) with a soft edge
// and a little turbulence; zero outside.
std::vector<float> sampleField(int n)
{
    std::vector<float> field(static_cast<size_t>(n) * n * n);
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const float px = (x + 0.5f) / n - 0.5f;
                const float py = (y + 0.5f) / n - 0.5f;
                const float pz = (z + 0.5f) / n - 0.5f;
                const float r = std::sqrt(px * px + py * py + pz * pz);
                const float swirl = 0.05f * std::sin(23.0f * px) * std::cos(17.0f * py + 5.0f * pz);
                const float density = std::clamp((0.4f + swirl - r) * 12.0f, 0.0f, 1.0f);
                field[x + static_cast<size_t>(n) * (y + static_cast<size_t>(n) * z)] = density;
            }
        }
    }
    return field;
}

} // namespace

int main()
{
    constexpr int kSize = 64;
    constexpr int kSlab = 16;
    const std::vector<float> field = sampleField(kSize);
    std::printf("sample: %dx%dx%d density field, %zu bytes of floats\n", kSize, kSize, kSize,
                field.size() * sizeof(float));

    trxtest::ZoneParams params;
    params.bits = 12;
    params.passes = 1;
    const trxtest::Bytes stream =
        trxtest::writeBlockStream(field.data(), kSize, kSize, kSize, kSlab, params);
    if (stream.empty()) {
        std::printf("error: the sample could not be encoded\n");
        return 1;
    }
    std::printf("stream: %zu bytes in %d zones (%.1f:1)\n", stream.size(), kSize / kSlab,
                static_cast<double>(field.size() * sizeof(float)) / stream.size());

    // Decode as a frame does: into storage with four floats of slack.
    std::vector<float> decoded(field.size() + 4, 0.0f);
    platform::setDebugListener(&printDebugText, nullptr);
    TRXUtils::SGCompressor<3> decoder;
    const int ok = decoder.decompress(stream.data(), static_cast<int64_t>(stream.size()),
                                      decoded.data(), static_cast<int64_t>(decoded.size()), false);
    platform::setDebugListener(nullptr, nullptr);
    if (!ok) {
        std::printf("error: the sample stream did not decode\n");
        return 1;
    }

    const auto [lo, hi] = std::minmax_element(field.begin(), field.end());
    const float step = (*hi - *lo) / static_cast<float>(1 << params.bits);
    float maxError = 0.0f;
    for (size_t i = 0; i < field.size(); ++i) maxError = std::max(maxError, std::fabs(decoded[i] - field[i]));
    std::printf("decoded: %zu floats, largest error %.6g (quantisation step %.6g)\n", field.size(),
                maxError, step);
    return maxError <= step ? 0 : 1;
}
