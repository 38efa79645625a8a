// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DSparseDense.h
/// @brief Reading a sparse layer straight into dense storage over its data
///        window (internal to the reader).
///
/// A sparse layer keeps, per block, an allocation flag, a row index and an
/// empty value, and for each allocated block a whole block of voxels, part
/// of which may lie outside the data window. With small blocks, or blocks
/// that reach far past the window, that costs many times the window's dense
/// size. The reader then reads the layer as a dense one instead, a bounded
/// slice of the block datasets at a time.
#pragma once

#include "mistport/F3DLayer.h"
#include "mistport/F3DTypes.h"

#include <hdf5.h>

#include <cstdint>

namespace mistport {
namespace detail {

/// The datasets of a sparse layer, checked by the caller against its layout:
/// `flags` of one int8 per block, `emptyValues` of one value per block and
/// component, `data` of one row per allocated block (-1 when no block is
/// allocated).
struct SparseDatasets {
    hid_t flags = -1;
    hid_t emptyValues = -1;
    hid_t data = -1;
};

/// Bytes the sparse form of a layer holds once read: per block its flag (read
/// beside the rest), row index and empty values, and every allocated block's
/// row. Saturates at UINT64_MAX.
uint64_t sparseFormBytes(uint64_t numBlocks, uint64_t occupied, int32_t blockOrder, int components,
                         F3DDataType type);

/// Fills @p out with the voxels of the window as a dense layer holds them
/// (components interleaved, x fastest). Besides @p out it holds at most one
/// slice of flags and empty values and one batch of small block rows, a
/// fixed size whatever the layer's block count and block order; a large
/// block is read only where it meets the window. @p denseCount is the
/// window's element count, components included.
/// @return Ok; BadData when a read fails or the flags do not count
///         @p occupied blocks. Storage that cannot be had throws
///         std::bad_alloc.
F3DStatus readSparseAsDense(const SparseDatasets& sets, const F3DSparseBlocks& layout, const F3DBox& window,
                            int components, F3DDataType type, uint64_t occupied, uint64_t denseCount,
                            F3DElements& out);

} // namespace detail
} // namespace mistport
