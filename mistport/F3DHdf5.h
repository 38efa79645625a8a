// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DHdf5.h
/// @brief Checked access to the HDF5 objects of a Field3D file (internal to
///        the reader).
///
/// Every helper checks the rank, extent and type class of what it reads
/// before it sizes or fills anything, and reports a mismatch as a result.
/// None of them locks: callers hold an `Hdf5Lock` for the whole operation.
#pragma once

#include "mistport/F3DMetadata.h"
#include "mistport/F3DTypes.h"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mistport {
namespace detail {

/// Serialises all HDF5 calls of the reader (the library in use is not
/// thread-safe) and keeps HDF5 from printing its error stacks.
class Hdf5Lock {
public:
    Hdf5Lock();
    Hdf5Lock(const Hdf5Lock&) = delete;
    Hdf5Lock& operator=(const Hdf5Lock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

/// An HDF5 identifier that closes itself.
class H5Id {
public:
    H5Id() = default;
    H5Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    H5Id(H5Id&& other) noexcept { swap(other); }
    H5Id& operator=(H5Id&& other) noexcept
    {
        H5Id tmp(std::move(other));
        swap(tmp);
        return *this;
    }
    H5Id(const H5Id&) = delete;
    H5Id& operator=(const H5Id&) = delete;
    ~H5Id() { reset(); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    void reset();

private:
    void swap(H5Id& other) noexcept;

    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

/// Opens a child group; invalid when it is missing or not a group.
H5Id openGroup(hid_t parent, const char* name);
/// Opens a child dataset; invalid when it is missing or not a dataset.
H5Id openDataset(hid_t parent, const char* name);
/// True when the object has an attribute of that name.
bool hasAttribute(hid_t object, const char* name);

/// Outcome of reading one attribute.
enum class AttrResult { Ok, Missing, Bad };

/// Numeric attributes: a 1-D attribute of exactly @p count elements, of
/// integer class for ints and floating-point class for floats and doubles.
AttrResult readInts(hid_t object, const char* name, int32_t* out, size_t count);
AttrResult readFloats(hid_t object, const char* name, float* out, size_t count);
AttrResult readDoubles(hid_t object, const char* name, double* out, size_t count);
/// A 2-D 4x4 floating-point attribute, row-major.
AttrResult readMatrix(hid_t object, const char* name, double out[16]);
/// A fixed-length string attribute of one element, cut at its first NUL.
AttrResult readString(hid_t object, const char* name, std::string& out);

/// The names of a group's links in HDF5's native order (by name index,
/// native iteration order). @return false when the group cannot be iterated.
bool listLinks(hid_t group, std::vector<std::string>& names);

/// Reads every attribute of an object as metadata: strings, ints and floats
/// of one element, V3i and V3f of three; other attributes are skipped.
/// @return false when the attributes cannot be iterated.
bool readMetadata(hid_t object, F3DMetadata& out);

/// The object's address in its file, which every name that reaches the
/// object shares. @return false when HDF5 cannot tell it.
bool objectAddress(hid_t object, uint64_t& out);

/// The element kinds the reader understands in datasets.
enum class ElementClass { Int8, Int16, Float32, Float64, Other };
ElementClass elementClass(hid_t dataset);

/// The extent of a dataset of exactly @p rank dimensions.
bool datasetExtent(hid_t dataset, int rank, hsize_t* dims);

/// True when a dataset that holds @p bytes once read can be backed by the
/// storage the file gives it, judged before anything is allocated for it:
/// its storage lies in this file (no external files, no virtual layout), the
/// bytes it claims to store fit in the file (a contiguous dataset from its
/// offset on), all of it was written (every chunk in the index, other
/// storage allocated), and it can expand to @p bytes (deflate's largest
/// expansion is about 1032:1).
bool storagePlausible(hid_t dataset, uint64_t bytes);

/// The memory type a dataset of field element type @p type is read as:
/// float or double, and half patterns in the file's own integer type (signed
/// or not), so that HDF5 copies their bits instead of converting values.
/// @p owned holds the type made for half. @return -1 when the file's type
/// cannot be read.
hid_t fieldMemoryType(hid_t dataset, F3DDataType type, H5Id& owned);

/// Reads rows [first, first + count) of a 1-D dataset (a row is an element)
/// or a 2-D one (a row is its second dimension), converted to the memory
/// type, into @p out, which the caller has sized for them. @return false
/// when the rows are not all inside the dataset or the read fails.
bool readRows(hid_t dataset, hid_t memType, uint64_t first, uint64_t count, void* out);

/// Reads the whole dataset, converted to the memory type, into @p out, which
/// the caller has sized to the dataset's element count. A chunked dataset is
/// read chunk by chunk, each required whole (see `readChunks`).
bool readAll(hid_t dataset, hid_t memType, void* out);

} // namespace detail
} // namespace mistport
