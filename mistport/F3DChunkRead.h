// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DChunkRead.h
/// @brief Reading a chunked dataset of a Field3D file chunk by chunk, so that
///        only data the file holds is ever returned (internal to the reader).
///
/// libhdf5 reads a chunk missing from the index as the fill value, and hands
/// a deflate stream that ends short of its chunk on as if it were whole (the
/// rest of the chunk is heap memory). Field3D writes every chunk of every
/// dataset it stores, each deflated whole, so the reader takes the chunks
/// itself and refuses any that is missing or does not fill its chunk.
/// Callers hold an `Hdf5Lock`.
#pragma once

#include <hdf5.h>

#include <cstdint>

namespace mistport {
namespace detail {

/// Deflate's largest expansion of its input (about 1032:1): what a stored
/// byte can inflate to at most.
constexpr uint64_t kMaxDeflateRatio = 1032;

/// True when the chunk index of a chunked dataset lists exactly as many
/// chunks as its extent is divided into: one missing leaves part of it
/// without data. Judged before anything is allocated for the dataset.
bool chunkIndexComplete(hid_t dataset);

/// True when @p dataset is not chunked, or when every one of its chunks
/// passes the checks of `readChunks`: a caller that reads parts of the
/// dataset through libhdf5 afterwards then reads only data the file holds.
/// Holds one chunk at a time.
bool chunksWhole(hid_t dataset);

/// Reads a chunked dataset whole into @p out, sized by the caller to its
/// element count, converted to @p memType (of the file type's size). Every
/// chunk must be in the index, within the file, and stored either raw at
/// exactly its size or as one deflate stream that fills it exactly; a
/// filter pipeline other than deflate alone is refused. The bytes inflated,
/// edge chunks included, are charged to a budget of the dataset's stored
/// bytes times deflate's largest expansion.
/// @return false on any of these, @p out then holding no defined values.
/// @throw std::bad_alloc when memory for a chunk or for zlib runs out (here
///        and in `chunksWhole`): that says nothing about the file.
bool readChunks(hid_t dataset, hid_t memType, void* out);

} // namespace detail
} // namespace mistport
