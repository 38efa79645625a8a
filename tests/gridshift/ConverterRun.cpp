// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/ConverterRun.cpp
/// @brief In-process runs of the converter and its fixture frames.
#include "tests/gridshift/ConverterRun.h"

#include "gridshift/Converter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trxtest {

ConverterResult runConverterWith(const std::vector<std::string>& args)
{
    gridshift::sourcePattern = "";
    gridshift::destinationPattern = "";
    gridshift::startFrame = 0;
    gridshift::endFrame = -1;

    // Storage owns the argument strings and is complete before argv takes pointers into it, since
    // a later push_back could move them; the pointers stay valid through runConverter.
    std::vector<std::string> storage;
    storage.push_back("gridshift");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // A null entry follows the last argument, as in main's argv.
    argv.push_back(nullptr);

    char* buffer = nullptr;
    size_t size = 0;
    // Output goes to a memory stream; buffer and size hold the text only after fclose, so fclose
    // must come before assign.
    std::FILE* out = ::open_memstream(&buffer, &size);
    ConverterResult result;
    if (out == nullptr) {
        ADD_FAILURE() << "open_memstream failed";
        // Without a stream the result keeps exit code -1 and empty output.
        return result;
    }
    result.exitCode = gridshift::runConverter(static_cast<int>(storage.size()), argv.data(), out);
    std::fclose(out);
    result.output.assign(buffer, size);
    // The stream's buffer belongs to the caller and is released with free.
    std::free(buffer);
    return result;
}

Matrix12 fixtureTransform()
{
    // index = (world - corner) * 4
    return {4, 0, 0, 0, 4, 0, 0, 0, 4, 4.0f, -8.0f, -2.0f};
}

UlvFrame fixtureFrame(int nx, int ny, int nz, int seed)
{
    UlvFrame frame;
    frame.writeGrid = true;
    frame.nx = nx;
    frame.ny = ny;
    frame.nz = nz;
    frame.transform = fixtureTransform();
    frame.frameNumber = seed;
    // Each value is the channel number plus a product of sine and cosine, so each field stays
    // within one of its channel number; channel 2 at voxel (0,0,0) with seed 0 gives 2 + sin(0.6)
    // ≈ 2.565.
    for (int channel : {2, 1, 10, 4, 5, 6, 7, 8, 9}) {
        UlvGridChannel grid;
        grid.channel = channel;
        grid.values.resize(static_cast<size_t>(nx) * ny * nz);
        // d walks x fastest, then y, then z.
        size_t d = 0;
        for (int z = 0; z < nz; ++z) {
            for (int y = 0; y < ny; ++y) {
                for (int x = 0; x < nx; ++x) {
                    grid.values[d++] = static_cast<float>(channel) +
                                       std::sin(0.7f * static_cast<float>(x + seed) + 0.3f * static_cast<float>(channel)) *
                                           std::cos(0.4f * static_cast<float>(y) - 0.2f * static_cast<float>(z));
                }
            }
        }
        frame.grids.push_back(std::move(grid));
    }
    return frame;
}

void ConverterTest::writeFrame(const std::string& name, int seed)
{
    writeFrame(name, fixtureFrame(4, 3, 2, seed));
}

void ConverterTest::writeFrame(const std::string& name, const UlvFrame& frame)
{
    ASSERT_TRUE(writeUlvFile(path(name), frame)) << name;
}

ConverterResult ConverterTest::run(const std::vector<std::string>& args) const
{
    std::vector<std::string> resolved;
    // rfind at 0 tests only the prefix, so "@/a.ulv" becomes path("a.ulv") and other arguments
    // pass unchanged.
    for (const std::string& a : args) resolved.push_back(a.rfind("@/", 0) == 0 ? path(a.substr(2)) : a);
    return runConverterWith(resolved);
}

} // namespace trxtest
