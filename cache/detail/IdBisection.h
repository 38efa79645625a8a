// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/IdBisection.h
/// @brief The bisection of a particle lookup by ID (internal to the group).
#pragma once

#include <cstdint>

namespace detail {

/// The position of an ID equal to id among the n ascending IDs that
/// idAt(position) reads (0 <= position < n, n >= 1), the first one the
/// bisection meets; -1 when none is equal. Every position it reads lies in
/// 0 .. n - 1, for every n up to INT_MAX.
template <class IdAt>
int bisectIds(int n, int64_t id, IdAt idAt)
{
    int lo = 0;
    int hi = n;
    while (hi - lo > 1) {
        // Not (lo + hi) / 2: the sum leaves the int range from n = 2^30 on.
        const int mid = lo + (hi - lo) / 2;
        const int64_t v = idAt(mid);
        if (v > id) {
            hi = mid;
        } else if (v == id) {
            return mid;
        } else {
            lo = mid;
        }
    }
    return idAt(lo) == id ? lo : -1;
}

} // namespace detail
