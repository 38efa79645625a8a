// SPDX-License-Identifier: Apache-2.0
/// @file core/SyncEnvironment.cpp
/// @brief Environment synchronisation.
#include "core/SyncEnvironment.h"

namespace KUtils {

int syncEnvironment()
{
    // On this system the C run-time reads and writes the process environment
    // itself (environ, getenv, setenv): there is no second copy to bring up
    // to date, so there is nothing to do and the result is success.
    return 1;
}

} // namespace KUtils
