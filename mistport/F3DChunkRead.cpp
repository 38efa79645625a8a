// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DChunkRead.cpp
/// @brief Reading a chunked dataset chunk by chunk, each checked whole.
#include "mistport/F3DChunkRead.h"

#include "cache/Inflate.h"
#include "mistport/F3DHdf5.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace mistport {
namespace detail {

namespace {

/// The extent of a chunked dataset and of its chunks.
struct ChunkGrid {
    int rank = 0;
    hsize_t dims[H5S_MAX_RANK] = {};
    hsize_t chunk[H5S_MAX_RANK] = {};
    uint64_t chunkCount = 1;    ///< chunks covering the extent
    uint64_t chunkElements = 1; ///< elements of one chunk, edge chunks too
};

bool readChunkGrid(hid_t dataset, hid_t plist, ChunkGrid& grid)
{
    H5Id space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid() || H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE)
        return false;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1 || rank > H5S_MAX_RANK || H5Sget_simple_extent_dims(space.get(), grid.dims, nullptr) != rank ||
        H5Pget_chunk(plist, rank, grid.chunk) != rank)
        return false;
    grid.rank = rank;
    for (int a = 0; a < rank; ++a) {
        if (grid.chunk[a] == 0)
            return false;
        const uint64_t along = grid.dims[a] / grid.chunk[a] + (grid.dims[a] % grid.chunk[a] != 0);
        if (__builtin_mul_overflow(grid.chunkCount, along, &grid.chunkCount) ||
            __builtin_mul_overflow(grid.chunkElements, grid.chunk[a], &grid.chunkElements))
            return false;
    }
    return true;
}

/// The filter pipelines a chunk can be decoded from: none, or deflate
/// alone, the only one Field3D writes.
enum class Pipeline { None, Deflate, Other };

Pipeline pipelineOf(hid_t plist)
{
    const int count = H5Pget_nfilters(plist);
    if (count == 0)
        return Pipeline::None;
    if (count != 1)
        return Pipeline::Other;
    unsigned flags = 0, config = 0;
    size_t valueCount = 0;
    return H5Pget_filter2(plist, 0, &flags, &valueCount, nullptr, 0, nullptr, &config) == H5Z_FILTER_DEFLATE
               ? Pipeline::Deflate
               : Pipeline::Other;
}

/// Copies the part of a whole chunk (starting at element @p offset) that
/// lies inside the extent into the dataset's row-major buffer, row by row
/// along the last axis: an edge chunk's elements past the extent are left.
void copyChunk(const ChunkGrid& grid, const hsize_t* offset, const unsigned char* chunk, size_t elementSize,
               unsigned char* out)
{
    const int last = grid.rank - 1;
    hsize_t count[H5S_MAX_RANK];
    for (int a = 0; a < grid.rank; ++a)
        count[a] = std::min(grid.chunk[a], grid.dims[a] - offset[a]);
    const size_t rowBytes = size_t(count[last]) * elementSize;
    hsize_t at[H5S_MAX_RANK] = {}; // position inside the chunk; the last axis stays 0
    for (;;) {
        uint64_t from = 0, to = 0;
        for (int a = 0; a < grid.rank; ++a) {
            from = from * grid.chunk[a] + at[a];
            to = to * grid.dims[a] + offset[a] + at[a];
        }
        std::memcpy(out + to * elementSize, chunk + from * elementSize, rowBytes);
        int a = last - 1;
        for (; a >= 0 && ++at[a] == count[a]; --a)
            at[a] = 0;
        if (a < 0)
            return;
    }
}

/// Moves to the next chunk, the last axis fastest.
void nextChunk(const ChunkGrid& grid, hsize_t* offset)
{
    for (int a = grid.rank - 1; a >= 0; --a) {
        offset[a] += grid.chunk[a];
        if (offset[a] < grid.dims[a])
            return;
        offset[a] = 0;
    }
}

/// Hands every chunk of a chunked dataset to @p visit(offset, chunk), each
/// checked whole first: in the index, within the file, and stored either raw
/// at exactly its size or as one deflate stream that fills it exactly. The
/// bytes inflated, edge chunks included, are charged to a budget of the
/// dataset's stored bytes times deflate's largest expansion. Only one chunk
/// is held at a time.
template <typename Visit>
bool forEachWholeChunk(hid_t dataset, ChunkGrid& grid, size_t& elementSize, Visit&& visit)
{
    H5Id plist(H5Dget_create_plist(dataset), H5Pclose);
    H5Id fileType(H5Dget_type(dataset), H5Tclose);
    H5Id file(H5Iget_file_id(dataset), H5Fclose);
    hsize_t fileSize = 0;
    if (!plist.valid() || !fileType.valid() || !file.valid() || H5Pget_layout(plist.get()) != H5D_CHUNKED ||
        !readChunkGrid(dataset, plist.get(), grid) || H5Fget_filesize(file.get(), &fileSize) < 0)
        return false;
    const Pipeline pipeline = pipelineOf(plist.get());
    elementSize = H5Tget_size(fileType.get());
    uint64_t chunkBytes = 0;
    if (pipeline == Pipeline::Other || elementSize == 0 ||
        __builtin_mul_overflow(grid.chunkElements, elementSize, &chunkBytes) ||
        chunkBytes > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;

    // What the chunks may inflate to in all: a valid file's chunks are
    // disjoint, each inflating to at most kMaxDeflateRatio times its bytes.
    uint64_t budget = 0;
    if (__builtin_mul_overflow(uint64_t(H5Dget_storage_size(dataset)), kMaxDeflateRatio, &budget))
        budget = std::numeric_limits<uint64_t>::max();

    std::vector<unsigned char> stored, inflated;
    hsize_t offset[H5S_MAX_RANK] = {};
    for (uint64_t c = 0; c < grid.chunkCount; ++c, nextChunk(grid, offset)) {
        unsigned mask = 0;
        haddr_t address = HADDR_UNDEF;
        hsize_t size = 0;
        // A chunk missing from the index would read as the fill value.
        if (H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &size) < 0 || address == HADDR_UNDEF ||
            size == 0 || address > fileSize || size > fileSize - address || chunkBytes > budget)
            return false;
        budget -= chunkBytes;
        stored.resize(size_t(size));
        uint32_t filters = 0;
        if (H5Dread_chunk(dataset, H5P_DEFAULT, offset, &filters, stored.data()) < 0)
            return false;
        // A chunk whose filter was skipped when it was written is stored raw.
        const unsigned char* chunk = stored.data();
        if (pipeline == Pipeline::Deflate && (filters & 1u) == 0) {
            inflated.resize(size_t(chunkBytes));
            const DecodeOutcome outcome =
                inflateExactly(stored.data(), int64_t(size), inflated.data(), int64_t(chunkBytes));
            // zlib's own state that cannot be had is the machine's, not the file's.
            if (outcome == DecodeOutcome::NoMemory)
                throw std::bad_alloc();
            if (outcome != DecodeOutcome::Decoded)
                return false;
            chunk = inflated.data();
        } else if (size != chunkBytes) {
            return false;
        }
        visit(offset, chunk);
    }
    return true;
}

} // namespace

bool chunkIndexComplete(hid_t dataset)
{
    H5Id plist(H5Dget_create_plist(dataset), H5Pclose);
    H5Id space(H5Dget_space(dataset), H5Sclose);
    ChunkGrid grid;
    hsize_t indexed = 0;
    // The dataset's own space, not H5S_ALL, which this call mishandles.
    return plist.valid() && space.valid() && readChunkGrid(dataset, plist.get(), grid) &&
           H5Dget_num_chunks(dataset, space.get(), &indexed) >= 0 && indexed == grid.chunkCount;
}

bool chunksWhole(hid_t dataset)
{
    H5Id plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid())
        return false;
    if (H5Pget_layout(plist.get()) != H5D_CHUNKED)
        return true;
    ChunkGrid grid;
    size_t elementSize = 0;
    return forEachWholeChunk(dataset, grid, elementSize, [](const hsize_t*, const unsigned char*) {});
}

bool readChunks(hid_t dataset, hid_t memType, void* out)
{
    H5Id fileType(H5Dget_type(dataset), H5Tclose);
    if (!fileType.valid() || H5Tget_size(fileType.get()) != H5Tget_size(memType))
        return false;
    auto* target = static_cast<unsigned char*>(out);
    ChunkGrid grid;
    size_t elementSize = 0;
    if (!forEachWholeChunk(dataset, grid, elementSize, [&](const hsize_t* offset, const unsigned char* chunk) {
            copyChunk(grid, offset, chunk, elementSize, target);
        }))
        return false;

    if (H5Tequal(fileType.get(), memType) > 0)
        return true;
    uint64_t elements = 1;
    for (int a = 0; a < grid.rank; ++a)
        elements *= grid.dims[a];
    return H5Tconvert(fileType.get(), memType, size_t(elements), out, nullptr, H5P_DEFAULT) >= 0;
}

} // namespace detail
} // namespace mistport
