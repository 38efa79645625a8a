// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DImportFixture.h
/// @brief Helpers of the Field3D import tests: mapping records, temporary
///        file names and files of one partition.
#pragma once

#include "cacheio/MappingRecords.h"
#include "tests/support/F3DWriter.h"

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

/// A file name in the test's temporary folder.
std::string f3dTempPath(const std::string& name);

/// Writes a file with one partition and the given layers and global
/// metadata. @return false when anything failed.
bool writeF3DFile(const std::string& path, const std::string& partition, const F3DFixtureMapping& mapping,
                  const std::vector<F3DFixtureLayer>& layers, const std::vector<F3DFixtureMeta>& metadata = {});

/// A dense layer over the box (extents and data window alike).
F3DFixtureLayer f3dDenseLayer(const std::string& name, const F3DFixtureBox& box, int components,
                              F3DFixtureType type, std::function<double(int, int, int, int)> value);

} // namespace trxtest
