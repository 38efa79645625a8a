// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleBoundsJob.h
/// @brief The parallel job that bounds a particle group's positions.
#pragma once

#include "cache/Box.h"
#include "cache/IUlv.h"
#include "threads/TrxParallel.h"

#include <cstdint>

/// Scans the positions of the job's particles: a particle whose coordinate
/// sum (y + x) + z is not finite or reaches 1e5 in magnitude is counted as
/// bad, the rest are bounded. Particles whose position cannot be read are
/// skipped. Each job writes only its own box and count.
class MTComputeParticlesBbox : public TRXUtils::TrxParallel {
public:
    MTComputeParticlesBbox();
    ~MTComputeParticlesBbox() override;
    void processJob(TRXUtils::Job* job) override;
    /// "MTComputeParticlesBbox".
    const char* name() override;

    /// One pass over the group's `particleCount` particles: sets up, splits,
    /// runs, merges the job boxes into boundsMin/boundsMax and, when bad
    /// particles were found, logs "#bad particles found in group %s,
    /// count:%d\n". When the first particle's position cannot be read (its
    /// decode failed), the pass reads no particle. The pass runs on the
    /// manager registered when the scan starts; the job keeps neither it nor
    /// its jobs afterwards.
    /// @return the number of bad particles.
    int scanGroup(ITarvelPrtGroup* scanned, int particleCount, float boundsMin[3],
                  float boundsMax[3]);

    ITarvelPrtGroup* group = nullptr;  ///< the group scanned; not owned
    KUtils::Box* bounds = nullptr;     ///< one box per job, owned by the caller; may be null
    int32_t* badCounts = nullptr;      ///< one count per job, owned by the caller; may be null
};
