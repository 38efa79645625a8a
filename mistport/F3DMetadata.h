// SPDX-License-Identifier: Apache-2.0
/// @file mistport/F3DMetadata.h
/// @brief Metadata of a Field3D file or layer: named string, int, float, V3i
///        and V3f values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mistport {

/// The kinds of metadata a Field3D file can hold.
enum class F3DMetaKind : int { String, Int, Float, V3i, V3f };

/// One metadata entry.
struct F3DMetaEntry {
    std::string name;
    F3DMetaKind kind = F3DMetaKind::Int;
    std::string text;            ///< String entries.
    int32_t ints[3] = {0, 0, 0}; ///< Int (ints[0]) and V3i entries.
    float floats[3] = {0, 0, 0}; ///< Float (floats[0]) and V3f entries.
};

/// A set of metadata entries, sorted by name (each name once). Lookups ask
/// for a kind: an entry of the same name but another kind is not found.
class F3DMetadata {
public:
    const std::vector<F3DMetaEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

    /// The entry of that name and kind, or null.
    const F3DMetaEntry* find(const char* name, F3DMetaKind kind) const;
    bool getString(const char* name, std::string& out) const;
    bool getInt(const char* name, int32_t& out) const;
    bool getFloat(const char* name, float& out) const;
    bool getV3i(const char* name, int32_t out[3]) const;
    bool getV3f(const char* name, float out[3]) const;

    /// Adds an entry or replaces the one of the same name. May throw
    /// std::bad_alloc (the reader catches it).
    void set(F3DMetaEntry entry);

private:
    std::vector<F3DMetaEntry> entries_;
};

} // namespace mistport
