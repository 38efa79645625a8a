// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DMetadata.cpp
/// @brief Lookups in a Field3D metadata set.
#include "mistport/F3DMetadata.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mistport {

namespace {

// Orders entries by strcmp on their C strings, the comparator lower_bound uses against a plain
// name, so entries_ stays in byte order.
bool nameLess(const F3DMetaEntry& entry, const char* name)
{
    return std::strcmp(entry.name.c_str(), name) < 0;
}

} // namespace

const F3DMetaEntry* F3DMetadata::find(const char* name, F3DMetaKind kind) const
{
    if (!name)
        return nullptr;
    // The binary search relies on entries_ being sorted by name, which set keeps.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name, nameLess);
    // A name present with another kind is not found: the search lands on it and the kind test
    // turns it away.
    if (it == entries_.end() || it->name != name || it->kind != kind)
        return nullptr;
    return &*it;
}

bool F3DMetadata::getString(const char* name, std::string& out) const
{
    const F3DMetaEntry* e = find(name, F3DMetaKind::String);
    if (e)
        out = e->text;
    return e != nullptr;
}

bool F3DMetadata::getInt(const char* name, int32_t& out) const
{
    const F3DMetaEntry* e = find(name, F3DMetaKind::Int);
    // An Int entry keeps its value in ints[0]; ints[1] and ints[2] are not read.
    if (e)
        out = e->ints[0];
    return e != nullptr;
}

bool F3DMetadata::getFloat(const char* name, float& out) const
{
    const F3DMetaEntry* e = find(name, F3DMetaKind::Float);
    if (e)
        out = e->floats[0];
    return e != nullptr;
}

bool F3DMetadata::getV3i(const char* name, int32_t out[3]) const
{
    const F3DMetaEntry* e = find(name, F3DMetaKind::V3i);
    if (e)
        std::copy(e->ints, e->ints + 3, out);
    return e != nullptr;
}

bool F3DMetadata::getV3f(const char* name, float out[3]) const
{
    const F3DMetaEntry* e = find(name, F3DMetaKind::V3f);
    if (e)
        std::copy(e->floats, e->floats + 3, out);
    return e != nullptr;
}

void F3DMetadata::set(F3DMetaEntry entry)
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), entry.name.c_str(), nameLess);
    // Inserting at the lower bound keeps the order, and an entry of the same name is replaced
    // whatever its kind, so each name appears once.
    if (it != entries_.end() && it->name == entry.name)
        *it = std::move(entry);
    else
        entries_.insert(it, std::move(entry));
}

} // namespace mistport
