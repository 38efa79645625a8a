// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DImportFixture.h
/// @brief Helpers of the Field3D import tests: mapping records, temporary
///        file names and files of one partition.
#pragma once

#include "cache/TarvelFrameData.h"
#include "cacheio/MappingRecords.h"
#include "tests/support/F3DWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace trxtest {

/// Mapping records built from (channel, name) pairs, each with scale 1, or
/// with the given scale.
class F3DMappings {
public:
    F3DMappings(std::initializer_list<std::pair<int, const char*>> pairs);
    F3DMappings& scale(int index, float value);
    const CacheIO::GridMapping* data() const { return records_.data; }
    int count() const { return records_.count; }

private:
    CacheIO::GridMappingArray records_;
};

/// A reset frame to import into, and views of its channels.
struct F3DImportFrame {
    TarvelFrameData data;
    F3DImportFrame() { data.reset(false); }
    bool present(int channel) const { return data.channels[channel].present.load(); }
    const float* grid(int channel) const { return data.channels[channel].holder->values.data; }
    /// Voxels in a grid of the frame's resolution.
    int64_t voxels() const { return int64_t(data.resolution[0]) * data.resolution[1] * data.resolution[2]; }
    /// Where voxel (x, y, z) lies in such a grid.
    size_t index(int x, int y, int z) const
    {
        return size_t(x) + size_t(data.resolution[0]) * (size_t(y) + size_t(data.resolution[1]) * size_t(z));
    }
};

/// A test whose files, named through path(), are removed when it ends.
class F3DFileTest : public ::testing::Test {
protected:
    /// A file name in the temporary folder (f3dTempPath), removed in TearDown.
    std::string path(const std::string& name);
    void TearDown() override;

private:
    std::vector<std::string> files_;
};

/// A file name in the test's temporary folder.
std::string f3dTempPath(const std::string& name);

/// Writes a file with one partition and the given layers and global
/// metadata. @return false when anything failed.
bool writeF3DFile(const std::string& path, const std::string& partition, const F3DFixtureMapping& mapping,
                  const std::vector<F3DFixtureLayer>& layers, const std::vector<F3DFixtureMeta>& metadata = {});

/// A dense layer over the box (extents and data window alike).
F3DFixtureLayer f3dDenseLayer(const std::string& name, const F3DFixtureBox& box, int components,
                              F3DFixtureType type, std::function<double(int, int, int, int)> value);

/// A file of one empty sparse float "density" layer of size^3 voxels (voxel
/// size 1, from world 0) in partition "field.0", and @p partitions more
/// partitions "dot.0", "dot.1", ..., each a dense float "density" layer of
/// one voxel inside it: partition p holds voxel (v, v, v), v = (p * 7) %
/// size, of value p + 1. @return false when anything failed.
bool writeF3DPartitionedFile(const std::string& path, int size, int partitions);

} // namespace trxtest
