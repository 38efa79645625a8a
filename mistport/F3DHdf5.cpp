// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DHdf5.cpp
/// @brief Checked access to the HDF5 objects of a Field3D file.
#include "mistport/F3DHdf5.h"

#include "mistport/F3DChunkRead.h"

#include <algorithm>
#include <new>
#include <utility>

namespace mistport {
namespace detail {

namespace {

std::mutex& hdf5Mutex()
{
    static std::mutex mutex;
    return mutex;
}

/// Longest string attribute accepted. Field3D strings are names and short
/// texts; a larger size is damage and would only size a buffer from the file.
constexpr size_t kMaxStringBytes = size_t(1) << 20;

/// Datasets at most this large need no check of their stored size.
constexpr uint64_t kSmallDatasetBytes = 64 * 1024;

H5Id openObject(hid_t parent, const char* name, H5I_type_t wanted)
{
    if (H5Lexists(parent, name, H5P_DEFAULT) <= 0)
        return H5Id();
    // Only links inside the file are followed: an external link would make
    // HDF5 open another file by name, which may be a pipe that blocks.
    H5L_info_t link;
    if (H5Lget_info(parent, name, &link, H5P_DEFAULT) < 0 ||
        (link.type != H5L_TYPE_HARD && link.type != H5L_TYPE_SOFT))
        return H5Id();
    H5Id object(H5Oopen(parent, name, H5P_DEFAULT), H5Oclose);
    if (!object.valid() || H5Iget_type(object.get()) != wanted)
        return H5Id();
    return object;
}

/// The attribute's type class and element count when it is 1-D (or scalar,
/// when @p allowScalar), else false.
bool attributeShape(hid_t attr, int rank, hsize_t* dims, H5T_class_t& typeClass)
{
    H5Id space(H5Aget_space(attr), H5Sclose);
    H5Id type(H5Aget_type(attr), H5Tclose);
    if (!space.valid() || !type.valid())
        return false;
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE)
        return false;
    if (H5Sget_simple_extent_ndims(space.get()) != rank)
        return false;
    if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank)
        return false;
    typeClass = H5Tget_class(type.get());
    return typeClass != H5T_NO_CLASS;
}

AttrResult readNumeric(hid_t object, const char* name, void* out, size_t count, H5T_class_t wantedClass,
                       hid_t memType)
{
    if (H5Aexists(object, name) <= 0)
        return AttrResult::Missing;
    H5Id attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    if (!attr.valid())
        return AttrResult::Bad;
    hsize_t dims[1] = {0};
    H5T_class_t typeClass;
    if (!attributeShape(attr.get(), 1, dims, typeClass) || typeClass != wantedClass || dims[0] != count)
        return AttrResult::Bad;
    return H5Aread(attr.get(), memType, out) >= 0 ? AttrResult::Ok : AttrResult::Bad;
}

/// Reads one attribute into a metadata entry; false when it is of a kind
/// metadata does not have (the caller skips it).
bool readMetaEntry(hid_t object, const std::string& name, F3DMetaEntry& entry)
{
    H5Id attr(H5Aopen(object, name.c_str(), H5P_DEFAULT), H5Aclose);
    H5Id type(attr.valid() ? H5Aget_type(attr.get()) : -1, H5Tclose);
    if (!type.valid())
        return false;
    entry.name = name;
    const H5T_class_t typeClass = H5Tget_class(type.get());
    if (typeClass == H5T_STRING) {
        entry.kind = F3DMetaKind::String;
        return readString(object, name.c_str(), entry.text) == AttrResult::Ok;
    }
    hsize_t dims[1] = {0};
    H5T_class_t shapeClass;
    if (!attributeShape(attr.get(), 1, dims, shapeClass) || (dims[0] != 1 && dims[0] != 3))
        return false;
    const size_t n = size_t(dims[0]);
    if (typeClass == H5T_INTEGER) {
        entry.kind = n == 1 ? F3DMetaKind::Int : F3DMetaKind::V3i;
        return readInts(object, name.c_str(), entry.ints, n) == AttrResult::Ok;
    }
    if (typeClass == H5T_FLOAT) {
        entry.kind = n == 1 ? F3DMetaKind::Float : F3DMetaKind::V3f;
        return readFloats(object, name.c_str(), entry.floats, n) == AttrResult::Ok;
    }
    return false;
}

struct NameList {
    std::vector<std::string>* names;
    bool outOfMemory;
};

herr_t collectName(const char* name, NameList& list)
{
    try {
        list.names->emplace_back(name);
        return 0;
    } catch (...) {
        list.outOfMemory = true;
        return -1;
    }
}

herr_t collectLinkName(hid_t, const char* name, const H5L_info_t*, void* data)
{
    return collectName(name, *static_cast<NameList*>(data));
}

herr_t collectAttributeName(hid_t, const char* name, const H5A_info_t*, void* data)
{
    return collectName(name, *static_cast<NameList*>(data));
}

} // namespace

Hdf5Lock::Hdf5Lock() : guard_(hdf5Mutex())
{
    // HDF5 keeps this setting per thread in thread-safe builds, so it is set
    // on every entry rather than once.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void H5Id::reset()
{
    if (id_ >= 0 && close_)
        close_(id_);
    id_ = -1;
}

void H5Id::swap(H5Id& other) noexcept
{
    std::swap(id_, other.id_);
    std::swap(close_, other.close_);
}

H5Id openGroup(hid_t parent, const char* name)
{
    return openObject(parent, name, H5I_GROUP);
}

H5Id openDataset(hid_t parent, const char* name)
{
    return openObject(parent, name, H5I_DATASET);
}

bool hasAttribute(hid_t object, const char* name)
{
    return H5Aexists(object, name) > 0;
}

AttrResult readInts(hid_t object, const char* name, int32_t* out, size_t count)
{
    return readNumeric(object, name, out, count, H5T_INTEGER, H5T_NATIVE_INT32);
}

AttrResult readFloats(hid_t object, const char* name, float* out, size_t count)
{
    return readNumeric(object, name, out, count, H5T_FLOAT, H5T_NATIVE_FLOAT);
}

AttrResult readDoubles(hid_t object, const char* name, double* out, size_t count)
{
    return readNumeric(object, name, out, count, H5T_FLOAT, H5T_NATIVE_DOUBLE);
}

AttrResult readMatrix(hid_t object, const char* name, double out[16])
{
    if (H5Aexists(object, name) <= 0)
        return AttrResult::Missing;
    H5Id attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    if (!attr.valid())
        return AttrResult::Bad;
    hsize_t dims[2] = {0, 0};
    H5T_class_t typeClass;
    if (!attributeShape(attr.get(), 2, dims, typeClass) || typeClass != H5T_FLOAT || dims[0] != 4 || dims[1] != 4)
        return AttrResult::Bad;
    return H5Aread(attr.get(), H5T_NATIVE_DOUBLE, out) >= 0 ? AttrResult::Ok : AttrResult::Bad;
}

AttrResult readString(hid_t object, const char* name, std::string& out)
{
    if (H5Aexists(object, name) <= 0)
        return AttrResult::Missing;
    H5Id attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    H5Id type(attr.valid() ? H5Aget_type(attr.get()) : -1, H5Tclose);
    H5Id space(attr.valid() ? H5Aget_space(attr.get()) : -1, H5Sclose);
    if (!type.valid() || !space.valid() || H5Tget_class(type.get()) != H5T_STRING)
        return AttrResult::Bad;
    if (H5Tis_variable_str(type.get()) != 0 || H5Sget_simple_extent_npoints(space.get()) != 1)
        return AttrResult::Bad;
    const size_t size = H5Tget_size(type.get());
    if (size == 0 || size > kMaxStringBytes)
        return AttrResult::Bad;
    // Field3D stores strings without their terminating NUL; a memory type one
    // byte longer keeps HDF5 from overwriting the last character with one.
    H5Id memType(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!memType.valid() || H5Tset_size(memType.get(), size + 1) < 0 ||
        H5Tset_strpad(memType.get(), H5T_STR_NULLTERM) < 0)
        return AttrResult::Bad;
    std::vector<char> buffer(size + 1, '\0');
    if (H5Aread(attr.get(), memType.get(), buffer.data()) < 0)
        return AttrResult::Bad;
    buffer[size] = '\0';
    out.assign(buffer.data());
    return AttrResult::Ok;
}

bool listLinks(hid_t group, std::vector<std::string>& names)
{
    names.clear();
    NameList list{&names, false};
    hsize_t index = 0;
    const herr_t rc = H5Literate(group, H5_INDEX_NAME, H5_ITER_NATIVE, &index, collectLinkName, &list);
    if (list.outOfMemory)
        throw std::bad_alloc();
    return rc >= 0;
}

bool readMetadata(hid_t object, F3DMetadata& out)
{
    std::vector<std::string> names;
    NameList list{&names, false};
    hsize_t index = 0;
    const herr_t rc = H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_NATIVE, &index, collectAttributeName, &list);
    if (list.outOfMemory)
        throw std::bad_alloc();
    if (rc < 0)
        return false;
    for (const std::string& name : names) {
        F3DMetaEntry entry;
        if (readMetaEntry(object, name, entry))
            out.set(std::move(entry));
    }
    return true;
}

bool objectAddress(hid_t object, uint64_t& out)
{
    H5O_info_t info;
    if (H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0 || info.addr == HADDR_UNDEF)
        return false;
    out = uint64_t(info.addr);
    return true;
}

ElementClass elementClass(hid_t dataset)
{
    H5Id type(H5Dget_type(dataset), H5Tclose);
    if (!type.valid())
        return ElementClass::Other;
    const size_t size = H5Tget_size(type.get());
    switch (H5Tget_class(type.get())) {
    case H5T_INTEGER:
        return size == 1 ? ElementClass::Int8 : size == 2 ? ElementClass::Int16 : ElementClass::Other;
    case H5T_FLOAT:
        return size == 4 ? ElementClass::Float32 : size == 8 ? ElementClass::Float64 : ElementClass::Other;
    default:
        return ElementClass::Other;
    }
}

bool datasetExtent(hid_t dataset, int rank, hsize_t* dims)
{
    H5Id space(H5Dget_space(dataset), H5Sclose);
    if (!space.valid() || H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE)
        return false;
    return H5Sget_simple_extent_ndims(space.get()) == rank &&
           H5Sget_simple_extent_dims(space.get(), dims, nullptr) == rank;
}

bool storagePlausible(hid_t dataset, uint64_t bytes)
{
    // Storage in other files (an external file list, a virtual dataset) is
    // never written by Field3D, and HDF5 would open those files by name.
    H5Id plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid())
        return false;
    const H5D_layout_t layout = H5Pget_layout(plist.get());
    if ((layout != H5D_CONTIGUOUS && layout != H5D_CHUNKED && layout != H5D_COMPACT) ||
        H5Pget_external_count(plist.get()) != 0)
        return false;

    // The bytes the dataset says it stores must fit in the file: a damaged
    // layout may claim gigabytes in a file of kilobytes.
    const uint64_t stored = H5Dget_storage_size(dataset);
    H5Id file(H5Iget_file_id(dataset), H5Fclose);
    hsize_t fileSize = 0;
    if (!file.valid() || H5Fget_filesize(file.get(), &fileSize) < 0 || stored > fileSize)
        return false;
    if (layout == H5D_CONTIGUOUS) {
        const haddr_t offset = H5Dget_offset(dataset);
        if (offset != HADDR_UNDEF && (offset > fileSize || stored > fileSize - offset))
            return false;
    }
    if (bytes == 0)
        return true;

    // Storage never written reads as the fill value: every chunk must be in
    // the index, other storage allocated whole. (Chunked storage is never
    // reported whole once compressed, so its chunks are counted instead.)
    if (layout == H5D_CHUNKED) {
        if (!chunkIndexComplete(dataset))
            return false;
    } else {
        H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
        if (H5Dget_space_status(dataset, &status) < 0 || status != H5D_SPACE_STATUS_ALLOCATED)
            return false;
    }
    if (bytes <= kSmallDatasetBytes)
        return true;
    return stored >= bytes / kMaxDeflateRatio + 1;
}

hid_t fieldMemoryType(hid_t dataset, F3DDataType type, H5Id& owned)
{
    if (type == F3DDataType::Float)
        return H5T_NATIVE_FLOAT;
    if (type == F3DDataType::Double)
        return H5T_NATIVE_DOUBLE;
    H5Id fileType(H5Dget_type(dataset), H5Tclose);
    owned = H5Id(fileType.valid() ? H5Tget_native_type(fileType.get(), H5T_DIR_ASCEND) : -1, H5Tclose);
    return owned.get();
}

bool readRows(hid_t dataset, hid_t memType, uint64_t first, uint64_t count, void* out)
{
    if (count == 0)
        return true;
    H5Id fileSpace(H5Dget_space(dataset), H5Sclose);
    if (!fileSpace.valid() || H5Sget_simple_extent_type(fileSpace.get()) != H5S_SIMPLE)
        return false;
    const int rank = H5Sget_simple_extent_ndims(fileSpace.get());
    hsize_t dims[2] = {0, 1};
    if ((rank != 1 && rank != 2) || H5Sget_simple_extent_dims(fileSpace.get(), dims, nullptr) != rank ||
        first > dims[0] || count > dims[0] - first)
        return false;
    const hsize_t start[2] = {first, 0};
    const hsize_t rows[2] = {count, dims[1]};
    const hsize_t elements = count * dims[1];
    H5Id memSpace(H5Screate_simple(1, &elements, nullptr), H5Sclose);
    return memSpace.valid() &&
           H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, rows, nullptr) >= 0 &&
           H5Dread(dataset, memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, out) >= 0;
}

bool readAll(hid_t dataset, hid_t memType, void* out)
{
    // libhdf5 fills chunks missing from the index and passes short deflate
    // streams on unchecked: chunks are read one by one and checked whole.
    H5Id plist(H5Dget_create_plist(dataset), H5Pclose);
    if (!plist.valid())
        return false;
    if (H5Pget_layout(plist.get()) == H5D_CHUNKED)
        return readChunks(dataset, memType, out);
    return H5Dread(dataset, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out) >= 0;
}

} // namespace detail
} // namespace mistport
