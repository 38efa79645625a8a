// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/VdbReference.h
/// @brief The plain, voxel-by-voxel way to make the export's grids and write
///        them: the reference the leaf-level export is checked and measured
///        against.
///
/// Include <openvdb/openvdb.h> before this header.
#pragma once

#ifndef OPENVDB_VERSION_NAME
#error "include <openvdb/openvdb.h> before tests/support/VdbReference.h"
#endif

#include <string>

namespace trxtest {

/// A float grid (background 0) named name whose voxels (x, y, z) of the box
/// are set to scale * values[x + nx * (y + ny * z)] one by one, in that
/// linear order, through one value accessor; a dimension of 0 or less gives
/// an empty grid.
openvdb::FloatGrid::Ptr denseToFloatGridByAccessor(const float* values, const int resolution[3],
                                                   const char* name, float scale);

/// Writes the grids with the export's file metadata ("TarvelVDBVer" Int32 0)
/// through io::File with OpenVDB's defaults. Throws what OpenVDB throws.
void writeGridsWithExportMetadata(const std::string& path, const openvdb::GridPtrVec& grids);

} // namespace trxtest
