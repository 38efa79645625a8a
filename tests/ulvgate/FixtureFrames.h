// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/FixtureFrames.h
/// @brief The cache files that the SDK's host tests open: their names and
///        the values written into them. Shared by the program that writes
///        them and the host tests; includes nothing of the library.
#pragma once

#include <cstdint>

namespace ulvgatetest {

/// Resolution of the grid frames: enough coded floats per channel for the
/// decoder to share them with a lent pool.
constexpr int kNx = 40;
constexpr int kNy = 24;
constexpr int kNz = 64;
constexpr int kVoxels = kNx * kNy * kNz;

/// The grid frame: Temperature (1) stored raw, Smoke (2), Velocity (4 to 6)
/// and Fuel (10) coded in many zones, so that their decoding runs in
/// parallel; one particle group.
constexpr const char* kGridFrame = "grids_0001.ulv";
/// Two frames of the same layout whose raw Temperature differs by
/// kReloadOffset; the host copies them over one another.
constexpr const char* kReloadFrameA = "reload_a.ulv";
constexpr const char* kReloadFrameB = "reload_b.ulv";
constexpr float kReloadOffset = 100.0f;

/// A frame that two parts of one host share: kSharedSide^3 voxels, and
/// every channel coded in kSharedZones zones, so that each decode of a
/// channel runs on a lent pool.
constexpr const char* kSharedFrame = "shared_0001.ulv";
constexpr int kSharedSide = 128;
constexpr int kSharedVoxels = kSharedSide * kSharedSide * kSharedSide;
constexpr int kSharedZones = 16;
constexpr int kSharedChannels[] = {1, 2, 10, 14};

constexpr int kRawChannel = 1;
constexpr int kCodedChannels[] = {2, 4, 5, 6, 10};

/// The value written at a voxel of a channel: exact in binary, so that a raw
/// channel reads back bit for bit.
inline float fixtureValue(int channel, int x, int y, int z)
{
    return static_cast<float>(channel) * 0.5f + static_cast<float>(x) * 0.25f -
           static_cast<float>(y) * 0.125f + static_cast<float>(z) * 1.5f;
}

/// The particle group of the grid frame: three particles.
constexpr const char* kGroupName = "spray";
constexpr int kParticles = 3;
constexpr float kPositions[kParticles * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr float kVelocities[kParticles * 3] = {0.5f, 0, -0.5f, 1, 1, 1, -2, 0.25f, 0};
constexpr int64_t kParticleIds[kParticles] = {7, 11, 13};

} // namespace ulvgatetest
