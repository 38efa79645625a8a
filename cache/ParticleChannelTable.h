// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleChannelTable.h
/// @brief Sizes and codes of the particle channels 0 to 31.
///
/// A channel holds per particle a fixed number of little-endian 32-bit words,
/// particle-major. 0 Position, 1 Velocity and 4 hold three words; 10 (Id)
/// holds one 64-bit signed integer, low word first; 6 to 8 hold nothing;
/// every other id one word.
#pragma once

/// The particle channels with a meaning of their own.
enum ParticleChannel : int { kParticlePosition = 0, kParticleVelocity = 1, kParticleId = 10 };

/// 32-bit words per particle: 3 for 0, 1 and 4; 0 for 6 to 8; 2 for 10; else 1.
int wordsPerParticle(int channel);
/// Components per particle: 3 for 0, 1 and 4; 0 for 6 to 8; else 1.
int particleChannelComponents(int channel);
/// Type code: 10 for 0 to 5, 9, 11 and 17; 0 for 6 to 8 and 18 on; 7 for 10;
/// 6 for 12 to 16.
int particleChannelType(int channel);
