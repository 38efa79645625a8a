// SPDX-License-Identifier: Apache-2.0
/// @file tests/install/example/smoke_sum.cpp
/// @brief A complete host of the loader SDK: opens one frame and prints its
///        resolution and the sum of its smoke channel.
///
///     smoke_sum FRAME
///
/// FRAME is a cache frame (".ulv") or, through the Field3D plug-in, a ".f3d"
/// file. The SDK says only that something failed (a null frame, a cleared
/// ready bit), never why: the host names what failed. A plug-in that did not
/// load only gets a notice, since cache frames open without it; a frame that
/// does not open ends the host with 1.
#include <ulvgate/ulvgate.h>

#include <cstddef>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FRAME\n", argv[0]);
        return 2;
    }
    // A thread pool for the library's parallel decoding, lent while loaded.
    KUtils::ThreadManager* pool = createDefaultThreadManager();
    // The plug-in folder comes from the build (the package's plug-in folder,
    // kept if the package moves); 1 in the result says that the Field3D
    // plug-in is ready.
    if ((initalizeUlvoLoader(ULVGATE_PLUGIN_DIR, "trx", 0, pool) & 1) == 0) {
        std::fprintf(stderr, "no Field3D plug-in in %s: only cache frames open\n", ULVGATE_PLUGIN_DIR);
    }
    int status = 1;
    if (IUlv* frame = newIUlv(argv[1])) {
        int res[3] = {};
        frame->getResolution(res);
        // Channel 2 is the smoke: res[0] * res[1] * res[2] floats, x fastest.
        if (const float* smoke = frame->getChannel(2)) {
            const size_t voxels = size_t(res[0]) * size_t(res[1]) * size_t(res[2]);
            double sum = 0;
            for (size_t i = 0; i < voxels; ++i) sum += smoke[i];
            std::printf("%s: %dx%dx%d voxels, smoke sum %.6f\n", argv[1], res[0], res[1], res[2], sum);
            status = 0;
        } else {
            std::fprintf(stderr, "%s has no smoke channel\n", argv[1]);
        }
        deleteIUlv(frame);
    } else {
        std::fprintf(stderr, "cannot open %s: missing, unreadable, damaged, or not a .ulv or .f3d file\n",
                     argv[1]);
    }
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);
    return status;
}
