// SPDX-License-Identifier: Apache-2.0
/// @file cache/PRTIN.h
/// @brief The parallel job that puts bit-plane particle channels back together.
///
/// Plane k x 32 + b of a channel holds in bit (p mod 32) of its word (p div 32)
/// the bit b of particle p's word k; each plane has ceil(n / 32) words.
#pragma once

#include "core/TrxArray.h"
#include "threads/TrxParallel.h"

#include <cstdint>

/// One bit-plane reassembly; jobs write disjoint particles.
class PRTIN : public TRXUtils::TrxParallel {
public:
    PRTIN(TRXUtils::TrxArray<char, long long>* decompressed, const uint32_t* planes, int channel);
    ~PRTIN() override;
    /// Empty: the work runs through the installed job procedure.
    void processJob(TRXUtils::Job* job) override;
    /// "MT PRTIN".
    const char* name() override;

    /// Rebuilds the words of the job's particles [start, end).
    void reassemble(TRXUtils::Job* job);
    /// Installs reassemble as the job procedure (owned by this object).
    /// @return false when the holder cannot be made.
    bool installReassembly();

    TRXUtils::TrxArray<char, long long>* decompressed;  ///< the output
    const uint32_t* planes;                            ///< the inflated bit planes
    int32_t channel;                                   ///< the particle channel id
};
