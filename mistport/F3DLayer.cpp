// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DLayer.cpp
/// @brief Voxel lookup in dense, sparse and MAC layers.
#include "mistport/F3DLayer.h"

#include "core/Alloc.h"

#include <Imath/half.h>

#include <new>
#include <utility>

namespace mistport {

namespace {

// Reads a stored 16-bit pattern as an Imath half and widens it to float, which holds every half
// value exactly.
float halfToFloat(uint16_t bits)
{
    Imath::half h;
    h.setBits(bits);
    return float(h);
}

} // namespace

void chargeFileDataStorage(size_t bytes)
{
    // Only asks the allocation hook; nothing is allocated here. When an armed failure fires, the
    // std::bad_alloc leaves the caller before it allocates.
    if (KUtils::allocFailureInjected(KUtils::kAllocSiteNoThrow, bytes)) throw std::bad_alloc();
}

size_t F3DElements::size() const
{
    switch (type_) {
    case F3DDataType::Half: return half_.size();
    case F3DDataType::Float: return float_.size();
    case F3DDataType::Double: return double_.size();
    }
    return 0;
}

double F3DElements::value(size_t index) const
{
    switch (type_) {
    case F3DDataType::Half: return halfToFloat(half_[index]);
    case F3DDataType::Float: return float_[index];
    case F3DDataType::Double: return double_[index];
    }
    return 0.0;
}

uint16_t F3DElements::halfBits(size_t index) const
{
    return type_ == F3DDataType::Half ? half_[index] : 0;
}

void F3DElements::resize(F3DDataType type, size_t count)
{
    // The old storage goes first, so that the new one is not held beside it.
    half_ = std::vector<uint16_t>();
    float_ = std::vector<float>();
    double_ = std::vector<double>();
    // All three vectors are empty by now, so if the charge throws the object holds no elements and
    // keeps its previous type.
    if (count > 0) chargeFileDataStorage(count * f3dElementBytes(type));
    type_ = type;
    // Only the vector of the new type gets elements and the other two stay empty, which size,
    // value and data rely on when they switch on type_.
    half_.assign(type == F3DDataType::Half ? count : 0, 0);
    float_.assign(type == F3DDataType::Float ? count : 0, 0.0f);
    double_.assign(type == F3DDataType::Double ? count : 0, 0.0);
}

void* F3DElements::data()
{
    switch (type_) {
    case F3DDataType::Half: return half_.data();
    case F3DDataType::Float: return float_.data();
    case F3DDataType::Double: return double_.data();
    }
    return nullptr;
}

void F3DLayer::setDense(F3DElements data)
{
    storage_ = F3DStorage::Dense;
    data_[0] = std::move(data);
}

void F3DLayer::setSparse(F3DSparseBlocks blocks, F3DElements data)
{
    storage_ = F3DStorage::Sparse;
    sparse_ = std::move(blocks);
    data_[0] = std::move(data);
}

void F3DLayer::setMac(F3DElements u, F3DElements v, F3DElements w)
{
    storage_ = F3DStorage::Mac;
    data_[0] = std::move(u);
    data_[1] = std::move(v);
    data_[2] = std::move(w);
}

void F3DLayer::takeVoxels(F3DLayer& other)
{
    storage_ = other.storage_;
    for (int a = 0; a < 3; ++a) data_[a] = std::move(other.data_[a]);
    sparse_ = std::move(other.sparse_);
    // Leaves other with its header and element type but no voxel storage.
    other.releaseVoxels();
}

void F3DLayer::releaseVoxels()
{
    // The type is read before clearing so that the resize to zero elements keeps dataType()
    // reporting it after the voxels are gone.
    const F3DDataType type = data_[0].type();
    for (F3DElements& elements : data_) elements = F3DElements();
    data_[0].resize(type, 0);
    sparse_ = F3DSparseBlocks();
}

bool F3DLayer::locate(int i, int j, int k, int c, const F3DElements*& array, size_t& index) const
{
    const F3DBox& dw = info.dataWindow;
    const int64_t comps = components();
    if (!dw.contains(i, j, k) || c < 0 || c >= comps)
        return false;
    const int64_t ri = int64_t(i) - dw.min[0];
    const int64_t rj = int64_t(j) - dw.min[1];
    const int64_t rk = int64_t(k) - dw.min[2];
    if (storage_ == F3DStorage::Dense) {
        array = &data_[0];
        // Dense order has x fastest and components interleaved. Example: a 4x3x2 window, one
        // component, relative voxel (1, 2, 1) gives 1 + 4 * (2 + 3 * 1) = 21.
        index = size_t(((ri + dw.size(0) * (rj + dw.size(1) * rk)) * comps) + c);
        return true;
    }
    const int b = sparse_.blockOrder;
    const int64_t mask = (int64_t(1) << b) - 1;
    // Blocks tile the window from its minimum corner, so shifting each relative coordinate by the
    // block order gives block coordinates, flattened with x fastest.
    const int64_t blockId = (ri >> b) + int64_t(sparse_.blockRes[0]) * ((rj >> b) + int64_t(sparse_.blockRes[1]) * (rk >> b));
    const int64_t row = sparse_.blockRow[size_t(blockId)];
    // An unallocated block has no row; its uniform value per component comes from emptyValues at
    // the block id.
    if (row < 0) {
        array = &sparse_.emptyValues;
        index = size_t(blockId * comps + c);
        return true;
    }
    // Within a block x is also fastest. Example: order 2 (4 voxels per side), relative (5, 2, 7)
    // gives low bits (1, 2, 3) and ((3 * 4) + 2) * 4 + 1 = 57.
    const int64_t inBlock = ((((rk & mask) << b) + (rj & mask)) << b) + (ri & mask);
    const int64_t blockElements = (int64_t(1) << (3 * b)) * comps;
    array = &data_[0];
    index = size_t(row * blockElements + inBlock * comps + c);
    return true;
}

bool F3DLayer::macFaces(int i, int j, int k, int c, size_t& lower, size_t& upper) const
{
    const F3DBox& dw = info.dataWindow;
    if (!dw.contains(i, j, k) || c < 0 || c > 2)
        return false;
    const int64_t ri = int64_t(i) - dw.min[0];
    const int64_t rj = int64_t(j) - dw.min[1];
    const int64_t rk = int64_t(k) - dw.min[2];
    // Each face array has one more entry along its own axis.
    int64_t n[3] = {dw.size(0), dw.size(1), dw.size(2)};
    n[c] += 1;
    const int64_t first = ri + n[0] * (rj + n[1] * rk);
    // The step is the distance from the lower face to the upper face along axis c. Example: a
    // 4x3x2 window with c = 1 makes n = {4, 4, 2}; relative voxel (1, 2, 1) gives lower 25 and
    // upper 29.
    const int64_t step = c == 0 ? 1 : c == 1 ? n[0] : n[0] * n[1];
    lower = size_t(first);
    upper = size_t(first + step);
    return true;
}

double F3DLayer::macValue(int i, int j, int k, int c, uint16_t* bits) const
{
    size_t lower = 0, upper = 0;
    if (!macFaces(i, j, k, c, lower, upper))
        return 0.0;
    const F3DElements& faces = data_[c];
    switch (faces.type()) {
    case F3DDataType::Half: {
        // The face sum of two halves is exact in float; the average is rounded to half.
        const float sum = float(faces.value(lower)) + float(faces.value(upper));
        const Imath::half average(float(0.5 * double(sum)));
        if (bits)
            *bits = average.bits();
        return float(average);
    }
    case F3DDataType::Float: {
        // The sum is rounded to float as a float layer stores it, then halved in double and
        // rounded back to float.
        const float sum = float(faces.value(lower)) + float(faces.value(upper));
        return float(0.5 * double(sum));
    }
    case F3DDataType::Double:
        return 0.5 * (faces.value(lower) + faces.value(upper));
    }
    return 0.0;
}

double F3DLayer::value(int i, int j, int k, int c) const
{
    // A MAC layer has no single stored element per voxel, so locate is bypassed and the face
    // average is computed instead.
    if (storage_ == F3DStorage::Mac)
        return macValue(i, j, k, c, nullptr);
    const F3DElements* array = nullptr;
    size_t index = 0;
    return locate(i, j, k, c, array, index) ? array->value(index) : 0.0;
}

uint16_t F3DLayer::halfBits(int i, int j, int k, int c) const
{
    if (dataType() != F3DDataType::Half)
        return 0;
    if (storage_ == F3DStorage::Mac) {
        uint16_t bits = 0;
        // macValue writes the half pattern of the rounded average, the same value that value()
        // returns for this voxel.
        macValue(i, j, k, c, &bits);
        return bits;
    }
    const F3DElements* array = nullptr;
    size_t index = 0;
    return locate(i, j, k, c, array, index) ? array->halfBits(index) : 0;
}

} // namespace mistport
