// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/DenseTestFrame.cpp
/// @brief A frame of given dense channels for the export tests.
#include "tests/support/DenseTestFrame.h"

#include <new>
#include <utility>

namespace trxtest {

namespace {
// getChannel and hasChannel check the index here; setChannel, setFailure, values and
// channelRequests index the arrays directly, so their callers must pass 0 to kChannels - 1.
bool validChannel(int channel) { return channel >= 0 && channel < DenseTestFrame::kChannels; }
} // namespace

DenseTestFrame::DenseTestFrame(int nx, int ny, int nz) : res_{nx, ny, nz} {}

std::size_t DenseTestFrame::voxelCount() const
{
    // A zero or negative dimension gives 0; casting a negative dimension to size_t would otherwise
    // make the product huge.
    if (res_[0] <= 0 || res_[1] <= 0 || res_[2] <= 0) return 0;
    return static_cast<size_t>(res_[0]) * static_cast<size_t>(res_[1]) * static_cast<size_t>(res_[2]);
}

void DenseTestFrame::setChannel(int channel, std::vector<float> values)
{
    // Setting values clears any failure set earlier, so the channel reads normally again.
    channels_[channel] = std::move(values);
    present_[channel] = true;
    failures_[channel] = Failure::None;
}

void DenseTestFrame::setFailure(int channel, Failure failure)
{
    // The stored values are kept, but while a failure is set getChannel never returns them.
    present_[channel] = true;
    failures_[channel] = failure;
}

float* DenseTestFrame::getChannel(int channel)
{
    if (!validChannel(channel)) return nullptr;
    // Counted before the presence and failure checks, so requests for absent, null or throwing
    // channels are counted too.
    ++requests_[channel];
    if (!present_[channel] || failures_[channel] == Failure::Null) return nullptr;
    if (failures_[channel] == Failure::Throw) throw std::bad_alloc();
    // A channel of a zero-sized frame has no floats but is still there.
    static float none = 0.0f;
    // The empty case returns the address of one static float that every frame shares, so the
    // pointer is non-null yet holds no channel data.
    return channels_[channel].empty() ? &none : channels_[channel].data();
}

bool DenseTestFrame::hasChannel(int channel) { return validChannel(channel) && present_[channel]; }

void DenseTestFrame::getResolution(int out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = res_[i];
}

void DenseTestFrame::getTransform(float out[12])
{
    for (int i = 0; i < 12; ++i) out[i] = transform_[i];
}

} // namespace trxtest
