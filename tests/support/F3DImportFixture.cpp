// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DImportFixture.cpp
/// @brief Helpers of the Field3D import tests.
#include "tests/support/F3DImportFixture.h"

#include "tests/support/TempFolder.h"

#include <cstdio>

namespace trxtest {

F3DMappings::F3DMappings(std::initializer_list<std::pair<int, const char*>> pairs)
{
    // Records are appended in pair order, and that order gives the index that scale() takes.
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
    // The index is not checked and must be below the number of pairs; returning *this lets calls
    // chain, as in F3DMappings{{0, "density"}}.scale(0, 2.0f).
    records_[index].scale = value;
    return *this;
}

std::string f3dTempPath(const std::string& name)
{
    // The name "dense" gives "mistport_import_dense.f3d" in the process's temporary folder.
    return processTempFolder().file("mistport_import_" + name + ".f3d");
}

std::string F3DFileTest::path(const std::string& name)
{
    // The name is recorded when it is handed out, so TearDown removes it whether or not the test
    // wrote the file.
    files_.push_back(f3dTempPath(name));
    return files_.back();
}

void F3DFileTest::TearDown()
{
    // The result of std::remove is ignored, so a name whose file was never written is not an
    // error.
    for (const std::string& f : files_) std::remove(f.c_str());
}

bool writeF3DFile(const std::string& path, const std::string& partition, const F3DFixtureMapping& mapping,
                  const std::vector<F3DFixtureLayer>& layers, const std::vector<F3DFixtureMeta>& metadata)
{
    F3DWriter writer(path);
    writer.setVersion(1, 7, 3);
    // Global metadata is added before the partition and its layers.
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
    // Extents and data window are the same box, so the layer's data covers its whole extent.
    layer.extents = layer.dataWindow = box;
    layer.value = std::move(value);
    return layer;
}

bool writeF3DPartitionedFile(const std::string& path, int size, int partitions)
{
    F3DWriter writer(path);
    writer.setVersion(1, 7, 3);
    F3DFixtureLayer field = f3dDenseLayer("density", F3DFixtureBox{{0, 0, 0}, {size - 1, size - 1, size - 1}}, 1,
                                          F3DFixtureType::Float, [](int, int, int, int) { return 0.0; });
    field.className = "SparseField";
    // The field partition maps size voxels per axis starting at world 0, so each voxel spans one
    // world unit.
    writer.addPartition("field.0", F3DFixtureMapping::scaleTranslate(size, size, size, 0, 0, 0));
    writer.addLayer("field.0", field);
    for (int p = 0; p < partitions; ++p) {
        // With size 5, partitions 0 to 3 sit at v = 0, 2, 4 and 1.
        const int v = (p * 7) % size;
        const std::string partition = "dot." + std::to_string(p);
        // One voxel over one world unit, placed at world v.
        writer.addPartition(partition, F3DFixtureMapping::scaleTranslate(1, 1, 1, v, v, v));
        writer.addLayer(partition, f3dDenseLayer("density", F3DFixtureBox{{v, v, v}, {v, v, v}}, 1,
                                                 F3DFixtureType::Float,
                                                 [p](int, int, int, int) { return p + 1.0; }));
    }
    return writer.close();
}

} // namespace trxtest
