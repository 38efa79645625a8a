// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/VdbGrids.h
/// @brief The grid list of a frame's OpenVDB file, for code that already uses
///        OpenVDB.
///
/// This header does not include OpenVDB (its headers take seconds to compile);
/// include <openvdb/openvdb.h> before it.
#pragma once

#ifndef OPENVDB_VERSION_NAME
#error "include <openvdb/openvdb.h> before gridshift/VdbGrids.h"
#endif

#include "gridshift/VdbExport.h"
#include "platform/DescriptorOutputBuffer.h"

namespace KUtils {
class HeapString;
}

namespace gridshift {

/// Fills list with the frame's grids in file order (Smoke_trx, Temperature_trx,
/// Fuel_trx, VelocityX/Y/Z_trx, ColorR/G/B_trx; a trio only when all three of
/// its channels are present), each with its own copy of the frame's
/// index-to-world transform.
/// @return kVdbExportOk; kVdbExportChannelFailed when getChannel gives null
///         for a present channel (the grids made so far stay in the list);
///         kVdbExportWriteFailed, the list empty, when the frame transform
///         cannot be inverted. OpenVDB's exceptions and std::bad_alloc pass
///         through. The list is given back with releaseVdbGrids wherever
///         memory may have run out.
int buildVdbGrids(IUlv* frame, openvdb::GridPtrVec& list);

/// Frees every grid of list and empties it, allocating nothing, so that it
/// can run where memory has run out (after a build that failed part-way).
/// OpenVDB's own tree destructor first gathers the tree's nodes into
/// vectors, and that allocation, thrown out of a destructor, ends the
/// program; here each float grid's nodes are freed through their own
/// destructors first, which allocate nothing. The grids must be owned by
/// list alone (as those of buildVdbGrids are); a grid that another owner
/// still holds is only let go.
void releaseVdbGrids(openvdb::GridPtrVec& list) noexcept;

/// Makes a float grid (background 0) named name in slot whose voxels of the
/// box (0,0,0)..(nx-1,ny-1,nz-1) are all active with scale * values[x + nx *
/// (y + ny * z)]; a dimension of 0 or less gives an empty grid. The tree is
/// the one that setting every voxel through a value accessor in x-fastest
/// order makes, bit for bit, built leaf by leaf.
/// @throw std::bad_alloc when memory runs out (slot may then hold a part).
void denseToFloatGrid(const float* values, openvdb::GridBase::Ptr& slot,
                      const int resolution[3], const KUtils::HeapString& name, float scale);

/// writeVdbFile with `seek` in place of lseek for every seek and position
/// query of the file's write (lseek when empty): a seam for tests. One that
/// fails fails the frame as a failed write does (kVdbExportWriteFailed).
int writeVdbFile(const char* path, IUlv* frame, const platform::DescriptorOutputBuffer::SeekCall& seek);

/// Starts OpenVDB (registers its grid and metadata types) on the first call.
void initializeOpenVdb();

} // namespace gridshift
