// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/main.cpp
/// @brief The converter program's entry point.
#include "gridshift/Converter.h"

#include "platform/SignalCleanup.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Ended by a signal (SIGINT, SIGTERM, SIGQUIT and the others that end a
    // program), or past a file size limit, the program leaves no part of a
    // frame behind. The program's own choice: the library leaves a host's
    // signals alone.
    platform::installTerminationCleanup();
    platform::failWritesPastFileSizeLimit();
    return gridshift::runConverter(argc, argv, stdout);
}
