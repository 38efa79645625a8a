// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DImportFixture.cpp
/// @brief Helpers of the Field3D import tests.
#include "tests/support/F3DImportFixture.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace trxtest {

F3DMappings::F3DMappings(std::initializer_list<std::pair<int, const char*>> pairs)
{
    for (const auto& [channel, name] : pairs) {
        CacheIO::GridMapping record;
        record.name = name;
        record.channel = channel;
        record.scale = 1.0f;
        records_.Append(record);
    }
}

F3DMappings& F3DMappings::scale(int index, float value)
{
    records_[index].scale = value;
    return *this;
}

std::string f3dTempPath(const std::string& name)
{
    return processTempFolder().file("mistport_import_" + name + ".f3d");
}

bool writeF3DFile(const std::string& path, const std::string& partition, const F3DFixtureMapping& mapping,
                  const std::vector<F3DFixtureLayer>& layers, const std::vector<F3DFixtureMeta>& metadata)
{
    F3DWriter writer(path);
    writer.setVersion(1, 7, 3);
    for (const F3DFixtureMeta& entry : metadata) writer.addGlobalMetadata(entry);
    writer.addPartition(partition, mapping);
    for (const F3DFixtureLayer& layer : layers) writer.addLayer(partition, layer);
    return writer.close();
}

F3DFixtureLayer f3dDenseLayer(const std::string& name, const F3DFixtureBox& box, int components,
                              F3DFixtureType type, std::function<double(int, int, int, int)> value)
{
    F3DFixtureLayer layer;
    layer.name = name;
    layer.components = components;
    layer.type = type;
    layer.extents = layer.dataWindow = box;
    layer.value = std::move(value);
    return layer;
}

} // namespace trxtest
