// SPDX-License-Identifier: Apache-2.0
/// @file tests/install/host/host.cpp
/// @brief A host of the installed loader SDK, built outside the source tree
///        as a user builds one: it includes only <ulvgate/ulvgate.h>, links
///        only libulvgate and loads the Field3D plug-in from the folder that
///        the SDK's package names (ULVGATE_PLUGIN_DIR, set by its build).
///
///     host FILE X Y Z [FILE X Y Z]...
///
/// prints the SDK's version number as its version text, then opens each file
/// (a cache frame or a Field3D file) with the default channel mappings and
/// prints its resolution and the value of channel 2 (the smoke or density)
/// at voxel (X, Y, Z). Exits with 1 when the plug-in or a file cannot be
/// loaded.
#include <ulvgate/ulvgate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDensityChannel = 2;

bool printVoxel(const char* path, int x, int y, int z)
{
    IUlv* frame = newIUlv(path);
    if (!frame) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    int res[3] = {};
    frame->getResolution(res);
    const float* grid = frame->getChannel(kDensityChannel);
    const bool inside = x >= 0 && y >= 0 && z >= 0 && x < res[0] && y < res[1] && z < res[2];
    if (grid && inside) {
        const float value = grid[x + size_t(res[0]) * (y + size_t(res[1]) * z)];
        const char* name = std::strrchr(path, '/');
        std::printf("%s: %dx%dx%d, channel %d at (%d, %d, %d) = %.7g\n", name ? name + 1 : path, res[0],
                    res[1], res[2], kDensityChannel, x, y, z, value);
    } else {
        std::fprintf(stderr, "%s: no channel %d or voxel outside\n", path, kDensityChannel);
    }
    deleteIUlv(frame);
    return grid && inside;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: %s FILE X Y Z [FILE X Y Z]...\n", argv[0]);
        return 2;
    }
    // 0xMMmmpp: each field's hexadecimal digits are the version's decimal ones.
    const uint32_t version = TarvelSDKGetVersionNumber();
    std::printf("SDK version %x.%x.%x\n", (version >> 16) & 0xff, (version >> 8) & 0xff, version & 0xff);

    if ((initalizeUlvoLoader(ULVGATE_PLUGIN_DIR, "trx", 0) & 1) == 0) {
        std::fprintf(stderr, "the Field3D plug-in did not load from %s\n", ULVGATE_PLUGIN_DIR);
        return 1;
    }
    std::printf("Field3D plug-in ready\n");
    bool ok = true;
    for (int a = 1; a + 3 < argc; a += 4) {
        ok = printVoxel(argv[a], std::atoi(argv[a + 1]), std::atoi(argv[a + 2]), std::atoi(argv[a + 3])) && ok;
    }
    finalizeUlvoLoader();
    return ok ? 0 : 1;
}
