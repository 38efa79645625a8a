// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/VdbExport.cpp
/// @brief The frame's grids, built leaf by leaf, written by OpenVDB.
#include <openvdb/openvdb.h>
#include <openvdb/io/File.h>

#include "gridshift/VdbGrids.h"

#include "cache/IUlv.h"
#include "cacheio/ChannelNames.h"
#include "core/HeapString.h"
#include "core/TransformInverse.h"
#include "platform/FileLock.h"
#include "platform/FileRewrite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>

namespace gridshift {

namespace {

/// Grids that are written together or not at all: a single channel, or the
/// velocity and colour trios, which only make sense complete.
struct ExportedGroup {
    int count;
    int channels[3];
};

// The exported channels in file order. Each grid is named after its channel
// in TrxChannelNames, where readers of these files find the channels.
constexpr ExportedGroup kExportedGroups[] = {
    {1, {2}},        // Smoke_trx
    {1, {1}},        // Temperature_trx
    {1, {10}},       // Fuel_trx
    {3, {4, 5, 6}},  // VelocityX_trx, VelocityY_trx, VelocityZ_trx
    {3, {7, 8, 9}},  // ColorR_trx, ColorG_trx, ColorB_trx
};
constexpr int kGroupCount = static_cast<int>(sizeof(kExportedGroups) / sizeof(kExportedGroups[0]));

// The channel's name in TrxChannelNames; null for a channel without one.
constexpr const char* trxChannelName(int channel)
{
    for (const CacheIO::ChannelNameEntry& entry : CacheIO::TrxChannelNames) {
        if (entry.channel == channel) return entry.name;
    }
    return nullptr;
}

constexpr bool everyExportedChannelNamed()
{
    for (const ExportedGroup& group : kExportedGroups) {
        for (int i = 0; i < group.count; ++i) {
            if (trxChannelName(group.channels[i]) == nullptr) return false;
        }
    }
    return true;
}
static_assert(everyExportedChannelNamed(), "every exported channel has a name");

bool groupPresent(IUlv* frame, const ExportedGroup& group)
{
    for (int i = 0; i < group.count; ++i) {
        if (!frame->hasChannel(group.channels[i])) return false;
    }
    return true;
}

// The inverted frame transform {M, t} as OpenVDB's row-vector matrix: M in
// rows 0 to 2, t in row 3, column 3 = (0, 0, 0, 1).
openvdb::math::Mat4d indexToWorldMatrix(const float inverse[12])
{
    openvdb::math::Mat4d m = openvdb::math::Mat4d::identity();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) m(row, col) = static_cast<double>(inverse[row * 3 + col]);
    }
    return m;
}

// io::File's write with every failure of the stream caught. io::File::write
// opens the file, hands the stream to the archive writer and closes it
// without looking at the stream again, so a write that the system refuses (a
// full disk) leaves a truncated file and reports success. The archive writer
// also stores the positions that tellp() reports as the grids' offsets in the
// file without checking them, and a failed position query reports -1 without
// setting the stream's state. This hands the archive writer, with the same
// settings (the bytes are the same), a stream over a file that the caller
// opened, whose buffer keeps the first failed write, seek or position query,
// and checks it once everything is out.
class CheckedVdbFile : public openvdb::io::File {
public:
    using openvdb::io::File::File;

    /// @return false when any call of the stream failed while the file was
    ///         written.
    bool writeTo(int descriptor, const platform::DescriptorOutputBuffer::SeekCall& seek,
                 const openvdb::GridCPtrVec& grids, const openvdb::MetaMap& meta) const
    {
        platform::DescriptorOutputBuffer buffer(descriptor, seek);
        std::ostream out(&buffer);
        openvdb::io::Archive::write(out, grids, /*seekable=*/true, meta);
        out.flush();
        return buffer.finish() == 0 && !out.fail();
    }
};

// Whole seconds of a wait, for a message.
long long secondsOf(std::chrono::milliseconds wait)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
}

// Writes the file so that the destination keeps what the user had (see
// writeVdbFile); a write that fails, or an exception, abandons the rewrite.
// A destination that another program keeps locked is named on standard
// error, once the wait is noticeable and again when it is given up.
int writeVdbGrids(const char* path, const openvdb::GridCPtrVec& grids, const openvdb::MetaMap& meta,
                  const platform::DescriptorOutputBuffer::SeekCall& seek, const platform::FileSet* sources)
{
    const std::chrono::milliseconds limit = platform::lockWaitTimes().limit;
    const auto waiting = [path, limit] {
        std::fprintf(stderr, "%s is locked by another program: waiting for it (at most %lld s)\n", path,
                     secondsOf(limit));
        std::fflush(stderr);
    };
    platform::FileRewrite output;
    const int error = output.open(path, waiting, sources);
    if (error == ETIMEDOUT) {
        std::fprintf(stderr, "%s is still locked by another program after %lld s: not written, left as it was\n",
                     path, secondsOf(limit));
        std::fflush(stderr);
    }
    if (error != 0) return kVdbExportWriteFailed;
    if (!CheckedVdbFile(path).writeTo(::fileno(output.stream()), seek, grids, meta)) return kVdbExportWriteFailed;
    if (output.finish() == 0) return kVdbExportOk;
    if (output.nameMoved()) return kVdbExportNameMoved;
    return output.named() ? kVdbExportFolderNotSynced : kVdbExportWriteFailed;
}

// Gives the grid list back through releaseVdbGrids when the export ends,
// however it ends: a failed build leaves its grids, and memory, behind.
class ReleasedOnExit {
public:
    explicit ReleasedOnExit(openvdb::GridPtrVec& list) : list_(list) {}
    ~ReleasedOnExit() { releaseVdbGrids(list_); }
    ReleasedOnExit(const ReleasedOnExit&) = delete;
    ReleasedOnExit& operator=(const ReleasedOnExit&) = delete;

private:
    openvdb::GridPtrVec& list_;
};

} // namespace

void releaseVdbGrids(openvdb::GridPtrVec& list) noexcept
{
    for (openvdb::GridBase::Ptr& grid : list) {
        // The root's clear() deletes its children, each of which deletes its
        // own: nothing is gathered, nothing allocated. The tree left empty
        // gathers nothing when the grid is destroyed.
        if (grid.use_count() == 1) {
            if (auto* floatGrid = dynamic_cast<openvdb::FloatGrid*>(grid.get())) floatGrid->tree().root().clear();
        }
        grid.reset();
    }
    list.clear();
}

void initializeOpenVdb()
{
    static const bool initialized = (openvdb::initialize(), true);
    (void)initialized;
}

void denseToFloatGrid(const float* values, openvdb::GridBase::Ptr& slot, const int resolution[3],
                      const KUtils::HeapString& name, float scale)
{
    using Leaf = openvdb::FloatTree::LeafNodeType;
    constexpr int kDim = static_cast<int>(Leaf::DIM);
    constexpr int kLog2 = static_cast<int>(Leaf::LOG2DIM);

    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    slot = grid;
    grid->setName(name.c_str());

    const int nx = resolution[0], ny = resolution[1], nz = resolution[2];
    if (nx <= 0 || ny <= 0 || nz <= 0) return;
    const int64_t rowStride = nx;
    const int64_t sliceStride = static_cast<int64_t>(nx) * ny;

    // A setValue through an accessor creates each leaf filled with the
    // background (0, inactive) and then sets its voxels in the box active.
    // The same leaves are made here a row of leaves along x at a time: the
    // source rows are read once, in order, and scattered into the leaves'
    // z-fastest buffers; the leaves then enter the tree as they are.
    // Leaf origins are counted in 64 bits: the origin after the last leaf
    // of an axis of more than INT_MAX - 7 voxels is beyond the int range.
    openvdb::FloatTree& tree = grid->tree();
    const int leavesX = static_cast<int>((int64_t{nx} + kDim - 1) / kDim);
    std::vector<std::unique_ptr<Leaf>> row(static_cast<size_t>(leavesX));
    std::vector<float*> buffers(static_cast<size_t>(leavesX));
    for (int64_t z0 = 0; z0 < nz; z0 += kDim) {
        const int zn = static_cast<int>(std::min<int64_t>(kDim, nz - z0));
        for (int64_t y0 = 0; y0 < ny; y0 += kDim) {
            const int yn = static_cast<int>(std::min<int64_t>(kDim, ny - y0));
            for (int i = 0; i < leavesX; ++i) {
                const openvdb::Coord origin(i * kDim, static_cast<int>(y0), static_cast<int>(z0));
                row[i] = std::make_unique<Leaf>(origin, 0.0f, false);
                buffers[i] = row[i]->buffer().data();
            }
            for (int dz = 0; dz < zn; ++dz) {
                for (int dy = 0; dy < yn; ++dy) {
                    const float* src = values + (z0 + dz) * sliceStride + (y0 + dy) * rowStride;
                    const int inLeaf = (dy << kLog2) | dz;  // offset of (0, dy, dz)
                    for (int i = 0; i < leavesX; ++i) {
                        const int xn = std::min(kDim, nx - i * kDim);
                        const float* s = src + i * kDim;
                        float* dst = buffers[i] + inLeaf;
                        for (int dx = 0; dx < xn; ++dx) dst[dx << (2 * kLog2)] = scale * s[dx];
                    }
                }
            }
            for (int i = 0; i < leavesX; ++i) {
                Leaf& leaf = *row[i];
                const int xn = std::min(kDim, nx - i * kDim);
                if (xn == kDim && yn == kDim && zn == kDim) {
                    leaf.setValuesOn();
                } else {
                    for (int dx = 0; dx < xn; ++dx) {
                        for (int dy = 0; dy < yn; ++dy) {
                            for (int dz = 0; dz < zn; ++dz) {
                                leaf.setActiveState(static_cast<openvdb::Index>(
                                    (dx << (2 * kLog2)) | (dy << kLog2) | dz), true);
                            }
                        }
                    }
                }
                // The tree adopts the leaf only once its path exists; until
                // then (an allocation may throw) the row still owns it.
                tree.addLeaf(row[i].get());
                row[i].release();
            }
        }
    }
}

int buildVdbGrids(IUlv* frame, openvdb::GridPtrVec& list)
{
    initializeOpenVdb();
    list.clear();

    int resolution[3];
    frame->getResolution(resolution);
    float transform[12];
    frame->getTransform(transform);
    // The frame maps world to index space; the grids need the inverse. A
    // transform without one cannot place the grids anywhere.
    if (!KUtils::invertAffineTransform(transform)) return kVdbExportWriteFailed;
    const openvdb::math::Mat4d indexToWorld = indexToWorldMatrix(transform);

    bool present[kGroupCount];
    size_t gridCount = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        present[g] = groupPresent(frame, kExportedGroups[g]);
        if (present[g]) gridCount += static_cast<size_t>(kExportedGroups[g].count);
    }
    list.resize(gridCount);

    size_t next = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        if (!present[g]) continue;
        const ExportedGroup& group = kExportedGroups[g];
        for (int i = 0; i < group.count; ++i) {
            const int channel = group.channels[i];
            const float* values = frame->getChannel(channel);
            if (values == nullptr) return kVdbExportChannelFailed;
            denseToFloatGrid(values, list[next++], resolution, KUtils::HeapString(trxChannelName(channel)), 1.0f);
        }
    }

    for (const openvdb::GridBase::Ptr& grid : list) {
        grid->setTransform(openvdb::math::Transform::createLinearTransform(indexToWorld));
    }
    return kVdbExportOk;
}

namespace {

// writeVdbFile's body, with the seam for seeks and the files that must not
// be written (null for none).
int writeFrame(const char* path, IUlv* frame, const platform::DescriptorOutputBuffer::SeekCall& seek,
               const platform::FileSet* sources)
{
    try {
        openvdb::GridPtrVec grids;
        const ReleasedOnExit release(grids);
        const int status = buildVdbGrids(frame, grids);
        if (status != kVdbExportOk) return status;

        const openvdb::GridCPtrVec constGrids(grids.begin(), grids.end());
        openvdb::MetaMap meta;
        meta.insertMeta("TarvelVDBVer", openvdb::Int32Metadata(0));
        return writeVdbGrids(path, constGrids, meta, seek, sources);
    } catch (...) {
        // OpenVDB's I/O error (the file cannot be opened), and equally any
        // other OpenVDB error (a transform it finds nearly singular) or a
        // failed allocation: the frame fails, the converter goes on. The
        // grids are already given back, without allocating.
        return kVdbExportWriteFailed;
    }
}

} // namespace

int writeVdbFile(const char* path, IUlv* frame) { return writeFrame(path, frame, {}, nullptr); }

int writeVdbFile(const char* path, IUlv* frame, const platform::FileSet& sources)
{
    return writeFrame(path, frame, {}, &sources);
}

int writeVdbFile(const char* path, IUlv* frame, const platform::DescriptorOutputBuffer::SeekCall& seek)
{
    return writeFrame(path, frame, seek, nullptr);
}

} // namespace gridshift
