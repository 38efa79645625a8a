// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/RegistryFill.h
/// @brief Fills the open-file registry until its next registration needs a new
///        node block, so that tests can make that block's allocation fail.
#pragma once

#include <cstddef>
#include <vector>

namespace trxtest {

/// While it lives, the registry holds filler addresses that use up its free
/// nodes and its current block; the next registration needs a new block.
/// The destructor removes the fillers again.
class RegistryFill {
public:
    RegistryFill();
    ~RegistryFill();
    RegistryFill(const RegistryFill&) = delete;
    RegistryFill& operator=(const RegistryFill&) = delete;

    /// False when the registry never asked for a new block (the test cannot
    /// provoke the failure it wants).
    bool filled() const { return used_ < fillers_.size(); }

private:
    std::vector<char> fillers_;
    std::size_t used_ = 0;
};

} // namespace trxtest
