// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestPlugin.cpp
/// @brief A small import plug-in for the loader tests, built in variants.
///
/// Variants (compile definitions):
/// - TEST_PLUGIN_VDB: exports ImportFrameVDB (else ImportFrameF3D);
/// - TEST_PLUGIN_NO_LISTING: lacks GetAvailableChannels;
/// - TEST_PLUGIN_INIT_FAILS: Initialize returns 1;
/// - TEST_PLUGIN_LISTING_THROWS: GetAvailableChannels throws after one name;
/// - TEST_PLUGIN_REFUSES_MANAGER: SetThreadManager returns 1.
///
/// The files it reads are text, one item a line: a grid name ("name", or
/// "name*" for a vector component) or "status N", the import's result.
#include "cacheio/MappingRecords.h"
#include "core/Log.h"
#include "tests/support/TestPlugin.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

class TarvelFrameData;
namespace KUtils {
class ThreadManager;
}

namespace {

TestPluginCalls g_calls;

int importStatus(const char* path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("status ", 0) == 0) return std::stoi(line.substr(7));
    }
    return in.is_open() || !path ? 0 : 1;
}

void recordImport(const char* path, int infoOnly, const CacheIO::GridMapping* mappings, int count)
{
    (void)path;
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
#ifdef TEST_PLUGIN_INIT_FAILS
    return 1;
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
    (void)frame;
    (void)scratch;
    recordImport(path, infoOnly, mappings, count);
    g_calls.lastMaxVoxels = maxVoxels;
    return importStatus(path);
}
#else
TEST_PLUGIN_EXPORT int ImportFrameF3D(const char* path, TarvelFrameData* frame, int infoOnly,
                                      const CacheIO::GridMapping* mappings, int count)
{
    (void)frame;
    recordImport(path, infoOnly, mappings, count);
    return importStatus(path);
}
#endif

#ifndef TEST_PLUGIN_NO_LISTING
TEST_PLUGIN_EXPORT int GetAvailableChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    ++g_calls.listing;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("status ", 0) == 0) continue;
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
