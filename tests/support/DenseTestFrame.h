// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/DenseTestFrame.h
/// @brief A frame of given dense channels, a resolution and a transform,
///        seen through IUlv, for the export tests and benchmarks.
#pragma once

#include "cache/IUlv.h"

#include <array>
#include <cstddef>
#include <vector>

namespace trxtest {

/// A frame whose channels are plain arrays set by the test. Each channel can
/// also be made to fail: reported present but null from getChannel, or
/// throwing from getChannel as a frame whose allocation fails would.
class DenseTestFrame : public IUlv {
public:
    enum class Failure { None, Null, Throw };

    static constexpr int kChannels = 32;

    DenseTestFrame(int nx, int ny, int nz);

    /// Sets the channel's values (nx * ny * nz floats, x fastest).
    void setChannel(int channel, std::vector<float> values);
    /// Fills the channel with f(x, y, z).
    template <typename F>
    void fillChannel(int channel, F f)
    {
        std::vector<float> v(voxelCount());
        std::size_t d = 0;
        for (int z = 0; z < res_[2]; ++z)
            for (int y = 0; y < res_[1]; ++y)
                for (int x = 0; x < res_[0]; ++x) v[d++] = f(x, y, z);
        setChannel(channel, std::move(v));
    }
    /// Marks the channel present but failing in the given way.
    void setFailure(int channel, Failure failure);
    /// The 12 floats of the world-to-index transform {M rows, t}.
    void setTransform(const std::array<float, 12>& xf) { transform_ = xf; }

    /// The values stored for the channel (empty when it has none).
    const std::vector<float>& values(int channel) const { return channels_[channel]; }
    /// How often getChannel was asked for the channel.
    int channelRequests(int channel) const { return requests_[channel]; }
    /// nx * ny * nz, 0 when a dimension is 0 or less.
    std::size_t voxelCount() const;

    float* getChannel(int channel) override;
    bool hasChannel(int channel) override;
    void getResolution(int out[3]) override;
    void getTransform(float out[12]) override;
    int getNumParticleGroups() override { return 0; }
    ITarvelPrtGroup* getParticleGroup(int) override { return nullptr; }
    ITarvelPrtGroup* findParticleGroup(const char*) override { return nullptr; }

private:
    std::array<int, 3> res_;
    std::array<float, 12> transform_{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<std::vector<float>, kChannels> channels_;
    std::array<bool, kChannels> present_{};
    std::array<Failure, kChannels> failures_{};
    std::array<int, kChannels> requests_{};
};

} // namespace trxtest
