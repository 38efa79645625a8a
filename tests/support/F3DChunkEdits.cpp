// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DChunkEdits.cpp
/// @brief Rewriting how a dataset of a Field3D test file is stored.
#include "tests/support/F3DChunkEdits.h"

#include "tests/support/H5Handle.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace trxtest {

namespace {

/// A dataset's element type, extent and bytes, taken out of the file.
struct Taken {
    // -1 marks that no type has been read yet; takeDataset fills it in.
    H5Handle type{-1, H5Tclose};
    std::vector<hsize_t> dims;
    std::vector<unsigned char> bytes;
};

/// Reads the dataset at @p link of the open file and removes its link.
bool takeDataset(hid_t file, const std::string& link, Taken& out)
{
    // Each handle is opened only when the one before it succeeded and is -1 otherwise, so the
    // single check below covers every failed step.
    H5Handle dset{H5Dopen2(file, link.c_str(), H5P_DEFAULT), H5Dclose};
    H5Handle space{dset.id >= 0 ? H5Dget_space(dset.id) : -1, H5Sclose};
    out.type.id = dset.id >= 0 ? H5Dget_type(dset.id) : -1;
    const int rank = space.id >= 0 ? H5Sget_simple_extent_ndims(space.id) : -1;
    // A rank below 1 is refused: a scalar dataspace gives 0 and a failure gives -1, and chunking
    // needs a first axis.
    if (out.type.id < 0 || rank < 1)
        return false;
    out.dims.resize(size_t(rank));
    H5Sget_simple_extent_dims(space.id, out.dims.data(), nullptr);
    hsize_t count = 1;
    for (hsize_t n : out.dims)
        count *= n;
    // The buffer is elements times element size; dims {4, 3} of 4-byte floats give 48 bytes.
    out.bytes.resize(size_t(count) * H5Tget_size(out.type.id));
    // The link is deleted only after the read succeeded, which frees the name for the dataset the
    // caller creates next.
    return H5Dread(dset.id, out.type.id, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.bytes.data()) >= 0 &&
           H5Ldelete(file, link.c_str(), H5P_DEFAULT) >= 0;
}

std::string deflated(const unsigned char* data, size_t size)
{
    // compressBound gives the worst-case size, and compress2 shrinks length to the bytes actually
    // written at level 9; a failure returns an empty string, which storedChunk treats as an error.
    uLongf length = compressBound(uLong(size));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &length, data, uLong(size), 9) != Z_OK)
        return std::string();
    out.resize(length);
    return out;
}

/// The shuffle filter's output: byte b of every element, for b in turn.
std::vector<unsigned char> shuffled(const std::vector<unsigned char>& in, size_t elementSize)
{
    // Two 4-byte elements ABCD and EFGH become AEBFCGDH.
    std::vector<unsigned char> out(in.size());
    const size_t n = in.size() / elementSize;
    for (size_t i = 0; i < n; ++i)
        for (size_t b = 0; b < elementSize; ++b)
            out[b * n + i] = in[i * elementSize + b];
    return out;
}

/// The bytes that store one chunk, and its filter mask.
bool storedChunk(F3DChunkEdit edit, F3DChunkFilters filters, const std::vector<unsigned char>& chunk,
                 size_t inExtent, size_t elementSize, std::string& bytes, uint32_t& mask)
{
    const bool filtered = filters != F3DChunkFilters::None;
    // A set bit in the filter mask marks the pipeline filter at that position as skipped: 3 skips
    // both shuffle and deflate, 1 skips deflate alone.
    const uint32_t skipAll = filters == F3DChunkFilters::ShuffleDeflate ? 3u : filtered ? 1u : 0u;
    std::vector<unsigned char> data = chunk;
    mask = 0;
    switch (edit) {
    case F3DChunkEdit::Raw:
    case F3DChunkEdit::RawShort:
        mask = skipAll;
        // Raw edits store the unfiltered chunk with every filter marked skipped; RawShort drops
        // the last element.
        bytes.assign(data.begin(), data.end() - (edit == F3DChunkEdit::RawShort ? elementSize : 0));
        return true;
    // Short, Long and InExtent change the chunk before it is filtered; Long pads one zero element.
    case F3DChunkEdit::Short: data.resize(data.size() - elementSize); break;
    case F3DChunkEdit::Long: data.resize(data.size() + elementSize, 0); break;
    // Keeps only the bytes inside the dataset's extent, dropping the zero padding of an edge
    // chunk.
    case F3DChunkEdit::InExtent: data.resize(inExtent); break;
    default: break;
    }
    // With no filters the altered bytes are stored as they are, and Cut stores the whole chunk.
    if (!filtered) {
        bytes.assign(data.begin(), data.end());
        return true;
    }
    if (filters == F3DChunkFilters::ShuffleDeflate)
        data = shuffled(data, elementSize);
    bytes = deflated(data.data(), data.size());
    // Cut halves the deflate stream only after compressing, so the stream itself is truncated.
    if (edit == F3DChunkEdit::Cut)
        bytes.resize(bytes.size() / 2);
    // An empty result means deflating failed.
    return !bytes.empty();
}

} // namespace

bool f3dRewriteChunks(const std::string& path, const std::string& link, unsigned long long rows,
                      F3DChunkFilters filters, const std::vector<F3DChunkEdit>& edits, bool swapByteOrder)
{
    // Turns off HDF5's automatic error printing, so failing calls only return negative values
    // here.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Handle file{H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose};
    Taken taken;
    if (file.id < 0 || rows == 0 || !takeDataset(file.id, link, taken))
        return false;
    if (swapByteOrder) {
        H5Handle swapped{H5Tcopy(taken.type.id), H5Tclose};
        // Big-endian goes to big otherwise: little-endian becomes big-endian, and any other order
        // becomes little-endian.
        const H5T_order_t order = H5Tget_order(taken.type.id) == H5T_ORDER_LE ? H5T_ORDER_BE : H5T_ORDER_LE;
        // H5Tconvert rewrites the bytes in place from the original type to the swapped one; the
        // element count is the byte size over the element size.
        if (swapped.id < 0 || H5Tset_order(swapped.id, order) < 0 ||
            H5Tconvert(taken.type.id, swapped.id, taken.bytes.size() / H5Tget_size(taken.type.id),
                       taken.bytes.data(), nullptr, H5P_DEFAULT) < 0)
            return false;
        // After the swap the new dataset is created with the swapped type, and the data bytes
        // already match it.
        std::swap(taken.type.id, swapped.id);
    }
    const size_t elementSize = H5Tget_size(taken.type.id);
    std::vector<hsize_t> chunkDims = taken.dims;
    // Chunks span rows along the first axis and all of the other axes: dims {10, 4} with rows 4
    // give chunks of {4, 4} at rows 0, 4 and 8, the last holding 2 real rows.
    chunkDims[0] = rows;
    H5Handle space{H5Screate_simple(int(taken.dims.size()), taken.dims.data(), nullptr), H5Sclose};
    H5Handle dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    // The pipeline must name the filters for a reader to undo them; shuffle is set before deflate,
    // so the pipeline runs shuffle first.
    if (space.id < 0 || dcpl.id < 0 || H5Pset_chunk(dcpl.id, int(chunkDims.size()), chunkDims.data()) < 0 ||
        (filters == F3DChunkFilters::ShuffleDeflate && H5Pset_shuffle(dcpl.id) < 0) ||
        (filters != F3DChunkFilters::None && H5Pset_deflate(dcpl.id, 9) < 0))
        return false;
    H5Handle dset{H5Dcreate2(file.id, link.c_str(), taken.type.id, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
                H5Dclose};
    if (dset.id < 0)
        return false;

    // The bytes of one slice along the first axis.
    const size_t rowBytes = taken.bytes.size() / size_t(taken.dims[0]);
    const size_t chunkBytes = size_t(rows) * rowBytes;
    for (hsize_t first = 0, c = 0; first < taken.dims[0]; first += rows, ++c) {
        const F3DChunkEdit edit = c < edits.size() ? edits[size_t(c)] : F3DChunkEdit::Whole;
        // A Missing chunk is never written, so it stays out of the chunk index.
        if (edit == F3DChunkEdit::Missing)
            continue;
        // Bytes of the chunk inside the extent: with 10 rows, rows 4 and first 8, this is 2 rows.
        const size_t inExtent = size_t(std::min<hsize_t>(rows, taken.dims[0] - first)) * rowBytes;
        // The zeroed buffer pads an edge chunk past the extent, as libhdf5 does.
        std::vector<unsigned char> chunk(chunkBytes, 0);
        std::memcpy(chunk.data(), taken.bytes.data() + size_t(first) * rowBytes, inExtent);
        std::string bytes;
        uint32_t mask = 0;
        if (!storedChunk(edit, filters, chunk, inExtent, elementSize, bytes, mask))
            return false;
        std::vector<hsize_t> offset(taken.dims.size(), 0);
        offset[0] = first;
        // H5Dwrite_chunk stores the bytes as given without running the pipeline; the mask tells a
        // reader which filters to skip.
        if (H5Dwrite_chunk(dset.id, H5P_DEFAULT, mask, offset.data(), bytes.size(), bytes.data()) < 0)
            return false;
    }
    return true;
}

bool f3dReplaceDatasetNeverWritten(const std::string& path, const std::string& link, double fill)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Handle file{H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose};
    Taken taken;
    if (file.id < 0 || !takeDataset(file.id, link, taken))
        return false;
    H5Handle space{H5Screate_simple(int(taken.dims.size()), taken.dims.data(), nullptr), H5Sclose};
    H5Handle dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    // Contiguous layout with late allocation allocates storage only on the first write, and none
    // follows, so reads give the fill value; fill is given as a double and converted to the
    // dataset's type.
    if (space.id < 0 || dcpl.id < 0 || H5Pset_layout(dcpl.id, H5D_CONTIGUOUS) < 0 ||
        H5Pset_alloc_time(dcpl.id, H5D_ALLOC_TIME_LATE) < 0 || H5Pset_fill_value(dcpl.id, H5T_NATIVE_DOUBLE, &fill) < 0)
        return false;
    H5Handle dset{H5Dcreate2(file.id, link.c_str(), taken.type.id, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
                H5Dclose};
    return dset.id >= 0;
}

} // namespace trxtest
