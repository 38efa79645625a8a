// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleChannelTable.cpp
/// @brief The particle channel table.
#include "cache/ParticleChannelTable.h"

namespace {

struct ChannelShape {
    int words;
    int components;
    int type;
};

// Channels 0 to 17; 18 to 31 and any other id are {1, 1, 0}.
constexpr ChannelShape kShapes[18] = {
    {3, 3, 10}, {3, 3, 10}, {1, 1, 10}, {1, 1, 10}, {3, 3, 10}, {1, 1, 10},
    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},  {1, 1, 10}, {2, 1, 7},  {1, 1, 10},
    {1, 1, 6},  {1, 1, 6},  {1, 1, 6},  {1, 1, 6},  {1, 1, 6},  {1, 1, 10},
};

ChannelShape shapeOf(int channel)
{
    if (channel >= 0 && channel < 18) return kShapes[channel];
    return {1, 1, 0};
}

} // namespace

int wordsPerParticle(int channel) { return shapeOf(channel).words; }
int particleChannelComponents(int channel) { return shapeOf(channel).components; }
int particleChannelType(int channel) { return shapeOf(channel).type; }
