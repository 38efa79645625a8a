// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DWriter.h
/// @brief Writes Field3D (".f3d") test files in the HDF5 layout, and edits
///        them to make damaged ones.
///
/// Written from the layout description of Field3D files, independently of
/// the reader, so that the tests check the reader against the layout.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trxtest {

enum class F3DFixtureType { Half, Float, Double };

/// An inclusive box: min x, y, z then max x, y, z.
struct F3DFixtureBox {
    int min[3];
    int max[3];
    int size(int a) const { return max[a] - min[a] + 1; }
};

/// One metadata entry; `kind` is "string", "int", "float", "v3i" or "v3f".
struct F3DFixtureMeta {
    std::string name;
    std::string kind;
    std::string text;
    std::array<int, 3> ints{};
    std::array<float, 3> floats{};
};

/// A partition's mapping.
struct F3DFixtureMapping {
    enum class Kind { Null, MatrixLegacy, MatrixSampled, Frustum, Unknown };
    Kind kind = Kind::Null;
    /// MatrixLegacy: the local-to-world matrix, row-major.
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    /// MatrixSampled: (time, matrix) in the order written; Frustum: the
    /// sample times (both matrices then equal `matrix`).
    std::vector<std::pair<float, std::array<double, 16>>> samples;
    /// MatrixSampled: write no `num_time_samples` at all.
    bool omitSampleCount = false;

    static F3DFixtureMapping identityLegacy();
    /// Scale (sx, sy, sz) then translate (tx, ty, tz), in the legacy form.
    static F3DFixtureMapping scaleTranslate(double sx, double sy, double sz, double tx, double ty, double tz);
};

/// One layer. Values come from `value`: for dense and sparse layers
/// value(i, j, k, c) of voxel (i, j, k) (absolute) and component c; for MAC
/// layers value(i, j, k, axis) of face (i, j, k) relative to the data-window
/// minimum along that axis.
struct F3DFixtureLayer {
    std::string name;
    std::string className = "DenseField"; ///< "DenseField", "SparseField", "MACField" or any text.
    int components = 1;
    F3DFixtureType type = F3DFixtureType::Float;
    F3DFixtureBox extents{{0, 0, 0}, {7, 7, 7}};
    F3DFixtureBox dataWindow{{0, 0, 0}, {7, 7, 7}};
    std::function<double(int, int, int, int)> value;
    int blockOrder = 4;                  ///< Sparse: blocks of 2^order voxels per side.
    bool writeBitsPerComponent = true;   ///< Dense layers of early writers have none.
    bool compress = false;               ///< Chunk and deflate the voxel datasets.
    std::vector<F3DFixtureMeta> metadata;
    int mipLevels = -1;                  ///< >= 0: add a `mip_levels` group with that count.
};

/// Writes one file. Every call returns false once anything failed.
class F3DWriter {
public:
    explicit F3DWriter(const std::string& path);
    ~F3DWriter();

    bool ok() const;
    bool setVersion(int major, int minor, int patch);
    bool addGlobalMetadata(const F3DFixtureMeta& entry);
    /// Creates a partition group (e.g. "maya.0") with its mapping.
    bool addPartition(const std::string& internalName, const F3DFixtureMapping& mapping);
    /// Creates a partition group without a mapping group.
    bool addPartitionWithoutMapping(const std::string& internalName);
    bool addLayer(const std::string& internalPartition, const F3DFixtureLayer& layer);
    /// Closes the file; @return whether everything was written.
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The bit pattern of the half nearest to @p value.
uint16_t f3dHalfBits(double value);
/// The value of a half bit pattern.
float f3dHalfValue(uint16_t bits);

/// Edits of a written file, to make damaged ones. `object` is an HDF5 path
/// such as "/maya.0/density".
bool f3dSetIntAttribute(const std::string& path, const std::string& object, const std::string& name,
                        const std::vector<int>& values);
bool f3dSetStringAttribute(const std::string& path, const std::string& object, const std::string& name,
                           const std::string& value);
bool f3dSetDoubleAttribute(const std::string& path, const std::string& object, const std::string& name,
                           const std::vector<double>& values);
bool f3dRemoveAttribute(const std::string& path, const std::string& object, const std::string& name);
bool f3dRemoveLink(const std::string& path, const std::string& link);
/// Replaces a dataset by one of the given element type ("i8", "i16", "i32",
/// "f32", "f64") and shape, filled with zeros.
bool f3dReplaceDataset(const std::string& path, const std::string& link, const std::string& type,
                       const std::vector<uint64_t>& dims);
/// Replaces a dataset by a chunked one of that type and shape whose chunks
/// are never written, so that it claims far more than the file stores.
bool f3dReplaceDatasetUnwritten(const std::string& path, const std::string& link, const std::string& type,
                                const std::vector<uint64_t>& dims);
/// Replaces a dataset by a contiguous one of that type and shape whose layout
/// says its bytes start at the file's first byte: a claim of dims × type
/// bytes that a small file cannot hold.
bool f3dReplaceDatasetClaimingStorage(const std::string& path, const std::string& link, const std::string& type,
                                      const std::vector<uint64_t>& dims);
/// Replaces a dataset by a 1-D one of @p count zeros stored in the external
/// file @p externalFile (an external file list).
bool f3dReplaceDatasetExternal(const std::string& path, const std::string& link, const std::string& type,
                               uint64_t count, const std::string& externalFile);
/// Adds a link to an object of another file (e.g. a partition "/ext.0").
bool f3dAddExternalLink(const std::string& path, const std::string& link, const std::string& targetFile,
                        const std::string& targetObject);
/// The links of a group in HDF5's native iteration order (by name index),
/// which the library that writes these files follows in its typed reads.
std::vector<std::string> f3dNativeLinkOrder(const std::string& path, const std::string& group);
/// Links an existing object (e.g. "/a.0/density") under each of @p links,
/// hard links or soft ones, in one opening of the file: one object reached
/// by many names.
bool f3dAddLinks(const std::string& path, const std::string& target, const std::vector<std::string>& links,
                 bool soft);
/// Adds an empty group (e.g. a root group that is not a partition).
bool f3dAddGroup(const std::string& path, const std::string& group);

} // namespace trxtest
