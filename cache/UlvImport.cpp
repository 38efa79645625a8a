// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvImport.cpp
/// @brief Entry into the cache-file reader.
#include "cache/UlvImport.h"

#include "cache/TarvelFrameData.h"

int importUlvFile(TarvelFrameData* frame, const char* path, bool singleTry, bool headerOnly)
{
    return frame->ImportUlv(path, singleTry, headerOnly);
}
