// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ForeignNameTables.h
/// @brief The grid names of Field3D and VDB files that map to channels, and
///        the mapping strings made from a file's names with them.
///
/// Rows are tested in order and compared exactly (case-sensitive); no name
/// occurs twice in a table. Some rows are deliberately irregular and are kept
/// as files in the field rely on them: the "Velocities" rows swap two
/// components (differently in the two tables), "velocity(Y)" and
/// "velocity(Z)" are spelled with capitals, and "fluid_density", "surface"
/// and "particle_count_per_cell" go to channel 1.
#pragma once

#include "cacheio/ChannelNames.h"
#include "cacheio/MappingRecords.h"

#include <array>
#include <cstddef>

namespace CacheIO {

/// Names of Field3D layers.
inline constexpr std::array<ChannelNameEntry, 29> Field3DChannelNames = {{
    {"density", 2},
    {"fuel", 10},
    {"temperature", 1},
    {"v_mac(x)", 4},
    {"velocity(x)", 4},
    {"v_mac(y)", 5},
    {"velocity(Y)", 5},
    {"v_mac(z)", 6},
    {"velocity(Z)", 6},
    {"Smoke", 2},
    {"FireFuel", 10},
    {"Temperature", 1},
    {"VelocitiesX", 6},
    {"VelocitiesY", 5},
    {"VelocitiesZ", 4},
    {"ColorR", 7},
    {"ColorG", 8},
    {"ColorB", 9},
    {"particle_count_per_cell", 1},
    {"fluid_velocity(x)", 4},
    {"fluid_velocity(y)", 5},
    {"fluid_velocity(z)", 6},
    {"Velocity(x)", 4},
    {"Velocity(y)", 5},
    {"Velocity(z)", 6},
    {"Density", 2},
    {"TextureCoord(x)", 7},
    {"TextureCoord(y)", 8},
    {"TextureCoord(z)", 9},
}};

namespace detail {

/// The VDB rows that follow the system's own names.
inline constexpr std::array<ChannelNameEntry, 39> VdbForeignNames = {{
    {"density", 2},
    {"temperature", 1},
    {"fluid_density", 1},
    {"surface", 1},
    {"vel.x", 4},
    {"vel.y", 5},
    {"vel.z", 6},
    {"vel(x)", 4},
    {"vel(y)", 5},
    {"vel(z)", 6},
    {"V(x)", 4},
    {"V(y)", 5},
    {"V(z)", 6},
    {"color(x)", 7},
    {"color(y)", 8},
    {"color(z)", 9},
    {"Cd(x)", 7},
    {"Cd(y)", 8},
    {"Cd(z)", 9},
    {"Cd.x", 7},
    {"Cd.y", 8},
    {"Cd.z", 9},
    {"Smoke", 2},
    {"FireFuel", 10},
    {"Temperature", 1},
    {"VelocitiesX", 4},
    {"VelocitiesY", 6},
    {"VelocitiesZ", 5},
    {"ColorR", 7},
    {"ColorG", 8},
    {"ColorB", 9},
    {"fuel", 10},
    {"velocity_x", 4},
    {"velocity_y", 5},
    {"velocity_z", 6},
    {"particle_count_per_cell", 1},
    {"rest.x", 7},
    {"rest.y", 8},
    {"rest.z", 9},
}};

template <std::size_t A, std::size_t B>
constexpr std::array<ChannelNameEntry, A + B> joinTables(const std::array<ChannelNameEntry, A>& a,
                                                         const std::array<ChannelNameEntry, B>& b)
{
    std::array<ChannelNameEntry, A + B> joined{};
    for (std::size_t i = 0; i < A; ++i) joined[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) joined[A + i] = b[i];
    return joined;
}

} // namespace detail

/// Names of VDB grids: the system's own names first, then the foreign ones.
inline constexpr auto VdbChannelNames = detail::joinTables(TrxChannelNames, detail::VdbForeignNames);

/// The mapping string of a Field3D file's names: each name that a row of
/// Field3DChannelNames holds maps to that row's channel, in the order of the
/// names; then the first leftover scalar name maps to Smoke (2) unless a
/// name already did. An empty list gives "".
KUtils::HeapString makeField3DMappingString(const AvailableChannelsArray& names);

/// The same with VdbChannelNames.
KUtils::HeapString makeVdbMappingString(const AvailableChannelsArray& names);

} // namespace CacheIO
