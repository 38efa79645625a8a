// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/Find3rdPartyCacheChannelsEnum.h
/// @brief Lists the grid names of Field3D and VDB files through the bound
///        import plug-ins.
#pragma once

#include "cacheio/MappingRecords.h"
#include "cacheio/PluginEntryPoints.h"
#include "core/EnumFiles.h"
#include "platform/FileOpen.h"

#include <string>
#include <unordered_set>
#include <vector>

/// A Field3D or VDB file the enumerator visited: its identity, taken before
/// its plug-in listed it, and that plug-in's listing entry (null when none is
/// bound).
struct VisitedForeignFile {
    std::string name;
    platform::FileIdentity identity;
    bool known = false; ///< false when the file's status could not be read
    PluginGetAvailableChannelsFn lister = nullptr;
};

/// Collects, over the files that a path or frame pattern names, the grid
/// names that the import plug-in of each file's kind reports: each name once
/// (exact comparison, the vector flag not compared), in order of first
/// appearance. Run with `Enumerate(path, -1)`.
class Find3rdPartyCacheChannelsEnum : public TarvelEnum::EnumFiles {
public:
    /// channels is borrowed and collects the names of all files visited
    /// (with null, the files are only recorded in `files`).
    explicit Find3rdPartyCacheChannelsEnum(CacheIO::AvailableChannelsArray* channels);
    ~Find3rdPartyCacheChannelsEnum() override;

    /// Asks the plug-in of fileName's kind ("f3d" or "vdb", compared
    /// lower-cased) for its names when that plug-in is bound. The frame is
    /// not used and nothing is recorded in the base. An exception raised by
    /// the plug-in is caught here: that file adds no names. A name that the
    /// list cannot take throws std::bad_alloc: none is left out.
    /// @return 1 for the extensions "f3d" and "vdb", else 0.
    int OnFile(int frame, const char* fileName) override;

    CacheIO::AvailableChannelsArray* channels;  ///< borrowed
    /// The Field3D and VDB files visited, in order.
    std::vector<VisitedForeignFile> files;
    /// False once a plug-in failed to list a file (it threw or returned
    /// non-zero) or a name could not be added.
    bool complete = true;

private:
    /// The names in channels, for a test in constant time; filled from
    /// channels on the first file.
    std::unordered_set<std::string> held_;
    bool heldFilled_ = false;
};

/// The lister that the plug-in loader installs in CacheIO: appends to *out
/// the names of thirdPartyChannelList(path) that *out does not hold yet.
void listThirdPartyCacheChannels(const char* path, CacheIO::AvailableChannelsArray* out);
