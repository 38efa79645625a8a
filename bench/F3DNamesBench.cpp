// SPDX-License-Identifier: Apache-2.0
/// @file bench/F3DNamesBench.cpp
/// @brief Header-only opens and name listing of Field3D files through the
///        loader SDK, as a host runs them (links only libulvgate.so, with the
///        built Field3D plug-in).
///
/// Usage:
///   f3d_names_bench PLUGIN_DIR open FILE [REPEATS]
///       header-only opens (newIUlvMaxVox(FILE, -1, true)): the time of each;
///   f3d_names_bench PLUGIN_DIR list FILE [CAP_SECONDS]
///       every name by index (ulvGet3rdPartyChannelName, index 0, 1, ...
///       until -1), stopped once CAP_SECONDS (default 90) have passed.
/// The files come from write_f3d_link_files. Wall-clock time is printed.
#include "ulvgate/ulvgate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int headerOpens(const char* file, int repeats)
{
    for (int r = 0; r < repeats; ++r) {
        const Clock::time_point start = Clock::now();
        IUlv* frame = newIUlvMaxVox(file, -1, true);
        const double seconds = secondsSince(start);
        if (!frame) {
            std::printf("%s: header-only open failed\n", file);
            return 1;
        }
        deleteIUlv(frame);
        std::printf("%s: header-only open %.4f s\n", file, seconds);
    }
    return 0;
}

int listNames(const char* file, double cap)
{
    const Clock::time_point start = Clock::now();
    char name[256];
    int32_t vector = 0;
    int32_t index = 0;
    for (; ulvGet3rdPartyChannelName(name, sizeof name, &vector, file, index) != -1; ++index) {
        if (secondsSince(start) > cap) {
            std::printf("%s: listed %d names by index, stopped after > %.0f s\n", file, index + 1, cap);
            return 0;
        }
    }
    std::printf("%s: listed all %d names by index in %.4f s\n", file, index, secondsSince(start));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PLUGIN_DIR open|list FILE [REPEATS|CAP_SECONDS]\n", argv[0]);
        return 2;
    }
    if ((initalizeUlvoLoader(argv[1], "trx", 0) & 1) == 0) {
        std::fprintf(stderr, "the Field3D plug-in is not ready\n");
        return 1;
    }
    int rc = 2;
    if (std::strcmp(argv[2], "open") == 0)
        rc = headerOpens(argv[3], argc > 4 ? std::atoi(argv[4]) : 3);
    else if (std::strcmp(argv[2], "list") == 0)
        rc = listNames(argv[3], argc > 4 ? std::atof(argv[4]) : 90.0);
    finalizeUlvoLoader();
    return rc;
}
