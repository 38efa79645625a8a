// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestPlugin.cpp
/// @brief A small import plug-in for the loader tests, built in variants.
///
/// Variants (compile definitions):
/// - TEST_PLUGIN_VDB: exports ImportFrameVDB (else ImportFrameF3D);
/// - TEST_PLUGIN_NO_LISTING: lacks GetAvailableChannels;
/// - TEST_PLUGIN_INIT_FAILS: Initialize returns 1;
/// - TEST_PLUGIN_INIT_THROWS: Initialize throws std::bad_alloc;
/// - TEST_PLUGIN_LISTING_THROWS: GetAvailableChannels throws after one name;
/// - TEST_PLUGIN_REFUSES_MANAGER: SetThreadManager returns 1.
///
/// The files it reads are text, one item a line: a grid name ("name", or
/// "name*" for a vector component), "res NX NY NZ" (the frame's resolution),
/// "grid C" (channel C imported, every value C), "status N" (the import's
/// result) or "mtime S N" (sets the file's modification time to S seconds and
/// N nanoseconds, as a writer that replaces the file during the import; a
/// file that has that time already is left alone). When it is unloaded with
/// TRX_TEST_PLUGIN_REPORT_UNLOAD set in the environment, it appends "test
/// plug-in unloaded" to the file that the variable names.
#include "cache/TarvelFrameData.h"
#include "cacheio/MappingRecords.h"
#include "core/Log.h"
#include "tests/support/TestPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <fstream>
#include <new>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace KUtils {
class ThreadManager;
}

namespace {

TestPluginCalls g_calls;
std::mutex g_callsLock;  // imports may come from several threads at once

__attribute__((destructor)) void reportUnload()
{
    const char* report = std::getenv("TRX_TEST_PLUGIN_REPORT_UNLOAD");
    if (!report) return;
    if (std::FILE* f = std::fopen(report, "a")) {
        std::fputs("test plug-in unloaded\n", f);
        std::fclose(f);
    }
}

// Fills frame from the file as the test format says. @return the status.
int importFile(const char* path, TarvelFrameData* frame, bool infoOnly)
{
    std::ifstream in(path);
    if (!in.is_open()) return 5;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "status") {
            int status = 0;
            words >> status;
            return status;
        }
        if (word == "mtime") {
            timespec times[2] = {};
            words >> times[1].tv_sec >> times[1].tv_nsec;
            times[0] = times[1];
            // Once only, as a writer replaces the file once: setting the
            // same time again would still change the file's change time.
            struct stat st {};
            if (stat(path, &st) != 0) return 5;
            const bool set = st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == times[1].tv_nsec;
            if (!set && utimensat(AT_FDCWD, path, times, 0) != 0) return 5;
        } else if (word == "res") {
            words >> frame->resolution[0] >> frame->resolution[1] >> frame->resolution[2];
        } else if (word == "grid" && !infoOnly) {
            int channel = -1;
            words >> channel;
            if (channel < 0 || channel > 31) return 5;
            ChannelSlot& slot = frame->channels[channel];
            if (!slot.allocateGrid(frame->resolution, 0)) return 6;
            for (float& v : slot.holder->values) v = static_cast<float>(channel);
            frame->channelMask |= 1u << channel;
        }
    }
    return 0;
}

void recordImport(const char* path, int infoOnly, const CacheIO::GridMapping* mappings, int count)
{
    (void)path;
    std::lock_guard<std::mutex> guard(g_callsLock);
    ++g_calls.import;
    g_calls.lastInfoOnly = infoOnly;
    g_calls.lastMappingCount = count;
    g_calls.lastMappings[0] = 0;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const int n = KUtils::safeSnprintf(g_calls.lastMappings + used,
                                           static_cast<int>(sizeof g_calls.lastMappings) - used,
                                           "%d,%s;", mappings[i].channel,
                                           mappings[i].name.c_str());
        if (n < 0) break;
        used += n;
    }
}

} // namespace

TEST_PLUGIN_EXPORT TestPluginCalls* TestPluginCallsOf() { return &g_calls; }

TEST_PLUGIN_EXPORT int Initialize()
{
    ++g_calls.initialize;
#if defined(TEST_PLUGIN_INIT_FAILS)
    return 1;
#elif defined(TEST_PLUGIN_INIT_THROWS)
    throw std::bad_alloc();
#else
    return 0;
#endif
}

TEST_PLUGIN_EXPORT int SetThreadManager(KUtils::ThreadManager* manager)
{
    ++g_calls.setThreadManager;
    g_calls.lastManager = manager;
#ifdef TEST_PLUGIN_REFUSES_MANAGER
    return 1;
#else
    return 0;
#endif
}

TEST_PLUGIN_EXPORT int ReleaseThreadManager()
{
    ++g_calls.releaseThreadManager;
    return 0;
}

#ifdef TEST_PLUGIN_VDB
TEST_PLUGIN_EXPORT int ImportFrameVDB(const char* path, TarvelFrameData* frame, void* scratch,
                                      int infoOnly, const CacheIO::GridMapping* mappings,
                                      int count, int64_t maxVoxels)
{
    (void)scratch;
    recordImport(path, infoOnly, mappings, count);
    {
        std::lock_guard<std::mutex> guard(g_callsLock);
        g_calls.lastMaxVoxels = maxVoxels;
    }
    return importFile(path, frame, infoOnly != 0);
}
#else
TEST_PLUGIN_EXPORT int ImportFrameF3D(const char* path, TarvelFrameData* frame, int infoOnly,
                                      const CacheIO::GridMapping* mappings, int count)
{
    recordImport(path, infoOnly, mappings, count);
    return importFile(path, frame, infoOnly != 0);
}
#endif

#ifndef TEST_PLUGIN_NO_LISTING
TEST_PLUGIN_EXPORT int GetAvailableChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    {
        std::lock_guard<std::mutex> guard(g_callsLock);
        ++g_calls.listing;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.find(' ') != std::string::npos) continue;
        CacheIO::AvailableChannels entry;
        entry.isVectorComponent = line.back() == '*';
        if (entry.isVectorComponent) line.pop_back();
        entry.name = line.c_str();
        out->Append(entry);
#ifdef TEST_PLUGIN_LISTING_THROWS
        throw std::runtime_error("test plug-in: listing failed");
#endif
    }
    return 0;
}
#endif
