// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DReader.cpp
/// @brief Reader of HDF5-backed Field3D files: partitions, mappings, layer
///        headers and layer data.
#include "mistport/F3DReader.h"

#include "mistport/F3DHdf5.h"
#include "mistport/F3DSparseDense.h"
#include "platform/DescriptorPath.h"
#include "platform/FileOpen.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace mistport {

using detail::AttrResult;
using detail::ElementClass;
using detail::H5Id;

namespace {

constexpr const char* kGlobalMetadataGroup = "field3d_global_metadata";
constexpr const char* kGroupMembershipGroup = "field3d_group_membership";
constexpr const char* kLayerClassType = "field3d_layer";

/// Largest sparse block order accepted: blocks of 2^16 voxels per side keep
/// every block size well inside 64 bits.
constexpr int32_t kMaxBlockOrder = 16;

const unsigned char kHdf5Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
const char kOgawaSignature[5] = {'O', 'g', 'a', 'w', 'a'};

bool multiply(uint64_t a, uint64_t b, uint64_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

/// Voxels of a box (components included), or false when that overflows.
bool elementCount(const F3DBox& box, const int64_t extra[3], uint64_t components, uint64_t& out)
{
    out = components;
    for (int a = 0; a < 3; ++a)
        if (!multiply(out, uint64_t(box.size(a) + extra[a]), out))
            return false;
    return true;
}

bool classMatches(ElementClass cls, F3DDataType type)
{
    switch (type) {
    case F3DDataType::Half: return cls == ElementClass::Int16;
    case F3DDataType::Float: return cls == ElementClass::Float32;
    case F3DDataType::Double: return cls == ElementClass::Float64;
    }
    return false;
}

/// Sparse and MAC layers name their element type by bits per component.
F3DDataType typeFromBits(int32_t bits)
{
    return bits == 16 ? F3DDataType::Half : bits == 64 ? F3DDataType::Double : F3DDataType::Float;
}

/// The user's partition name: the stored name up to its last dot.
std::string userPartitionName(const std::string& internalName)
{
    const size_t dot = internalName.rfind('.');
    return dot == std::string::npos ? internalName : internalName.substr(0, dot);
}

void sortUnique(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

/// Reads a whole dataset of @p count elements, after checking that the file
/// can back that many.
F3DStatus readElements(hid_t dataset, F3DDataType type, uint64_t count, F3DElements& out)
{
    uint64_t bytes = 0;
    if (!multiply(count, f3dElementBytes(type), bytes) || bytes > std::numeric_limits<size_t>::max() / 2 ||
        !detail::storagePlausible(dataset, bytes))
        return F3DStatus::BadData;
    out.resize(type, size_t(count));
    if (count == 0)
        return F3DStatus::Ok;
    H5Id halfType;
    const hid_t memType = detail::fieldMemoryType(dataset, type, halfType);
    if (memType < 0 || !detail::readAll(dataset, memType, out.data()))
        return F3DStatus::BadData;
    return F3DStatus::Ok;
}

/// Opens a 1-D dataset of exactly @p count elements of the layer's type and reads it.
F3DStatus readVector(hid_t group, const char* name, F3DDataType type, uint64_t count, F3DElements& out)
{
    H5Id dataset = detail::openDataset(group, name);
    hsize_t dims[1] = {0};
    if (!dataset.valid() || !detail::datasetExtent(dataset.get(), 1, dims) || dims[0] != count ||
        !classMatches(detail::elementClass(dataset.get()), type))
        return F3DStatus::BadData;
    return readElements(dataset.get(), type, count, out);
}

F3DStatus readMatrixSamples(hid_t group, std::vector<F3DMatrixSample>& samples)
{
    int32_t count = 0;
    switch (detail::readInts(group, "num_time_samples", &count, 1)) {
    case AttrResult::Missing: return F3DStatus::Ok; // no matrix was ever set: the identity
    case AttrResult::Bad: return F3DStatus::BadMapping;
    case AttrResult::Ok: break;
    }
    if (count < 0)
        return F3DStatus::BadMapping;
    for (int32_t s = 0; s < count; ++s) {
        F3DMatrixSample sample;
        const std::string suffix = std::to_string(s);
        if (detail::readFloats(group, ("time_" + suffix).c_str(), &sample.time, 1) != AttrResult::Ok ||
            detail::readMatrix(group, ("matrix_" + suffix).c_str(), sample.matrix) != AttrResult::Ok)
            return F3DStatus::BadMapping;
        samples.push_back(sample);
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const F3DMatrixSample& a, const F3DMatrixSample& b) { return a.time < b.time; });
    return F3DStatus::Ok;
}

/// A frustum mapping is recognised and checked to be complete, but its
/// matrices are not used.
F3DStatus checkFrustumMapping(hid_t group)
{
    int32_t count = 0, distribution = 0;
    if (detail::readInts(group, "num_time_samples", &count, 1) != AttrResult::Ok || count < 0 ||
        detail::readInts(group, "z_distribution", &distribution, 1) != AttrResult::Ok)
        return F3DStatus::BadMapping;
    for (int32_t s = 0; s < count; ++s) {
        const std::string suffix = std::to_string(s);
        float time = 0.0f;
        double matrix[16];
        if (detail::readFloats(group, ("time_" + suffix).c_str(), &time, 1) != AttrResult::Ok ||
            detail::readMatrix(group, ("screen_to_world_" + suffix).c_str(), matrix) != AttrResult::Ok ||
            detail::readMatrix(group, ("camera_to_world_" + suffix).c_str(), matrix) != AttrResult::Ok)
            return F3DStatus::BadMapping;
    }
    return F3DStatus::Ok;
}

F3DStatus readMapping(hid_t partition, F3DFieldMapping& out)
{
    H5Id group = detail::openGroup(partition, "mapping");
    if (!group.valid())
        return F3DStatus::BadStructure;
    std::string type;
    if (detail::readString(group.get(), "mapping_type", type) != AttrResult::Ok)
        return F3DStatus::BadMapping;
    if (type == "NullFieldMapping") {
        if (!detail::hasAttribute(group.get(), "NullFieldMapping data"))
            return F3DStatus::BadMapping;
        out = F3DFieldMapping::null();
        return F3DStatus::Ok;
    }
    if (type == "FrustumFieldMapping") {
        const F3DStatus status = checkFrustumMapping(group.get());
        if (status == F3DStatus::Ok)
            out = F3DFieldMapping::frustum();
        return status;
    }
    if (type != "MatrixFieldMapping")
        return F3DStatus::BadMapping;
    // The single-matrix form of early writers comes first; then time samples.
    std::vector<F3DMatrixSample> samples;
    F3DMatrixSample legacy;
    switch (detail::readDoubles(group.get(), "MatrixFieldMapping data", legacy.matrix, 16)) {
    case AttrResult::Ok:
        samples.push_back(legacy);
        break;
    case AttrResult::Bad:
        return F3DStatus::BadMapping;
    case AttrResult::Missing: {
        const F3DStatus status = readMatrixSamples(group.get(), samples);
        if (status != F3DStatus::Ok)
            return status;
        break;
    }
    }
    out = F3DFieldMapping::matrix(std::move(samples));
    return F3DStatus::Ok;
}

/// Lists a partition's layers: child groups whose `class_type` names a
/// layer, with one or three components (others are not layers to read).
F3DStatus readLayerList(hid_t partition, std::vector<F3DLayerEntry>& layers)
{
    std::vector<std::string> children;
    if (!detail::listLinks(partition, children))
        return F3DStatus::BadStructure;
    for (const std::string& child : children) {
        H5Id group = detail::openGroup(partition, child.c_str());
        std::string classType;
        if (!group.valid() || detail::readString(group.get(), "class_type", classType) != AttrResult::Ok ||
            classType != kLayerClassType)
            continue;
        int32_t components = 0;
        if (detail::readInts(group.get(), "components", &components, 1) != AttrResult::Ok)
            return F3DStatus::BadLayer;
        if (components == 1 || components == 3)
            layers.push_back({child, F3DLayerKind(components)});
    }
    return F3DStatus::Ok;
}

F3DStatus readBox(hid_t layer, const char* name, F3DBox& box)
{
    int32_t v[6];
    if (detail::readInts(layer, name, v, 6) != AttrResult::Ok)
        return F3DStatus::BadLayer;
    std::copy(v, v + 3, box.min);
    std::copy(v + 3, v + 6, box.max);
    return F3DStatus::Ok;
}

/// What a header-only read touches: boxes, metadata and the MIP level count.
F3DStatus readHeader(hid_t layer, const F3DPartition& partition, const F3DLayerEntry& entry, F3DLayerInfo& info)
{
    info.partition = partition.name;
    info.internalPartition = partition.internalName;
    info.name = entry.name;
    info.kind = entry.kind;
    F3DStatus status = readBox(layer, "extents", info.extents);
    if (status == F3DStatus::Ok)
        status = readBox(layer, "data_window", info.dataWindow);
    if (status != F3DStatus::Ok)
        return status;
    H5Id metadata = detail::openGroup(layer, "metadata");
    if (metadata.valid() && !detail::readMetadata(metadata.get(), info.metadata))
        return F3DStatus::BadLayer;
    H5Id mip = detail::openGroup(layer, "mip_levels");
    if (!mip.valid() || detail::readInts(mip.get(), "levels", &info.mipLevels, 1) != AttrResult::Ok)
        info.mipLevels = 0;
    info.mapping = partition.mapping.withExtents(info.extents);
    return F3DStatus::Ok;
}

F3DStatus readDense(hid_t group, F3DDataType type, F3DLayer& layer)
{
    const int64_t none[3] = {0, 0, 0};
    uint64_t count = 0;
    if (!elementCount(layer.info.dataWindow, none, uint64_t(layer.components()), count))
        return F3DStatus::BadData;
    F3DElements data;
    const F3DStatus status = readVector(group, "data", type, count, data);
    if (status == F3DStatus::Ok)
        layer.setDense(std::move(data));
    return status;
}

F3DStatus readMac(hid_t group, F3DDataType type, F3DLayer& layer)
{
    static const char* const kFaces[3] = {"u_data", "v_data", "w_data"};
    F3DElements faces[3];
    for (int a = 0; a < 3; ++a) {
        int64_t extra[3] = {0, 0, 0};
        extra[a] = 1;
        uint64_t count = 0;
        if (!elementCount(layer.info.dataWindow, extra, 1, count))
            return F3DStatus::BadData;
        const F3DStatus status = readVector(group, kFaces[a], type, count, faces[a]);
        if (status != F3DStatus::Ok)
            return status;
    }
    layer.setMac(std::move(faces[0]), std::move(faces[1]), std::move(faces[2]));
    return F3DStatus::Ok;
}

/// Reads the block attributes of a sparse layer and checks them against the
/// data window and each other.
F3DStatus readSparseLayout(hid_t group, const F3DBox& window, F3DSparseBlocks& blocks, uint64_t& numBlocks,
                           uint64_t& occupied)
{
    int32_t order = 0, total = 0, allocated = 0;
    if (detail::readInts(group, "block_order", &order, 1) != AttrResult::Ok ||
        detail::readInts(group, "block_res", blocks.blockRes, 3) != AttrResult::Ok ||
        detail::readInts(group, "num_blocks", &total, 1) != AttrResult::Ok ||
        detail::readInts(group, "num_occupied_blocks", &allocated, 1) != AttrResult::Ok)
        return F3DStatus::BadLayer;
    if (order < 0 || order > kMaxBlockOrder)
        return F3DStatus::BadLayer;
    blocks.blockOrder = order;
    const int64_t side = int64_t(1) << order;
    uint64_t product = 1;
    for (int a = 0; a < 3; ++a) {
        // Blocks tile the data window from its minimum corner.
        const int64_t expected = (window.size(a) + side - 1) / side;
        if (blocks.blockRes[a] != expected || !multiply(product, uint64_t(expected), product))
            return F3DStatus::BadLayer;
    }
    if (total < 0 || uint64_t(total) != product || allocated < 0 || allocated > total)
        return F3DStatus::BadLayer;
    numBlocks = uint64_t(total);
    occupied = uint64_t(allocated);
    return F3DStatus::Ok;
}

/// Opens a sparse layer's datasets and checks them against its layout;
/// `data` stays invalid when no block is allocated and none is stored.
struct SparseData {
    H5Id flags, emptyValues, data;
};

F3DStatus openSparseData(hid_t group, F3DDataType type, uint64_t numBlocks, uint64_t occupied,
                         uint64_t blockElements, uint64_t components, SparseData& out)
{
    hsize_t dims[2] = {0, 0};
    out.flags = detail::openDataset(group, "block_is_allocated_data");
    if (!out.flags.valid() || !detail::datasetExtent(out.flags.get(), 1, dims) || dims[0] != numBlocks ||
        detail::elementClass(out.flags.get()) != ElementClass::Int8 ||
        !detail::storagePlausible(out.flags.get(), numBlocks))
        return F3DStatus::BadData;
    uint64_t emptyCount = 0, emptyBytes = 0;
    out.emptyValues = detail::openDataset(group, "block_empty_value_data");
    if (!out.emptyValues.valid() || !multiply(numBlocks, components, emptyCount) ||
        !multiply(emptyCount, f3dElementBytes(type), emptyBytes) ||
        !detail::datasetExtent(out.emptyValues.get(), 1, dims) || dims[0] != emptyCount ||
        !classMatches(detail::elementClass(out.emptyValues.get()), type) ||
        !detail::storagePlausible(out.emptyValues.get(), emptyBytes))
        return F3DStatus::BadData;
    out.data = detail::openDataset(group, "data");
    if (occupied > 0 || out.data.valid()) {
        // Written only when some block is allocated.
        uint64_t count = 0, bytes = 0;
        if (!out.data.valid() || !detail::datasetExtent(out.data.get(), 2, dims) || dims[0] != occupied ||
            dims[1] != blockElements || !classMatches(detail::elementClass(out.data.get()), type) ||
            !multiply(occupied, blockElements, count) || !multiply(count, f3dElementBytes(type), bytes) ||
            !detail::storagePlausible(out.data.get(), bytes))
            return F3DStatus::BadData;
    }
    return F3DStatus::Ok;
}

/// The sparse form as stored: per block its row or -1 and its empty value,
/// and the allocated blocks' rows.
F3DStatus readSparseBlocks(SparseData& sets, F3DDataType type, uint64_t numBlocks, uint64_t occupied,
                           uint64_t blockElements, uint64_t components, F3DSparseBlocks& blocks, F3DElements& data)
{
    // Allocation flags: one byte per block; allocated blocks are stored in
    // increasing block id, so a block's row is the count of flags before it.
    chargeFileDataStorage(size_t(numBlocks));
    std::vector<signed char> isAllocated(size_t(numBlocks), 0);
    if (numBlocks > 0 && !detail::readAll(sets.flags.get(), H5T_NATIVE_SCHAR, isAllocated.data()))
        return F3DStatus::BadData;
    chargeFileDataStorage(size_t(numBlocks) * sizeof(int64_t));
    blocks.blockRow.assign(size_t(numBlocks), -1);
    int64_t rows = 0;
    for (size_t id = 0; id < isAllocated.size(); ++id)
        if (isAllocated[id] != 0)
            blocks.blockRow[id] = rows++;
    if (uint64_t(rows) != occupied)
        return F3DStatus::BadData;
    F3DStatus status = readElements(sets.emptyValues.get(), type, numBlocks * components, blocks.emptyValues);
    data.resize(type, 0);
    if (status == F3DStatus::Ok && sets.data.valid())
        status = readElements(sets.data.get(), type, occupied * blockElements, data);
    return status;
}

F3DStatus readSparse(hid_t group, F3DDataType type, F3DLayer& layer)
{
    F3DSparseBlocks blocks;
    uint64_t numBlocks = 0, occupied = 0;
    F3DStatus status = readSparseLayout(group, layer.info.dataWindow, blocks, numBlocks, occupied);
    if (status != F3DStatus::Ok)
        return status;
    const uint64_t components = uint64_t(layer.components());
    const uint64_t blockElements = (uint64_t(1) << (3 * blocks.blockOrder)) * components;
    SparseData sets;
    status = openSparseData(group, type, numBlocks, occupied, blockElements, components, sets);
    if (status != F3DStatus::Ok)
        return status;

    // The sparse form is kept only while it is no larger than the window's
    // dense form: small blocks cost more per voxel than dense storage, and
    // blocks that reach past the window hold voxels nobody reads.
    const int64_t none[3] = {0, 0, 0};
    uint64_t denseCount = 0;
    if (!elementCount(layer.info.dataWindow, none, components, denseCount) ||
        denseCount > std::numeric_limits<size_t>::max() / 8)
        return F3DStatus::BadData;
    const uint64_t denseBytes = denseCount * f3dElementBytes(type);
    if (detail::sparseFormBytes(numBlocks, occupied, blocks.blockOrder, int(components), type) > denseBytes) {
        const detail::SparseDatasets datasets{sets.flags.get(), sets.emptyValues.get(), sets.data.get()};
        F3DElements dense;
        status = detail::readSparseAsDense(datasets, blocks, layer.info.dataWindow, int(components), type, occupied,
                                           denseCount, dense);
        if (status == F3DStatus::Ok)
            layer.setDense(std::move(dense));
        return status;
    }
    F3DElements data;
    status = readSparseBlocks(sets, type, numBlocks, occupied, blockElements, components, blocks, data);
    if (status == F3DStatus::Ok)
        layer.setSparse(std::move(blocks), std::move(data));
    return status;
}

enum class LayerClass { Dense, Sparse, Mac, Unknown };

LayerClass layerClass(const std::string& className)
{
    if (className == "DenseField")
        return LayerClass::Dense;
    if (className == "SparseField")
        return LayerClass::Sparse;
    if (className == "MACField")
        return LayerClass::Mac;
    return LayerClass::Unknown;
}

/// The element type a layer stores: dense layers are typed by their
/// dataset, the others by their attribute. @p known is false for a dense
/// dataset of no field element type (the layer is then not read).
F3DStatus storedType(hid_t group, LayerClass cls, F3DDataType& type, bool& known)
{
    known = true;
    type = F3DDataType::Float;
    if (cls == LayerClass::Dense) {
        H5Id data = detail::openDataset(group, "data");
        if (!data.valid())
            return F3DStatus::BadData;
        switch (detail::elementClass(data.get())) {
        case ElementClass::Int16: type = F3DDataType::Half; break;
        case ElementClass::Float32: type = F3DDataType::Float; break;
        case ElementClass::Float64: type = F3DDataType::Double; break;
        default: known = false; break;
        }
        return F3DStatus::Ok;
    }
    int32_t bits = 0;
    if (detail::readInts(group, "bits_per_component", &bits, 1) != AttrResult::Ok)
        return F3DStatus::BadLayer;
    type = typeFromBits(bits);
    return F3DStatus::Ok;
}

F3DStatus storedClass(hid_t group, const F3DLayerEntry& entry, LayerClass& cls)
{
    std::string className;
    if (detail::readString(group, "class_name", className) != AttrResult::Ok)
        return F3DStatus::BadLayer;
    cls = layerClass(className);
    // MAC layers hold vectors only.
    if (cls == LayerClass::Mac && entry.kind != F3DLayerKind::Vector)
        cls = LayerClass::Unknown;
    return F3DStatus::Ok;
}

/// Reads a layer's header into @p layer when it is stored with element type
/// @p wanted; @p matches is false (and @p layer of no use) when it is of
/// another type or class.
F3DStatus readTypedHeader(hid_t group, const F3DPartition& partition, const F3DLayerEntry& entry,
                          F3DDataType wanted, F3DLayer& layer, LayerClass& cls, bool& matches)
{
    matches = false;
    F3DStatus status = storedClass(group, entry, cls);
    if (status != F3DStatus::Ok || cls == LayerClass::Unknown)
        return status;
    int32_t version = 0;
    if (detail::readInts(group, "version", &version, 1) != AttrResult::Ok || version != 1)
        return F3DStatus::BadLayer;
    status = readHeader(group, partition, entry, layer.info);
    if (status != F3DStatus::Ok)
        return status;
    F3DDataType type = F3DDataType::Float;
    bool known = false;
    status = storedType(group, cls, type, known);
    matches = status == F3DStatus::Ok && known && type == wanted;
    return status;
}

F3DStatus readVoxels(hid_t group, LayerClass cls, F3DLayer& layer)
{
    F3DDataType type = F3DDataType::Float;
    bool known = false;
    const F3DStatus status = storedType(group, cls, type, known);
    if (status != F3DStatus::Ok)
        return status;
    if (!known)
        return F3DStatus::BadData;
    switch (cls) {
    case LayerClass::Dense: return readDense(group, type, layer);
    case LayerClass::Sparse: return readSparse(group, type, layer);
    case LayerClass::Mac: return readMac(group, type, layer);
    case LayerClass::Unknown: break;
    }
    return F3DStatus::BadLayer;
}

bool beginsWith(const unsigned char* bytes, size_t count, const void* signature, size_t length)
{
    return count >= length && std::memcmp(bytes, signature, length) == 0;
}

} // namespace

struct F3DReader::Impl {
    H5Id file;
    bool hasVersion = false;
    int32_t version[3] = {0, 0, 0};
    F3DMetadata globalMetadata;
    std::vector<F3DPartition> partitions;

    void reset()
    {
        file.reset();
        hasVersion = false;
        globalMetadata = F3DMetadata();
        partitions.clear();
    }

    F3DStatus open(const char* hdf5Name, const unsigned char* head, size_t got);
    F3DStatus readPartitions();
    H5Id openLayer(const F3DPartition& p, const F3DLayerEntry& entry) const;
    /// Collects into @p out every layer of @p kind stored with element type
    /// @p type, in the order readLayers gives them: its header read, then
    /// finish(group, layer, cls), which returns Ok to keep it and go on.
    template <class Finish>
    F3DStatus collectTyped(F3DLayerKind kind, F3DDataType type, std::vector<std::unique_ptr<F3DLayer>>& out,
                           Finish finish) const;
};

F3DStatus F3DReader::Impl::open(const char* hdf5Name, const unsigned char* head, size_t got)
{
    // Default file access, so that the file can also be open elsewhere in
    // the process (HDF5 refuses a second open with other close settings).
    file = H5Id(H5Fopen(hdf5Name, H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid())
        return beginsWith(head, got, kHdf5Signature, sizeof kHdf5Signature) ? F3DStatus::BadStructure
                                                                            : F3DStatus::NotHdf5;
    hasVersion = detail::readInts(file.get(), "version_number", version, 3) == AttrResult::Ok;
    H5Id global = detail::openGroup(file.get(), kGlobalMetadataGroup);
    if (global.valid() && !detail::readMetadata(global.get(), globalMetadata))
        return F3DStatus::BadStructure;
    return readPartitions();
}

F3DStatus F3DReader::Impl::readPartitions()
{
    std::vector<std::string> children;
    if (!detail::listLinks(file.get(), children))
        return F3DStatus::BadStructure;
    for (const std::string& child : children) {
        if (child == kGlobalMetadataGroup || child == kGroupMembershipGroup)
            continue;
        H5Id group = detail::openGroup(file.get(), child.c_str());
        if (!group.valid())
            continue; // only groups are partitions
        F3DPartition partition;
        partition.internalName = child;
        partition.name = userPartitionName(child);
        F3DStatus status = readMapping(group.get(), partition.mapping);
        if (status == F3DStatus::Ok)
            status = readLayerList(group.get(), partition.layers);
        if (status != F3DStatus::Ok)
            return status;
        partitions.push_back(std::move(partition));
    }
    return F3DStatus::Ok;
}

template <class Finish>
F3DStatus F3DReader::Impl::collectTyped(F3DLayerKind kind, F3DDataType type,
                                        std::vector<std::unique_ptr<F3DLayer>>& out, Finish finish) const
{
    out.clear();
    if (!file.valid())
        return F3DStatus::NotOpen;
    detail::Hdf5Lock lock;
    F3DStatus status = F3DStatus::Ok;
    try {
        for (size_t p = 0; p < partitions.size() && status == F3DStatus::Ok; ++p) {
            const F3DPartition& partition = partitions[p];
            for (size_t e = 0; e < partition.layers.size() && status == F3DStatus::Ok; ++e) {
                const F3DLayerEntry& entry = partition.layers[e];
                if (entry.kind != kind)
                    continue;
                H5Id group = openLayer(partition, entry);
                if (!group.valid()) {
                    status = F3DStatus::BadStructure;
                    break;
                }
                auto layer = std::make_unique<F3DLayer>();
                LayerClass cls = LayerClass::Unknown;
                bool matches = false;
                status = readTypedHeader(group.get(), partition, entry, type, *layer, cls, matches);
                if (status != F3DStatus::Ok || !matches)
                    continue;
                layer->source.partition = p;
                layer->source.entry = e;
                status = finish(group.get(), *layer, cls);
                if (status == F3DStatus::Ok)
                    out.push_back(std::move(layer));
            }
        }
    } catch (const std::exception&) {
        status = F3DStatus::OutOfMemory;
    }
    if (status != F3DStatus::Ok)
        out.clear();
    return status;
}

H5Id F3DReader::Impl::openLayer(const F3DPartition& p, const F3DLayerEntry& entry) const
{
    H5Id partition = detail::openGroup(file.get(), p.internalName.c_str());
    return partition.valid() ? detail::openGroup(partition.get(), entry.name.c_str()) : H5Id();
}

F3DReader::F3DReader() : impl_(new (std::nothrow) Impl) {}

F3DReader::~F3DReader()
{
    close();
}

F3DStatus F3DReader::open(const char* path)
{
    if (!impl_)
        return F3DStatus::OutOfMemory;
    close();
    // The file is opened and checked before the HDF5 lock is taken: an open
    // that can block (a named pipe without a writer) must never hold up the
    // other readers' HDF5 calls. Only a regular file goes on.
    platform::ScopedFile checked(path ? platform::openRegularFileDescriptor(path) : -1);
    if (checked.get() < 0)
        return F3DStatus::CannotOpen;
    // The container is told by its first bytes: the Ogawa container of later
    // writers cannot be read through HDF5 and is refused by name.
    unsigned char head[8] = {};
    const int64_t got = platform::readAt(checked.get(), head, sizeof head, 0);
    if (got < 0)
        return F3DStatus::CannotOpen;
    if (beginsWith(head, size_t(got), kOgawaSignature, sizeof kOgawaSignature))
        return F3DStatus::OgawaContainer;

    F3DStatus status = F3DStatus::CannotOpen;
    detail::Hdf5Lock lock;
    try {
        // HDF5 opens files by name only: given the checked descriptor's name,
        // it opens the file that was checked, even when the path has since
        // been replaced by a pipe.
        std::string hdf5Name;
        if (!platform::descriptorPath(checked.get(), hdf5Name))
            hdf5Name = path;
        status = impl_->open(hdf5Name.c_str(), head, size_t(got));
    } catch (const std::exception&) {
        status = F3DStatus::OutOfMemory;
    }
    if (status != F3DStatus::Ok)
        impl_->reset();
    return status;
}

void F3DReader::close()
{
    if (!impl_)
        return;
    detail::Hdf5Lock lock;
    impl_->reset();
}

bool F3DReader::isOpen() const
{
    return impl_ && impl_->file.valid();
}

bool F3DReader::versionNumber(int32_t out[3]) const
{
    if (!isOpen() || !impl_->hasVersion)
        return false;
    std::copy(impl_->version, impl_->version + 3, out);
    return true;
}

const F3DMetadata& F3DReader::globalMetadata() const
{
    static const F3DMetadata kEmpty;
    return impl_ ? impl_->globalMetadata : kEmpty;
}

const std::vector<F3DPartition>& F3DReader::partitions() const
{
    static const std::vector<F3DPartition> kNone;
    return impl_ ? impl_->partitions : kNone;
}

bool F3DReader::hasPartition(const char* internalName) const
{
    if (!internalName)
        return false;
    for (const F3DPartition& p : partitions())
        if (p.internalName == internalName)
            return true;
    return false;
}

F3DStatus F3DReader::partitionNames(std::vector<std::string>& out) const
{
    out.clear();
    if (!isOpen())
        return F3DStatus::NotOpen;
    try {
        for (const F3DPartition& p : impl_->partitions)
            out.push_back(p.name);
        sortUnique(out);
        return F3DStatus::Ok;
    } catch (const std::exception&) {
        out.clear();
        return F3DStatus::OutOfMemory;
    }
}

F3DStatus F3DReader::layerNames(const std::string& partition, F3DLayerKind kind, std::vector<std::string>& out) const
{
    out.clear();
    if (!isOpen())
        return F3DStatus::NotOpen;
    try {
        for (const F3DPartition& p : impl_->partitions)
            if (p.name == partition)
                for (const F3DLayerEntry& entry : p.layers)
                    if (entry.kind == kind)
                        out.push_back(entry.name);
        sortUnique(out);
        return F3DStatus::Ok;
    } catch (const std::exception&) {
        out.clear();
        return F3DStatus::OutOfMemory;
    }
}

F3DStatus F3DReader::readProxyLayers(F3DLayerKind kind, std::vector<F3DLayerInfo>& out) const
{
    out.clear();
    if (!isOpen())
        return F3DStatus::NotOpen;
    detail::Hdf5Lock lock;
    F3DStatus status = F3DStatus::Ok;
    try {
        // Every stored (partition, layer) pair once, in the file's order, then
        // sorted by partition name and layer name: the stable sort keeps the
        // stored partitions of one name in the file's order. A partition
        // lists each layer name once, so this is the header order.
        struct Listed {
            const F3DPartition* partition;
            const F3DLayerEntry* entry;
        };
        std::vector<Listed> listed;
        for (const F3DPartition& p : impl_->partitions)
            for (const F3DLayerEntry& entry : p.layers)
                if (entry.kind == kind)
                    listed.push_back({&p, &entry});
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
            const int byPartition = a.partition->name.compare(b.partition->name);
            return byPartition != 0 ? byPartition < 0 : a.entry->name < b.entry->name;
        });
        out.reserve(listed.size());
        for (const Listed& l : listed) {
            H5Id group = impl_->openLayer(*l.partition, *l.entry);
            F3DLayerInfo info;
            status = group.valid() ? readHeader(group.get(), *l.partition, *l.entry, info) : F3DStatus::BadStructure;
            if (status != F3DStatus::Ok)
                break;
            out.push_back(std::move(info));
        }
    } catch (const std::exception&) {
        status = F3DStatus::OutOfMemory;
    }
    if (status != F3DStatus::Ok)
        out.clear();
    return status;
}

F3DStatus F3DReader::readLayers(F3DLayerKind kind, F3DDataType type, std::vector<std::unique_ptr<F3DLayer>>& out) const
{
    return impl_->collectTyped(kind, type, out, [](hid_t group, F3DLayer& layer, LayerClass cls) {
        return readVoxels(group, cls, layer);
    });
}

F3DStatus F3DReader::readLayerHeaders(F3DLayerKind kind, F3DDataType type,
                                      std::vector<std::unique_ptr<F3DLayer>>& out) const
{
    return impl_->collectTyped(kind, type, out, [](hid_t group, F3DLayer& layer, LayerClass) {
        return detail::objectAddress(group, layer.source.object) ? F3DStatus::Ok : F3DStatus::BadStructure;
    });
}

F3DStatus F3DReader::readLayerVoxels(F3DLayer& layer) const
{
    if (!isOpen())
        return F3DStatus::NotOpen;
    const F3DLayerSource& source = layer.source;
    if (source.partition >= impl_->partitions.size() ||
        source.entry >= impl_->partitions[source.partition].layers.size())
        return F3DStatus::BadStructure;
    const F3DPartition& partition = impl_->partitions[source.partition];
    const F3DLayerEntry& entry = partition.layers[source.entry];
    detail::Hdf5Lock lock;
    F3DStatus status = F3DStatus::Ok;
    try {
        H5Id group = impl_->openLayer(partition, entry);
        LayerClass cls = LayerClass::Unknown;
        status = group.valid() ? storedClass(group.get(), entry, cls) : F3DStatus::BadStructure;
        if (status == F3DStatus::Ok)
            status = readVoxels(group.get(), cls, layer);
    } catch (const std::exception&) {
        status = F3DStatus::OutOfMemory;
    }
    if (status != F3DStatus::Ok)
        layer.releaseVoxels();
    return status;
}

} // namespace mistport
