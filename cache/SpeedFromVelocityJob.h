// SPDX-License-Identifier: Apache-2.0
/// @file cache/SpeedFromVelocityJob.h
/// @brief The parallel job that derives the Speed grid from the velocity grids.
#pragma once

#include "threads/TrxParallel.h"

class TarvelFrameData;

/// Channel 3 = |(channel 4, channel 5, channel 6)| per voxel, in single
/// precision as sqrt((vy * vy + vx * vx) + vz * vz). The caller has expanded
/// channels 4 to 6 and allocated channel 3.
class MTBuildScalarSpeedFromVelocity : public TRXUtils::TrxParallel {
public:
    explicit MTBuildScalarSpeedFromVelocity(TarvelFrameData* frame);
    ~MTBuildScalarSpeedFromVelocity() override;
    void processJob(TRXUtils::Job* job) override;
    /// "MTBuildScalarSpeedFromVelocity".
    const char* name() override;

    TarvelFrameData* frame;  ///< not owned
};
