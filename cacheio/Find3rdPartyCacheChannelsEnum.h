// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/Find3rdPartyCacheChannelsEnum.h
/// @brief Lists the grid names of Field3D and VDB files through the bound
///        import plug-ins.
#pragma once

#include "cacheio/MappingRecords.h"
#include "core/EnumFiles.h"

/// Collects, over the files that a path or frame pattern names, the grid
/// names that the import plug-in of each file's kind reports: each name once
/// (exact comparison, the vector flag not compared), in order of first
/// appearance. Run with `Enumerate(path, -1)`.
class Find3rdPartyCacheChannelsEnum : public TarvelEnum::EnumFiles {
public:
    /// channels is borrowed and collects the names of all files visited.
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
};

/// The lister that the plug-in loader installs in CacheIO: runs the
/// enumerator over path and appends what it finds to *out.
void listThirdPartyCacheChannels(const char* path, CacheIO::AvailableChannelsArray* out);
