// SPDX-License-Identifier: Apache-2.0
/// @file mistport/ChannelListing.cpp
/// @brief The channel names a Field3D file offers.
#include "mistport/FrameImport.h"

#include "mistport/F3DReader.h"

#include <new>
#include <vector>

namespace mistport {

namespace {

// Appends one element as TrxArray's Append does: grow by one, then fill.
void appendChannel(CacheIO::AvailableChannelsArray& out, KUtils::HeapString name, bool vectorComponent)
{
    // A name left out would move every later one to another index.
    if (!out.SetSize(out.count + 1)) throw std::bad_alloc();
    CacheIO::AvailableChannels& last = out[out.count - 1];
    last.name = name;
    last.isVectorComponent = vectorComponent ? 1 : 0;
}

} // namespace

int listAvailableChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    if (!path || !out) return ImportPluginFailed;
    const auto before = out->count;
    try {
        F3DReader reader;
        if (reader.open(path) != F3DStatus::Ok) return ImportPluginFailed;
        // Both lists are read before anything is appended, so a file that
        // fails to read leaves the caller's array as it was.
        std::vector<F3DLayerInfo> scalars, vectors;
        if (reader.readProxyLayers(F3DLayerKind::Scalar, scalars) != F3DStatus::Ok ||
            reader.readProxyLayers(F3DLayerKind::Vector, vectors) != F3DStatus::Ok) {
            return ImportPluginFailed;
        }
        for (const F3DLayerInfo& layer : scalars) appendChannel(*out, layer.name.c_str(), false);
        for (const F3DLayerInfo& layer : vectors) {
            const KUtils::HeapString name(layer.name.c_str());
            for (const char* suffix : {"(x)", "(y)", "(z)"})
                appendChannel(*out, KUtils::HeapString::concat(name, suffix), true);
        }
        return ImportOk;
    } catch (...) {
        // Only storage for a name can run out here: the names appended
        // before it go again (shrinking allocates nothing), so that a list
        // missing a name is never taken for the file's whole list.
        out->SetSize(before);
        return ImportPluginFailed;
    }
}

} // namespace mistport
