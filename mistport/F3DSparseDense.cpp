// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DSparseDense.cpp
/// @brief Sparse layers read into dense storage, slice by slice.
#include "mistport/F3DSparseDense.h"

#include "mistport/F3DChunkRead.h"
#include "mistport/F3DHdf5.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mistport {
namespace detail {

namespace {

/// Blocks whose flags and empty values are read at once.
constexpr uint64_t kSliceBlocks = 4096;
/// Rows of small blocks are read in batches of about this size; a larger
/// row is read only where it meets the window.
constexpr uint64_t kBatchBytes = 64 * 1024;

uint64_t saturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}

/// The part of one block inside the window, relative to the window's
/// minimum corner: [lo, hi) per axis.
struct BlockBox {
    int64_t lo[3];
    int64_t hi[3];
};

BlockBox blockBox(uint64_t id, const F3DSparseBlocks& layout, const int64_t size[3])
{
    const uint64_t bx = uint64_t(layout.blockRes[0]), by = uint64_t(layout.blockRes[1]);
    const uint64_t coord[3] = {id % bx, (id / bx) % by, id / (bx * by)};
    const int64_t side = int64_t(1) << layout.blockOrder;
    BlockBox box;
    for (int a = 0; a < 3; ++a) {
        box.lo[a] = int64_t(coord[a]) << layout.blockOrder;
        box.hi[a] = std::min(box.lo[a] + side, size[a]);
    }
    return box;
}

/// Writes into the dense storage: its bytes, the window's size and the
/// bytes of one voxel (all components).
class DenseTarget {
public:
    DenseTarget(F3DElements& elements, const int64_t size[3], size_t voxelBytes)
        : bytes_(static_cast<unsigned char*>(elements.data())), voxelBytes_(voxelBytes)
    {
        std::copy(size, size + 3, size_);
    }

    /// Every voxel of the box takes the one voxel value at @p value.
    void fill(const BlockBox& box, const unsigned char* value)
    {
        for (int64_t z = box.lo[2]; z < box.hi[2]; ++z)
            for (int64_t y = box.lo[1]; y < box.hi[1]; ++y) {
                unsigned char* to = at(box.lo[0], y, z);
                for (int64_t x = box.lo[0]; x < box.hi[0]; ++x, to += voxelBytes_)
                    std::memcpy(to, value, voxelBytes_);
            }
    }

    /// The box takes its voxels from a whole block row at @p row.
    void copy(const BlockBox& box, int32_t order, const unsigned char* row)
    {
        const size_t run = size_t(box.hi[0] - box.lo[0]) * voxelBytes_;
        for (int64_t z = box.lo[2]; z < box.hi[2]; ++z)
            for (int64_t y = box.lo[1]; y < box.hi[1]; ++y) {
                const int64_t inBlock = (((z - box.lo[2]) << order) + (y - box.lo[1])) << order;
                std::memcpy(at(box.lo[0], y, z), row + size_t(inBlock) * voxelBytes_, run);
            }
    }

private:
    unsigned char* at(int64_t x, int64_t y, int64_t z) const
    {
        return bytes_ + size_t(x + size_[0] * (y + size_[1] * z)) * voxelBytes_;
    }

    unsigned char* bytes_;
    int64_t size_[3];
    size_t voxelBytes_;
};

/// Reads the part of block row @p row inside the window straight into the
/// dense storage: in the row, the box's voxels are runs along x, one per
/// (y, z); in memory, the same box of the window. Both selections list the
/// voxels z, then y, then x, then component first to last.
bool readRowPart(hid_t data, hid_t memType, uint64_t row, const BlockBox& box, int32_t order,
                 const int64_t size[3], int components, void* dense)
{
    const hsize_t comps = hsize_t(components);
    const hsize_t side = hsize_t(1) << order;
    H5Id fileSpace(H5Dget_space(data), H5Sclose);
    if (!fileSpace.valid())
        return false;
    const hsize_t stride[2] = {1, side * comps};
    const hsize_t count[2] = {1, hsize_t(box.hi[1] - box.lo[1])};
    const hsize_t block[2] = {1, hsize_t(box.hi[0] - box.lo[0]) * comps};
    for (int64_t z = box.lo[2]; z < box.hi[2]; ++z) {
        const hsize_t start[2] = {row, hsize_t(z - box.lo[2]) * side * side * comps};
        if (H5Sselect_hyperslab(fileSpace.get(), z == box.lo[2] ? H5S_SELECT_SET : H5S_SELECT_OR, start, stride,
                                count, block) < 0)
            return false;
    }
    const hsize_t dims[3] = {hsize_t(size[2]), hsize_t(size[1]), hsize_t(size[0]) * comps};
    H5Id memSpace(H5Screate_simple(3, dims, nullptr), H5Sclose);
    const hsize_t memStart[3] = {hsize_t(box.lo[2]), hsize_t(box.lo[1]), hsize_t(box.lo[0]) * comps};
    const hsize_t memBlock[3] = {hsize_t(box.hi[2] - box.lo[2]), hsize_t(box.hi[1] - box.lo[1]),
                                 hsize_t(box.hi[0] - box.lo[0]) * comps};
    const hsize_t one[3] = {1, 1, 1};
    if (!memSpace.valid() ||
        H5Sselect_hyperslab(memSpace.get(), H5S_SELECT_SET, memStart, nullptr, one, memBlock) < 0)
        return false;
    return H5Dread(data, memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, dense) >= 0;
}

} // namespace

uint64_t sparseFormBytes(uint64_t numBlocks, uint64_t occupied, int32_t blockOrder, int components,
                         F3DDataType type)
{
    const uint64_t valueBytes = f3dElementBytes(type) * uint64_t(components);
    const uint64_t perBlock = 1 + sizeof(int64_t) + valueBytes;
    const uint64_t rowBytes = saturatingMultiply(uint64_t(1) << (3 * blockOrder), valueBytes);
    return saturatingAdd(saturatingMultiply(numBlocks, perBlock), saturatingMultiply(occupied, rowBytes));
}

F3DStatus readSparseAsDense(const SparseDatasets& sets, const F3DSparseBlocks& layout, const F3DBox& window,
                            int components, F3DDataType type, uint64_t occupied, uint64_t denseCount,
                            F3DElements& out)
{
    const int64_t size[3] = {window.size(0), window.size(1), window.size(2)};
    const uint64_t numBlocks = uint64_t(layout.blockRes[0]) * uint64_t(layout.blockRes[1]) * uint64_t(layout.blockRes[2]);
    const size_t voxelBytes = f3dElementBytes(type) * size_t(components);
    const uint64_t rowElements = (uint64_t(1) << (3 * layout.blockOrder)) * uint64_t(components);
    const uint64_t rowBytes = rowElements * f3dElementBytes(type);

    // The datasets are read a slice at a time through libhdf5, which reads a
    // chunk missing from the file as its fill value and a short deflate
    // stream past its buffer: every chunk is checked whole first.
    if (!chunksWhole(sets.flags) || !chunksWhole(sets.emptyValues) || (occupied > 0 && !chunksWhole(sets.data)))
        return F3DStatus::BadData;

    H5Id emptyOwned, dataOwned;
    const hid_t emptyType = fieldMemoryType(sets.emptyValues, type, emptyOwned);
    const hid_t dataType = occupied > 0 ? fieldMemoryType(sets.data, type, dataOwned) : H5T_NATIVE_FLOAT;
    if (emptyType < 0 || dataType < 0)
        return F3DStatus::BadData;

    F3DElements dense;
    dense.resize(type, size_t(denseCount));
    DenseTarget target(dense, size, voxelBytes);

    const uint64_t slice = std::min(numBlocks, kSliceBlocks);
    chargeFileDataStorage(size_t(slice));
    std::vector<signed char> flags(static_cast<size_t>(slice));
    F3DElements empties;
    empties.resize(type, size_t(slice) * size_t(components));
    // Small rows are read a batch at a time; large ones part by part.
    const bool batched = rowBytes <= kBatchBytes;
    const uint64_t batchRows = batched ? std::min(occupied, kBatchBytes / rowBytes) : 0;
    F3DElements batch;
    if (batchRows > 0)
        batch.resize(type, size_t(batchRows * rowElements));
    uint64_t batchFirst = 0, batchCount = 0;

    uint64_t row = 0;
    for (uint64_t first = 0; first < numBlocks; first += slice) {
        const uint64_t n = std::min(slice, numBlocks - first);
        if (!readRows(sets.flags, H5T_NATIVE_SCHAR, first, n, flags.data()) ||
            !readRows(sets.emptyValues, emptyType, first * uint64_t(components), n * uint64_t(components),
                      empties.data()))
            return F3DStatus::BadData;
        const auto* emptyBytes = static_cast<const unsigned char*>(empties.data());
        for (uint64_t b = 0; b < n; ++b) {
            const BlockBox box = blockBox(first + b, layout, size);
            if (flags[size_t(b)] == 0) {
                target.fill(box, emptyBytes + size_t(b) * voxelBytes);
                continue;
            }
            if (row >= occupied)
                return F3DStatus::BadData;
            if (!batched) {
                if (!readRowPart(sets.data, dataType, row, box, layout.blockOrder, size, components, dense.data()))
                    return F3DStatus::BadData;
            } else {
                if (row >= batchFirst + batchCount) {
                    batchFirst = row;
                    batchCount = std::min(batchRows, occupied - row);
                    if (!readRows(sets.data, dataType, batchFirst, batchCount, batch.data()))
                        return F3DStatus::BadData;
                }
                const auto* rows = static_cast<const unsigned char*>(batch.data());
                target.copy(box, layout.blockOrder, rows + size_t((row - batchFirst) * rowBytes));
            }
            ++row;
        }
    }
    if (row != occupied)
        return F3DStatus::BadData;
    out = std::move(dense);
    return F3DStatus::Ok;
}

} // namespace detail
} // namespace mistport
