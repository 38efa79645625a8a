// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DTypes.cpp
/// @brief Status texts and box helpers of the Field3D file reader.
#include "mistport/F3DTypes.h"

namespace mistport {

// Each status maps to a fixed text, which the import prints inside its one-line failure message.
const char* f3dStatusText(F3DStatus status)
{
    switch (status) {
    case F3DStatus::Ok: return "ok";
    case F3DStatus::CannotOpen: return "the file cannot be opened";
    case F3DStatus::NotHdf5: return "not a Field3D file";
    case F3DStatus::OgawaContainer: return "Ogawa-backed Field3D files are not supported";
    case F3DStatus::BadStructure: return "the file does not hold a Field3D tree";
    case F3DStatus::BadMapping: return "a field mapping is unknown or damaged";
    case F3DStatus::BadLayer: return "a layer's attributes are damaged";
    case F3DStatus::BadData: return "a layer's data does not match its attributes";
    case F3DStatus::OutOfMemory: return "out of memory";
    case F3DStatus::NotOpen: return "no file is open";
    }
    // Reached only for a value outside the enumerators, such as a cast integer, so the result is
    // never null.
    return "unknown status";
}

size_t f3dElementBytes(F3DDataType type)
{
    switch (type) {
    case F3DDataType::Half: return 2;
    case F3DDataType::Float: return 4;
    case F3DDataType::Double: return 8;
    }
    // A type outside the enumerators falls back to 8 bytes.
    return 8;
}

int64_t F3DBox::size(int axis) const
{
    // The subtraction is done in 64 bits, so it cannot overflow. For example, min -5 and max 4
    // give 10, and the default box (0, -1) gives 0.
    const int64_t n = int64_t(max[axis]) - int64_t(min[axis]) + 1;
    return n > 0 ? n : 0;
}

bool F3DBox::contains(int64_t i, int64_t j, int64_t k) const
{
    // Both bounds are inclusive, as in size().
    return i >= min[0] && i <= max[0] && j >= min[1] && j <= max[1] && k >= min[2] && k <= max[2];
}

} // namespace mistport
