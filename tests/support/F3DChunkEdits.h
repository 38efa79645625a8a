// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DChunkEdits.h
/// @brief Edits of a written Field3D test file that change how a dataset is
///        stored, not what it holds: chunks rewritten one by one (missing,
///        raw, short or long), and storage that is never written.
#pragma once

#include <string>
#include <vector>

namespace trxtest {

/// How one chunk of a rewritten dataset is stored.
enum class F3DChunkEdit {
    Whole,     ///< deflated whole, as libhdf5 stores it (an edge chunk padded with zeros)
    Missing,   ///< not in the chunk index
    Raw,       ///< stored whole without deflating, its filter marked as skipped
    Short,     ///< a deflate stream one element short of the chunk
    Long,      ///< a deflate stream one element longer than the chunk
    InExtent,  ///< an edge chunk deflated without its padding past the extent
    Cut,       ///< the deflate stream of the whole chunk, cut after half its bytes
    RawShort,  ///< stored raw, filter marked as skipped, one element short
};

/// The filters a rewritten dataset names in its pipeline.
enum class F3DChunkFilters { None, Deflate, ShuffleDeflate };

/// Rewrites the dataset at @p link with the same type, extent and values,
/// chunked by @p rows along its first axis (other axes whole) with the
/// given filters, chunk c stored as edits[c] says (Whole past the list;
/// with no filters, Whole and Raw store the chunk as it is). The chunks are
/// written as stored, past the filters. With @p swapByteOrder the type
/// takes the other byte order, as a machine of that order writes it.
bool f3dRewriteChunks(const std::string& path, const std::string& link, unsigned long long rows,
                      F3DChunkFilters filters, const std::vector<F3DChunkEdit>& edits, bool swapByteOrder = false);

/// Replaces a dataset by a contiguous one of the same type and extent, of
/// fill value @p fill, that is never written: no storage is allocated for
/// it, and libhdf5 reads it as the fill value.
bool f3dReplaceDatasetNeverWritten(const std::string& path, const std::string& link, double fill);

} // namespace trxtest
