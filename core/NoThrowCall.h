// SPDX-License-Identifier: Apache-2.0
/// @file core/NoThrowCall.h
/// @brief The boundary of a function that hosts call: no exception passes it.
///
/// The loader SDK's functions are called by hosts that may not expect an
/// exception, or be built without them. What can throw inside is memory
/// running out (std::bad_alloc from the strings and objects the call makes);
/// at the boundary it becomes the function's failure value, as a C interface
/// returns an error code.
#pragma once

#include <utility>

namespace KUtils {

/// call() when it returns; `failed` when it throws.
template <class Result, class Call>
Result resultOrOnThrow(Result failed, Call&& call) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        return failed;
    }
}

/// Runs call(); an exception ends the call and goes no further.
template <class Call>
void runWithoutThrowing(Call&& call) noexcept
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
    }
}

} // namespace KUtils
