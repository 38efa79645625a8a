// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/F3DWriter.cpp
/// @brief Writer of Field3D test files over the HDF5 C API.
#include "tests/support/F3DWriter.h"

#include "core/Lookup3Hash.h"
#include "tests/support/H5Handle.h"

#include <Imath/half.h>
#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace trxtest {

namespace {

using Closer = H5Handle;

// Maps the fixture element type to the HDF5 type stored in the file. Half values are stored as
// their raw bit patterns in 16-bit signed integers, so HDF5 sees shorts, not floats.
hid_t fileType(F3DFixtureType type)
{
    switch (type) {
    case F3DFixtureType::Half: return H5T_NATIVE_SHORT;
    case F3DFixtureType::Float: return H5T_NATIVE_FLOAT;
    case F3DFixtureType::Double: return H5T_NATIVE_DOUBLE;
    }
    // Reached only for a value outside the three enumerators; such a value is stored as float.
    return H5T_NATIVE_FLOAT;
}

int bitsOf(F3DFixtureType type)
{
    // Gives the value of the `bits_per_component` attribute: 16, 32 or 64 bits, matching the
    // widths used by Elements.
    return type == F3DFixtureType::Half ? 16 : type == F3DFixtureType::Float ? 32 : 64;
}

/// Values converted to the stored element type, as raw bytes.
class Elements {
public:
    // Collects values as the bytes that are handed straight to H5Dwrite, so the byte layout must
    // match fileType(type).
    explicit Elements(F3DFixtureType type) : type_(type) {}
    void push(double v)
    {
        // A half is pushed as its bit pattern from f3dHalfBits, reinterpreted as int16_t to match
        // the H5T_NATIVE_SHORT file type; a float is narrowed from the double; a double is pushed
        // unchanged.
        if (type_ == F3DFixtureType::Half) {
            const int16_t bits = int16_t(f3dHalfBits(v));
            append(&bits, sizeof bits);
        } else if (type_ == F3DFixtureType::Float) {
            const float f = float(v);
            append(&f, sizeof f);
        } else {
            append(&v, sizeof v);
        }
    }
    const void* data() const { return bytes_.data(); }
    // Element count from the byte count; for example, six halves take 12 bytes, and 12 / 2 gives
    // 6.
    size_t count() const { return bytes_.size() / (type_ == F3DFixtureType::Half ? 2 : type_ == F3DFixtureType::Float ? 4 : 8); }

private:
    void append(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    F3DFixtureType type_;
    std::vector<unsigned char> bytes_;
};

// Creates a simple dataspace and an attribute, then writes it. Each HDF5 id is paired with its
// close function in a Closer. H5Acreate2 fails when the attribute already exists, which is why
// setVersion and editAttribute delete first.
bool writeAttribute(hid_t loc, const std::string& name, hid_t type, int rank, const hsize_t* dims,
                    const hsize_t* maxDims, const void* data)
{
    Closer space{H5Screate_simple(rank, dims, maxDims), H5Sclose};
    if (space.id < 0)
        return false;
    Closer attr{H5Acreate2(loc, name.c_str(), type, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose};
    // A negative id from a failed create short-circuits the write, so failure is reported as false
    // and never as an HDF5 error.
    return attr.id >= 0 && H5Awrite(attr.id, type, data) >= 0;
}

bool writeInts(hid_t loc, const std::string& name, const std::vector<int>& v)
{
    // Writes a rank-1 attribute with one entry per vector element, so a single int is written as a
    // 1-element array, not a scalar.
    const hsize_t dims[1] = {v.size()};
    return writeAttribute(loc, name, H5T_NATIVE_INT, 1, dims, nullptr, v.data());
}

bool writeFloats(hid_t loc, const std::string& name, const std::vector<float>& v)
{
    const hsize_t dims[1] = {v.size()};
    return writeAttribute(loc, name, H5T_NATIVE_FLOAT, 1, dims, nullptr, v.data());
}

bool writeDoubles(hid_t loc, const std::string& name, const std::vector<double>& v)
{
    const hsize_t dims[1] = {v.size()};
    return writeAttribute(loc, name, H5T_NATIVE_DOUBLE, 1, dims, nullptr, v.data());
}

/// A 4x4 matrix attribute with unlimited maximum dimensions, as time samples are stored.
bool writeMatrix(hid_t loc, const std::string& name, const std::array<double, 16>& m)
{
    // The 16 doubles are written in array order as 4 rows of 4.
    const hsize_t dims[2] = {4, 4};
    const hsize_t maxDims[2] = {H5S_UNLIMITED, H5S_UNLIMITED};
    return writeAttribute(loc, name, H5T_NATIVE_DOUBLE, 2, dims, maxDims, m.data());
}

/// A fixed-length string of exactly its length (no terminating NUL stored);
/// the empty string is one NUL.
bool writeString(hid_t loc, const std::string& name, const std::string& value)
{
    // Copies the C string type so its size and padding can be changed without touching the
    // predefined type.
    Closer type{H5Tcopy(H5T_C_S1), H5Tclose};
    // Sets the size to the string length with a minimum of 1. For "abc" the type holds exactly 3
    // bytes and no NUL; for "" it holds a single NUL byte.
    const size_t size = std::max<size_t>(1, value.size());
    if (type.id < 0 || H5Tset_size(type.id, size) < 0 || H5Tset_strpad(type.id, H5T_STR_NULLTERM) < 0 ||
        H5Tset_cset(type.id, H5T_CSET_ASCII) < 0)
        return false;
    // The scalar space is not checked here; if it failed, H5Acreate2 fails too and the attr check
    // below returns false.
    Closer space{H5Screate(H5S_SCALAR), H5Sclose};
    Closer attr{H5Acreate2(loc, name.c_str(), type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose};
    std::string buffer = value;
    // Pads the copy to the type size, so H5Awrite reads `size` valid bytes even for the empty
    // string.
    buffer.resize(size, '\0');
    return attr.id >= 0 && H5Awrite(attr.id, type.id, buffer.data()) >= 0;
}

// Writes a whole dataset in one call. When compress is set, chunk must point to `rank` lengths,
// and deflate level 9 is applied. Otherwise the default layout is used and chunk is ignored.
bool writeDataset(hid_t loc, const std::string& name, hid_t type, int rank, const hsize_t* dims, const void* data,
                  bool compress, const hsize_t* chunk)
{
    Closer space{H5Screate_simple(rank, dims, nullptr), H5Sclose};
    Closer dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    if (space.id < 0 || dcpl.id < 0)
        return false;
    if (compress && (H5Pset_chunk(dcpl.id, rank, chunk) < 0 || H5Pset_deflate(dcpl.id, 9) < 0))
        return false;
    Closer dset{H5Dcreate2(loc, name.c_str(), type, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT), H5Dclose};
    return dset.id >= 0 && H5Dwrite(dset.id, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0;
}

// Dispatches on the kind text. "int" and "float" become 1-element arrays, "v3i" and "v3f" become
// 3-element arrays. Any other kind writes nothing and returns false, which makes the writer fail.
bool writeMeta(hid_t loc, const F3DFixtureMeta& m)
{
    if (m.kind == "string")
        return writeString(loc, m.name, m.text);
    if (m.kind == "int")
        return writeInts(loc, m.name, {m.ints[0]});
    if (m.kind == "v3i")
        return writeInts(loc, m.name, {m.ints[0], m.ints[1], m.ints[2]});
    if (m.kind == "float")
        return writeFloats(loc, m.name, {m.floats[0]});
    if (m.kind == "v3f")
        return writeFloats(loc, m.name, {m.floats[0], m.floats[1], m.floats[2]});
    return false;
}

std::vector<int> boxInts(const F3DFixtureBox& b)
{
    // The order is min x, y, z then max x, y, z, as the `extents` and `data_window` attributes
    // store them.
    return {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]};
}

// Creates the "mapping" group under the partition and fills it by kind. Each write is chained with
// &&, so after the first failure the remaining writes are skipped and false is returned.
bool writeMapping(hid_t partition, const F3DFixtureMapping& m)
{
    Closer group{H5Gcreate2(partition, "mapping", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose};
    if (group.id < 0)
        return false;
    using Kind = F3DFixtureMapping::Kind;
    switch (m.kind) {
    case Kind::Null:
        return writeString(group.id, "mapping_type", "NullFieldMapping") &&
               writeString(group.id, "NullFieldMapping data", "NullFieldMapping has no data");
    case Kind::MatrixLegacy:
        return writeString(group.id, "mapping_type", "MatrixFieldMapping") &&
               writeDoubles(group.id, "MatrixFieldMapping data", std::vector<double>(m.matrix.begin(), m.matrix.end()));
    case Kind::MatrixSampled: {
        bool ok = writeString(group.id, "mapping_type", "MatrixFieldMapping");
        // With omitSampleCount, only the per-sample attributes are written, so a reader must cope
        // without the count.
        if (!m.omitSampleCount)
            ok = ok && writeInts(group.id, "num_time_samples", {int(m.samples.size())});
        // Sample s gets `time_s` and `matrix_s`. For example, two samples give time_0, matrix_0,
        // time_1 and matrix_1.
        for (size_t s = 0; s < m.samples.size(); ++s)
            ok = ok && writeFloats(group.id, "time_" + std::to_string(s), {m.samples[s].first}) &&
                 writeMatrix(group.id, "matrix_" + std::to_string(s), m.samples[s].second);
        return ok;
    }
    case Kind::Frustum: {
        // Frustum writes z_distribution 0. Only the sample times are used: each sample's screen
        // and camera matrices are both m.matrix, whatever the sample's own matrix holds.
        bool ok = writeString(group.id, "mapping_type", "FrustumFieldMapping") &&
                  writeInts(group.id, "num_time_samples", {int(m.samples.size())}) &&
                  writeInts(group.id, "z_distribution", {0});
        for (size_t s = 0; s < m.samples.size(); ++s)
            ok = ok && writeFloats(group.id, "time_" + std::to_string(s), {m.samples[s].first}) &&
                 writeMatrix(group.id, "screen_to_world_" + std::to_string(s), m.matrix) &&
                 writeMatrix(group.id, "camera_to_world_" + std::to_string(s), m.matrix);
        return ok;
    }
    case Kind::Unknown:
        // Writes only a type name that none of the other kinds use, with no data attributes.
        return writeString(group.id, "mapping_type", "BogusFieldMapping");
    }
    return false;
}

hsize_t chunkLength(hsize_t total)
{
    // Chunk length is half the element count, capped at 65536 and at least 1. For example, 512
    // gives 256, 1 gives 1, and 200000 gives 65536. For one or more elements the chunk never
    // exceeds the dataset.
    return std::max<hsize_t>(1, std::min<hsize_t>(65536, total / 2));
}

// Writes all voxels of the inclusive data window as one 1-D dataset. k runs slowest and i fastest,
// with the components of each voxel adjacent. Absolute voxel coordinates are passed to value. An
// 8x8x8 window with 2 components gives 1024 elements.
bool writeDense(hid_t g, const F3DFixtureLayer& l)
{
    Elements values(l.type);
    const F3DFixtureBox& dw = l.dataWindow;
    for (int k = dw.min[2]; k <= dw.max[2]; ++k)
        for (int j = dw.min[1]; j <= dw.max[1]; ++j)
            for (int i = dw.min[0]; i <= dw.max[0]; ++i)
                for (int c = 0; c < l.components; ++c)
                    values.push(l.value(i, j, k, c));
    const hsize_t dims[1] = {values.count()};
    const hsize_t chunk[1] = {chunkLength(dims[0])};
    return writeDataset(g, "data", fileType(l.type), 1, dims, values.data(), l.compress, chunk);
}

// Writes one dataset per axis, stopping at the first failure. Each dataset has one more face than
// the window has voxels along its own axis. Indices passed to value are 0-based, and the axis
// number takes the component slot.
bool writeMac(hid_t g, const F3DFixtureLayer& l)
{
    static const char* const kNames[3] = {"u_data", "v_data", "w_data"};
    bool ok = true;
    for (int a = 0; a < 3 && ok; ++a) {
        int n[3] = {l.dataWindow.size(0), l.dataWindow.size(1), l.dataWindow.size(2)};
        // For example, an 8x8x8 window gives u_data 9x8x8 = 576 values, and v_data and w_data
        // likewise.
        n[a] += 1;
        Elements values(l.type);
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i)
                    values.push(l.value(i, j, k, a));
        const hsize_t dims[1] = {values.count()};
        const hsize_t chunk[1] = {chunkLength(dims[0])};
        ok = writeDataset(g, kNames[a], fileType(l.type), 1, dims, values.data(), l.compress, chunk);
    }
    return ok;
}

/// Blocks whose voxels inside the data window all hold one value are left
/// unallocated with that value; the others are stored whole.
bool writeSparse(hid_t g, const F3DFixtureLayer& l)
{
    const F3DFixtureBox& dw = l.dataWindow;
    // res rounds up. For example, a window 10 wide with blockOrder 2 gives side 4 and res (10 + 3)
    // / 4 = 3 blocks. Because of this, each block's first voxel lies inside the window, so `first`
    // is always filled.
    const int side = 1 << l.blockOrder;
    const int res[3] = {(dw.size(0) + side - 1) / side, (dw.size(1) + side - 1) / side,
                        (dw.size(2) + side - 1) / side};
    const int numBlocks = res[0] * res[1] * res[2];
    std::vector<signed char> allocated;
    Elements empty(l.type), data(l.type);
    int occupied = 0;
    for (int bk = 0; bk < res[2]; ++bk)
        for (int bj = 0; bj < res[1]; ++bj)
            for (int bi = 0; bi < res[0]; ++bi) {
                std::vector<double> block;
                bool uniform = true;
                std::vector<double> first;
                for (int vk = 0; vk < side; ++vk)
                    for (int vj = 0; vj < side; ++vj)
                        for (int vi = 0; vi < side; ++vi) {
                            // Absolute voxel coordinates come from the block origin plus the
                            // offset inside the block. Only the max side is checked, because both
                            // offsets are never negative.
                            const int i = dw.min[0] + bi * side + vi, j = dw.min[1] + bj * side + vj,
                                      k = dw.min[2] + bk * side + vk;
                            const bool inside = i <= dw.max[0] && j <= dw.max[1] && k <= dw.max[2];
                            for (int c = 0; c < l.components; ++c) {
                                // Voxels past the window are stored as 0 in the block data, but
                                // they are skipped in the uniformity test.
                                const double v = inside ? l.value(i, j, k, c) : 0.0;
                                block.push_back(v);
                                if (!inside)
                                    continue;
                                // The first inside voxel fills `first` with all its components.
                                // Each later inside voxel is compared component by component.
                                if (first.size() < size_t(l.components))
                                    first.push_back(v);
                                else if (v != first[size_t(c)])
                                    uniform = false;
                            }
                        }
                // One flag and one set of empty values per block, in the same k, j, i block order.
                // Allocated blocks get 0 as their empty values.
                allocated.push_back(uniform ? 0 : 1);
                for (int c = 0; c < l.components; ++c)
                    empty.push(uniform ? first[size_t(c)] : 0.0);
                if (!uniform) {
                    ++occupied;
                    for (double v : block)
                        data.push(v);
                }
            }
    // The four count attributes are always written, even when no block is occupied.
    bool ok = writeInts(g, "block_order", {l.blockOrder}) && writeInts(g, "block_res", {res[0], res[1], res[2]}) &&
              writeInts(g, "num_blocks", {numBlocks}) && writeInts(g, "num_occupied_blocks", {occupied});
    const hsize_t flagDims[1] = {allocated.size()};
    // Flags and empty values are never compressed; only the voxel data follows l.compress.
    ok = ok && writeDataset(g, "block_is_allocated_data", H5T_NATIVE_SCHAR, 1, flagDims, allocated.data(), false, nullptr);
    const hsize_t emptyDims[1] = {empty.count()};
    ok = ok && writeDataset(g, "block_empty_value_data", fileType(l.type), 1, emptyDims, empty.data(), false, nullptr);
    // The data dataset exists only when some block is allocated. It has one row of side^3 x
    // components values per allocated block, in block order, so blockOrder 4 with 1 component
    // gives rows of 4096. Each chunk is one row.
    if (occupied > 0) {
        const hsize_t dims[2] = {hsize_t(occupied), hsize_t(side) * side * side * l.components};
        const hsize_t chunk[2] = {1, dims[1]};
        ok = ok && writeDataset(g, "data", fileType(l.type), 2, dims, data.data(), l.compress, chunk);
    }
    return ok;
}

Closer openForEdit(const std::string& path)
{
    // Returns a negative id if the file cannot be opened read-write; every caller checks it before
    // use.
    return Closer{H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose};
}

} // namespace

F3DFixtureMapping F3DFixtureMapping::identityLegacy()
{
    // Relies on the default matrix from the header, which is the identity.
    F3DFixtureMapping m;
    m.kind = Kind::MatrixLegacy;
    return m;
}

F3DFixtureMapping F3DFixtureMapping::scaleTranslate(double sx, double sy, double sz, double tx, double ty, double tz)
{
    F3DFixtureMapping m;
    m.kind = Kind::MatrixLegacy;
    // The scale is on the diagonal and the translation fills the fourth row, elements 12 to 14.
    m.matrix = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
    return m;
}

// `file` is -1 while no file is open. `ok` becomes false at the first failure, and each method
// then does nothing and returns false.
struct F3DWriter::Impl {
    hid_t file = -1;
    bool ok = true;
};

F3DWriter::F3DWriter(const std::string& path) : impl_(new Impl)
{
    // Turns off HDF5's automatic error printing, so expected failures in the tests stay quiet. The
    // same is done by each edit function.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer fapl{H5Pcreate(H5P_FILE_ACCESS), H5Pclose};
    // Requests the newest file format for every object, so object headers are version 2 with
    // checksums, which resealObjectHeader relies on.
    H5Pset_libver_bounds(fapl.id, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    // H5F_ACC_TRUNC overwrites any existing file at the path.
    impl_->file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.id);
    // Every file starts with version 1.7.3; setVersion replaces it.
    impl_->ok = impl_->file >= 0 && writeInts(impl_->file, "version_number", {1, 7, 3});
}

F3DWriter::~F3DWriter()
{
    // Safe after an explicit close(), because close leaves file at -1.
    close();
}

bool F3DWriter::ok() const
{
    return impl_->ok;
}

bool F3DWriter::setVersion(int major, int minor, int patch)
{
    // The attribute must be deleted first, because creating an existing attribute fails.
    impl_->ok = impl_->ok && H5Adelete(impl_->file, "version_number") >= 0 &&
                writeInts(impl_->file, "version_number", {major, minor, patch});
    return impl_->ok;
}

bool F3DWriter::addGlobalMetadata(const F3DFixtureMeta& entry)
{
    if (!impl_->ok)
        return false;
    const char* name = "field3d_global_metadata";
    // The global metadata group is created on the first call and reopened on later ones, so
    // entries accumulate in one group. A repeated entry name fails.
    hid_t g = H5Lexists(impl_->file, name, H5P_DEFAULT) > 0
                  ? H5Gopen2(impl_->file, name, H5P_DEFAULT)
                  : H5Gcreate2(impl_->file, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    Closer group{g, H5Gclose};
    impl_->ok = group.id >= 0 && writeMeta(group.id, entry);
    return impl_->ok;
}

bool F3DWriter::addPartitionWithoutMapping(const std::string& internalName)
{
    if (!impl_->ok)
        return false;
    Closer group{H5Gcreate2(impl_->file, internalName.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose};
    // A partition is a root group marked with the string attribute "1". Creating an existing group
    // name fails and sets ok false.
    impl_->ok = group.id >= 0 && writeString(group.id, "is_field3d_partition", "1");
    return impl_->ok;
}

bool F3DWriter::addPartition(const std::string& internalName, const F3DFixtureMapping& mapping)
{
    if (!addPartitionWithoutMapping(internalName))
        return false;
    // Reopens the group just created, since addPartitionWithoutMapping does not hand its id back.
    Closer group{H5Gopen2(impl_->file, internalName.c_str(), H5P_DEFAULT), H5Gclose};
    impl_->ok = group.id >= 0 && writeMapping(group.id, mapping);
    return impl_->ok;
}

bool F3DWriter::addLayer(const std::string& internalPartition, const F3DFixtureLayer& l)
{
    if (!impl_->ok)
        return false;
    // If the partition is missing, g gets -1 and the chained writes below never run.
    Closer partition{H5Gopen2(impl_->file, internalPartition.c_str(), H5P_DEFAULT), H5Gclose};
    Closer g{partition.id >= 0 ? H5Gcreate2(partition.id, l.name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) : -1,
             H5Gclose};
    bool ok = g.id >= 0 && writeString(g.id, "class_type", "field3d_layer") &&
              writeString(g.id, "class_name", l.className) && writeInts(g.id, "version", {1}) &&
              writeInts(g.id, "extents", boxInts(l.extents)) && writeInts(g.id, "data_window", boxInts(l.dataWindow)) &&
              writeInts(g.id, "components", {l.components});
    // bits_per_component is written for every class except DenseField with writeBitsPerComponent
    // false.
    if (ok && (l.className != "DenseField" || l.writeBitsPerComponent))
        ok = writeInts(g.id, "bits_per_component", {bitsOf(l.type)});
    if (ok) {
        // The metadata group is always created, even when the layer has no entries.
        Closer meta{H5Gcreate2(g.id, "metadata", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose};
        ok = meta.id >= 0;
        for (const F3DFixtureMeta& m : l.metadata)
            ok = ok && writeMeta(meta.id, m);
    }
    if (ok && l.mipLevels >= 0) {
        Closer mip{H5Gcreate2(g.id, "mip_levels", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose};
        ok = mip.id >= 0 && writeInts(mip.id, "levels", {l.mipLevels});
    }
    // Voxel data is written only when value is set, so a layer without a callable has attributes
    // only. Any class name other than SparseField or MACField gets the dense layout.
    if (ok && l.value) {
        if (l.className == "SparseField")
            ok = writeSparse(g.id, l);
        else if (l.className == "MACField")
            ok = writeMac(g.id, l);
        else
            ok = writeDense(g.id, l);
    }
    // Reached only while ok was true, so storing this result keeps the rule that one failure fails
    // every later call.
    impl_->ok = ok;
    return ok;
}

bool F3DWriter::close()
{
    // A second call does nothing and returns the stored result. A failed H5Fclose still marks the
    // file as closed.
    if (impl_->file >= 0) {
        if (H5Fclose(impl_->file) < 0)
            impl_->ok = false;
        impl_->file = -1;
    }
    return impl_->ok;
}

uint16_t f3dHalfBits(double value)
{
    // Narrows to float first; Imath then rounds the float to the nearest half.
    return Imath::half(float(value)).bits();
}

float f3dHalfValue(uint16_t bits)
{
    Imath::half h;
    h.setBits(bits);
    return float(h);
}

namespace {

// Opens the file read-write and the object at `object`, deletes any attribute named `name`, then
// calls write with the object id. The object Closer is declared after the file one, so it is
// released first. A missing attribute is not an error.
template <class Write>
bool editAttribute(const std::string& path, const std::string& object, const std::string& name, Write write)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    Closer obj{file.id >= 0 ? H5Oopen(file.id, object.c_str(), H5P_DEFAULT) : -1, H5Oclose};
    if (obj.id < 0)
        return false;
    if (H5Aexists(obj.id, name.c_str()) > 0 && H5Adelete(obj.id, name.c_str()) < 0)
        return false;
    return write(obj.id);
}

} // namespace

bool f3dSetIntAttribute(const std::string& path, const std::string& object, const std::string& name,
                        const std::vector<int>& values)
{
    // Creating the new attribute from scratch lets the edit change its type and length, not just
    // its values.
    return editAttribute(path, object, name, [&](hid_t o) { return writeInts(o, name, values); });
}

bool f3dSetStringAttribute(const std::string& path, const std::string& object, const std::string& name,
                           const std::string& value)
{
    return editAttribute(path, object, name, [&](hid_t o) { return writeString(o, name, value); });
}

bool f3dSetDoubleAttribute(const std::string& path, const std::string& object, const std::string& name,
                           const std::vector<double>& values)
{
    return editAttribute(path, object, name, [&](hid_t o) { return writeDoubles(o, name, values); });
}

bool f3dRemoveAttribute(const std::string& path, const std::string& object, const std::string& name)
{
    // Writes nothing, so only the deletion happens. It also returns true when the attribute did
    // not exist.
    return editAttribute(path, object, name, [](hid_t) { return true; });
}

bool f3dRemoveLink(const std::string& path, const std::string& link)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    // Fails when the link does not exist.
    return file.id >= 0 && H5Ldelete(file.id, link.c_str(), H5P_DEFAULT) >= 0;
}

namespace {

hid_t editType(const std::string& type)
{
    // Any text not in the list, including a misspelling, selects double.
    return type == "i8"    ? H5T_NATIVE_SCHAR
           : type == "i16" ? H5T_NATIVE_SHORT
           : type == "i32" ? H5T_NATIVE_INT
           : type == "f32" ? H5T_NATIVE_FLOAT
                           : H5T_NATIVE_DOUBLE;
}

bool removeIfPresent(hid_t file, const std::string& link)
{
    // True when the link is absent (H5Lexists returns 0, or a negative value on error) or when it
    // was deleted.
    return H5Lexists(file, link.c_str(), H5P_DEFAULT) <= 0 || H5Ldelete(file, link.c_str(), H5P_DEFAULT) >= 0;
}

} // namespace

bool f3dReplaceDataset(const std::string& path, const std::string& link, const std::string& type,
                       const std::vector<uint64_t>& dims)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    if (file.id < 0 || !removeIfPresent(file.id, link))
        return false;
    std::vector<hsize_t> d(dims.begin(), dims.end());
    // count is the product of the dimensions, for example {4, 5} gives 20 elements.
    hsize_t count = 1;
    for (hsize_t n : d)
        count *= n;
    // Zeroed doubles are at least as wide as any of the edit types, and all-zero bytes read as 0
    // in each of them. The extra element keeps the buffer non-empty when a dimension is 0.
    std::vector<double> zeros(size_t(count) + 1, 0.0);
    return writeDataset(file.id, link, editType(type), int(d.size()), d.data(), zeros.data(), false, nullptr);
}

bool f3dReplaceDatasetUnwritten(const std::string& path, const std::string& link, const std::string& type,
                                const std::vector<uint64_t>& dims)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    if (file.id < 0 || !removeIfPresent(file.id, link))
        return false;
    std::vector<hsize_t> d(dims.begin(), dims.end());
    std::vector<hsize_t> chunk(d.size(), 1);
    // Chunks are one element in every dimension except the last, which is capped at 4096. No data
    // is written, so no chunk is allocated, and the file holds the shape but none of the bytes.
    chunk.back() = std::min<hsize_t>(d.back(), 4096);
    Closer space{H5Screate_simple(int(d.size()), d.data(), nullptr), H5Sclose};
    Closer dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    if (space.id < 0 || dcpl.id < 0 || H5Pset_chunk(dcpl.id, int(chunk.size()), chunk.data()) < 0)
        return false;
    Closer dset{H5Dcreate2(file.id, link.c_str(), editType(type), space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
                H5Dclose};
    return dset.id >= 0;
}

namespace {

/// The checksum of HDF5's metadata blocks: lookup3 of the bytes, initial value 0.
uint32_t metadataChecksum(const unsigned char* k, size_t length)
{
    return KUtils::lookup3Hash(k, length);
}

/// Sets the checksum of the version-2 object header whose first chunk holds
/// byte @p inside: the chunk runs from its "OHDR" signature over its prefix
/// and messages; the four bytes after them are the checksum.
bool resealObjectHeader(std::string& bytes, size_t inside)
{
    // Searches backwards from `inside` for the nearest header signature, so `inside` must lie
    // within that header's first chunk. Byte 4 of a version-2 header is its version and byte 5 its
    // flags.
    const size_t start = bytes.rfind("OHDR", inside);
    if (start == std::string::npos || start + 6 > bytes.size() || bytes[start + 4] != 2)
        return false;
    const unsigned flags = static_cast<unsigned char>(bytes[start + 5]);
    // Skips the optional fields after the flags: 16 bytes of four times when flag 0x20 is set, and
    // 4 bytes of attribute phase values when 0x10 is set.
    size_t at = start + 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
    // The low two flag bits give the width of the chunk-size field, as 1, 2, 4 or 8 bytes; for
    // example, flags 0x02 give a 4-byte field, read below as little-endian.
    const size_t sizeBytes = size_t(1) << (flags & 3);
    uint64_t chunk = 0;
    for (size_t b = 0; b < sizeBytes; ++b)
        chunk |= uint64_t(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    at += sizeBytes;
    // end is the byte after the messages. The checksum covers start to end and is stored
    // little-endian in the 4 bytes at end.
    const size_t end = at + size_t(chunk);
    if (inside >= end || end + 4 > bytes.size())
        return false;
    const uint32_t sum =
        metadataChecksum(reinterpret_cast<const unsigned char*>(bytes.data()) + start, end - start);
    for (int b = 0; b < 4; ++b)
        bytes[end + b] = char((sum >> (8 * b)) & 0xff);
    return true;
}

} // namespace

bool f3dReplaceDatasetClaimingStorage(const std::string& path, const std::string& link, const std::string& type,
                                      const std::vector<uint64_t>& dims)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // claimed starts as the element size and is multiplied by every dimension below. For example,
    // "f64" with {1000, 1000} gives 8,000,000 bytes.
    hsize_t claimed = H5Tget_size(editType(type));
    {
        // The file is edited through HDF5 inside this block, so it is closed, and everything
        // written to disk, before its raw bytes are read below.
        Closer file = openForEdit(path);
        if (file.id < 0 || !removeIfPresent(file.id, link))
            return false;
        std::vector<hsize_t> d(dims.begin(), dims.end());
        for (hsize_t n : d)
            claimed *= n;
        // Contiguous, allocated only when written: never written, so its
        // address stays undefined and its size is the whole claim.
        Closer space{H5Screate_simple(int(d.size()), d.data(), nullptr), H5Sclose};
        Closer dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
        if (space.id < 0 || dcpl.id < 0 || H5Pset_layout(dcpl.id, H5D_CONTIGUOUS) < 0 ||
            H5Pset_alloc_time(dcpl.id, H5D_ALLOC_TIME_LATE) < 0)
            return false;
        Closer dset{H5Dcreate2(file.id, link.c_str(), editType(type), space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
                    H5Dclose};
        if (dset.id < 0)
            return false;
    }
    // The contiguous layout message (version 4 in these files): version,
    // class 1, the address (all ones while undefined) and the size. The
    // address becomes 0, so the claim starts at the file's first byte.
    std::string layout("\x04\x01", 2);
    // The address is all ones while the dataset is unallocated, followed by the 8-byte
    // little-endian size.
    layout.append(8, '\xff');
    for (int b = 0; b < 8; ++b)
        layout.push_back(char((claimed >> (8 * b)) & 0xff));
    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        char buffer[4096];
        // Reads the whole file into memory, so the patch and the reseal can work on one string.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    const size_t at = bytes.find(layout);
    // The message must occur exactly once; a second match would make the patch site ambiguous, so
    // the function fails instead.
    if (at == std::string::npos || bytes.find(layout, at + 1) != std::string::npos)
        return false;
    // Skips the version and class bytes and zeroes only the 8 address bytes.
    bytes.replace(at + 2, 8, std::string(8, '\0'));
    // The object header carries a checksum, so after the patch it is recomputed from the header
    // that holds the message.
    if (!resealObjectHeader(bytes, at))
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The whole file is rewritten in place; a short write or a failed close returns false.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

bool f3dReplaceDatasetExternal(const std::string& path, const std::string& link, const std::string& type,
                               uint64_t count, const std::string& externalFile)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    if (file.id < 0 || !removeIfPresent(file.id, link))
        return false;
    const hsize_t dims[1] = {count};
    Closer dcpl{H5Pcreate(H5P_DATASET_CREATE), H5Pclose};
    // The external file holds all count x element-size bytes, starting at offset 0.
    if (dcpl.id < 0 || H5Pset_external(dcpl.id, externalFile.c_str(), 0, count * H5Tget_size(editType(type))) < 0)
        return false;
    Closer space{H5Screate_simple(1, dims, nullptr), H5Sclose};
    Closer dset{H5Dcreate2(file.id, link.c_str(), editType(type), space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
                H5Dclose};
    // Writes the zeros through HDF5, so they are stored in the external file rather than in the
    // HDF5 file. The extra element keeps the buffer non-empty when count is 0.
    std::vector<double> zeros(size_t(count) + 1, 0.0);
    return dset.id >= 0 && H5Dwrite(dset.id, editType(type), H5S_ALL, H5S_ALL, H5P_DEFAULT, zeros.data()) >= 0;
}

bool f3dAddExternalLink(const std::string& path, const std::string& link, const std::string& targetFile,
                        const std::string& targetObject)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    // The target is stored as a file name and an object path, and is not resolved when the link is
    // made.
    return file.id >= 0 &&
           H5Lcreate_external(targetFile.c_str(), targetObject.c_str(), file.id, link.c_str(), H5P_DEFAULT,
                              H5P_DEFAULT) >= 0;
}

namespace {

herr_t appendLinkName(hid_t, const char* name, const H5L_info_t*, void* data)
{
    // Returning 0 lets H5Literate go on to the next link.
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
}

} // namespace

std::vector<std::string> f3dNativeLinkOrder(const std::string& path, const std::string& group)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    std::vector<std::string> names;
    // Opened read-only. If the file or group cannot be opened, the result is an empty vector.
    Closer file{H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose};
    Closer g{file.id >= 0 ? H5Gopen2(file.id, group.c_str(), H5P_DEFAULT) : -1, H5Gclose};
    hsize_t index = 0;
    if (g.id >= 0)
        H5Literate(g.id, H5_INDEX_NAME, H5_ITER_NATIVE, &index, appendLinkName, &names);
    return names;
}

bool f3dAddLinks(const std::string& path, const std::string& target, const std::vector<std::string>& links,
                 bool soft)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    if (file.id < 0)
        return false;
    // Stops at the first link that fails; links made before it stay in the file. A soft link
    // stores the target path as text, while a hard link needs the target to exist now.
    for (const std::string& link : links) {
        const herr_t rc = soft ? H5Lcreate_soft(target.c_str(), file.id, link.c_str(), H5P_DEFAULT, H5P_DEFAULT)
                               : H5Lcreate_hard(file.id, target.c_str(), file.id, link.c_str(), H5P_DEFAULT,
                                                H5P_DEFAULT);
        if (rc < 0)
            return false;
    }
    return true;
}

bool f3dAddGroup(const std::string& path, const std::string& group)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Closer file = openForEdit(path);
    // Fails if the group already exists or its parent group does not.
    Closer g{file.id >= 0 ? H5Gcreate2(file.id, group.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) : -1, H5Gclose};
    return g.id >= 0;
}

} // namespace trxtest
