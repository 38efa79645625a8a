// SPDX-License-Identifier: Apache-2.0
/// @file cache/SpeedFromVelocityJob.h
/// @brief The parallel job that derives the Speed grid from the velocity grids.
#pragma once

#include "threads/TrxParallel.h"

class TarvelFrameData;

/// speed = |(channel 4, channel 5, channel 6)| per voxel, in single
/// precision as sqrt((vy * vy + vx * vx) + vz * vz). The caller has expanded
/// channels 4 to 6 and gives the storage of the speed grid, which channel 3
/// takes once it is whole.
class MTBuildScalarSpeedFromVelocity : public TRXUtils::TrxParallel {
public:
    /// A thread of the derivation takes at least this many voxels; smaller
    /// grids are derived on the calling thread. A voxel takes about 1.5 ns
    /// (memory-bound) and a pass on idle pool threads 30-150 us, so that a
    /// thread pays for itself from about 100 us of work. Measured with
    /// bench/PoolDecodeBench.cpp on 8 threads: 8^3 took 120 us on the pool
    /// against 1.8 us inline, 32^3 102 us against 48 us, 128^3 0.9 ms
    /// against 3.0 ms.
    static constexpr int64_t kMinVoxelsPerThread = 65536;

    MTBuildScalarSpeedFromVelocity(TarvelFrameData* frame, float* speed);
    ~MTBuildScalarSpeedFromVelocity() override;
    void processJob(TRXUtils::Job* job) override;
    /// "MTBuildScalarSpeedFromVelocity".
    const char* name() override;

    TarvelFrameData* frame;  ///< not owned
    float* speed;            ///< the values written; not owned
};
