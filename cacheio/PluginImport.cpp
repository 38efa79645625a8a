// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/PluginImport.cpp
/// @brief Field3D and VDB frame imports through the plug-in entry points.
#include "cacheio/PluginImport.h"

#include "cache/ImportResult.h"
#include "cache/TarvelFrameData.h"
#include "cache/UlvImport.h"
#include "cacheio/ChannelMapping.h"
#include "cacheio/PluginEntryPoints.h"
#include "core/FrameFileName.h"
#include "core/Log.h"

namespace {

// The steps both imports share; callPlugin runs the plug-in's import on the
// parsed records.
template <class Table, class Call>
int importThroughPlugin(const Table& table, TarvelFrameData* frame, const char* mappings,
                        bool infoOnly, const char* noMappingsMessage, Call callPlugin)
{
    if (!frame) return ImportNoFrame;
    frame->reset(infoOnly);
    if (!table.isBound()) return ImportPluginMissing;

    CacheIO::GridMappingArray records;
    CacheIO::parseChannelMappings(mappings, &records);
    if (records.count == 0) {
        KUtils::logPrintf("%s", noMappingsMessage);
        return ImportNoMappings;
    }

    const int result = callPlugin(records.data, records.count);
    if (result == ImportOk) {
        frame->dropIncompleteVelocity();
        // A one-word blob holds no grid record, so nothing is ever decoded
        // from it; the imported grids are already in the slots.
        delete[] frame->gridBlob;
        frame->gridBlob = new int32_t[1];
        frame->gridBlobInts = 1;
    }
    return result;
}

} // namespace

int importFrameInfo(const char* path, TarvelFrameData* frame, const char* mappings,
                    int64_t maxVox)
{
    if (!frame) return ImportNoFrame;
    const KUtils::HeapString extension = KUtils::getLowerExtension(path);
    if (extension.equals("ulv")) return importUlvFile(frame, path, true, true);
    if (extension.equals("f3d")) return importF3DFrame(path, frame, mappings, true);
    if (extension.equals("vdb")) return importVDBFrame(path, frame, mappings, true, maxVox);
    return ImportCannotOpen;
}

int importF3DFrame(const char* path, TarvelFrameData* frame, const char* mappings, bool infoOnly)
{
    return importThroughPlugin(
        field3dEntryPoints, frame, mappings, infoOnly,
        "Trying to import F3D files with no mappings specified!\n",
        [&](const CacheIO::GridMapping* records, int count) {
            return field3dEntryPoints.ImportFrame(path, frame, infoOnly ? 1 : 0, records, count);
        });
}

int importVDBFrame(const char* path, TarvelFrameData* frame, const char* mappings, bool infoOnly,
                   int64_t maxVox)
{
    return importThroughPlugin(
        vdbEntryPoints, frame, mappings, infoOnly,
        "Trying to import VDB files with no mappings specified!\n",
        [&](const CacheIO::GridMapping* records, int count) {
            // The plug-in's own scratch area: neither set before nor read after.
            int64_t scratch;
            return vdbEntryPoints.ImportFrame(path, frame, &scratch, infoOnly ? 1 : 0, records,
                                              count, maxVox);
        });
}
