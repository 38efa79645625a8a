// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ChannelNames.h
/// @brief The system's own names of its grid channels ("_trx" names).
#pragma once

#include <array>
#include <cstdint>

namespace CacheIO {

/// A grid name and the channel id it stands for.
struct ChannelNameEntry {
    const char* name;
    int32_t channel;
};

/// The named channels in their fixed order: the order of the default mapping
/// string, of the first rows of the VDB name table and of the converter's
/// grid names. The wavelet vector (19 to 21) comes before the advection
/// origin (15 to 17). Channels 0, 3, 11 to 13, 18 and 22 to 31 have no name.
inline constexpr std::array<ChannelNameEntry, 16> TrxChannelNames = {{
    {"Temperature_trx", 1},
    {"Smoke_trx", 2},
    {"VelocityX_trx", 4},
    {"VelocityY_trx", 5},
    {"VelocityZ_trx", 6},
    {"ColorR_trx", 7},
    {"ColorG_trx", 8},
    {"ColorB_trx", 9},
    {"Fuel_trx", 10},
    {"WaveletEnergy_trx", 14},
    {"WaveletU_trx", 19},
    {"WaveletV_trx", 20},
    {"WaveletW_trx", 21},
    {"AdvectionOriginX_trx", 15},
    {"AdvectionOriginY_trx", 16},
    {"AdvectionOriginZ_trx", 17},
}};

} // namespace CacheIO
