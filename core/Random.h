// SPDX-License-Identifier: Apache-2.0
/// @file core/Random.h
/// @brief A 64-bit xorshift generator with a multiplying output stage.
///
/// The state is one 64-bit word owned by the caller; a state shared between
/// threads needs the caller's lock. A state of 0 stays 0 and draws 0.
#pragma once

#include <cstdint>

namespace KUtils {

/// Initialises *state from seed.
void randomSeed(uint64_t* state, uint64_t seed);

/// Advances *state and returns the next number.
uint64_t randomNext(uint64_t* state);

} // namespace KUtils
