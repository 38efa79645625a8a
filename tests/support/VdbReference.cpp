// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/VdbReference.cpp
/// @brief The voxel-by-voxel grid build and the plain file write.
#include <openvdb/openvdb.h>
#include <openvdb/io/File.h>

#include "tests/support/VdbReference.h"

#include <cstdint>

namespace trxtest {

// The grid is named and returned even for an empty box, so callers always get a grid they can add
// to a GridPtrVec.
openvdb::FloatGrid::Ptr denseToFloatGridByAccessor(const float* values, const int resolution[3],
                                                   const char* name, float scale)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    grid->setName(name);
    const int nx = resolution[0], ny = resolution[1], nz = resolution[2];
    if (nx <= 0 || ny <= 0 || nz <= 0) return grid;
    openvdb::FloatGrid::Accessor accessor = grid->getAccessor();
    // The voxel count is formed in 64 bits so nx·ny·nz above INT_MAX does not overflow the loop
    // bound; values must hold that many floats.
    const int64_t count = static_cast<int64_t>(nx) * ny * nz;
    for (int64_t d = 0; d < count; ++d) {
        // Index d splits back into coordinates with x fastest: for nx = 4, ny = 3 and d = 17, x =
        // 17 % 4 = 1, y = (17 / 4) % 3 = 1, z = 17 / 12 = 1.
        const int x = static_cast<int>(d % nx);
        const int y = static_cast<int>((d / nx) % ny);
        const int z = static_cast<int>(d / (static_cast<int64_t>(nx) * ny));
        accessor.setValue(openvdb::Coord(x, y, z), scale * values[d]);
    }
    return grid;
}

void writeGridsWithExportMetadata(const std::string& path, const openvdb::GridPtrVec& grids)
{
    openvdb::MetaMap meta;
    meta.insertMeta("TarvelVDBVer", openvdb::Int32Metadata(0));
    openvdb::io::File file(path);
    // The grids and the file-level metadata go out in one write call; close then releases the
    // file.
    file.write(grids, meta);
    file.close();
}

} // namespace trxtest
