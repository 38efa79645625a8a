// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvImport.cpp
/// @brief Entry into the cache-file reader.
#include "cache/UlvImport.h"

#include "cache/ImportResult.h"

int importUlvFile(TarvelFrameData* frame, const char* path, bool singleTry, bool headerOnly)
{
    // The cache-file reader is not part of this build yet: no cache file opens.
    (void)frame;
    (void)path;
    (void)singleTry;
    (void)headerOnly;
    return ImportCannotOpen;
}
