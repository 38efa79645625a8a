// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/H5Handle.h
/// @brief An HDF5 identifier closed at scope end, for the test file writers.
#pragma once

#include <hdf5.h>

namespace trxtest {

/// Closes an HDF5 identifier at scope end (nothing for a negative one).
struct H5Handle {
    hid_t id;
    herr_t (*close)(hid_t);
    ~H5Handle()
    {
        if (id >= 0)
            close(id);
    }
};

} // namespace trxtest
