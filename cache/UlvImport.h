// SPDX-License-Identifier: Apache-2.0
/// @file cache/UlvImport.h
/// @brief The one place where frame loading enters the cache-file reader.
#pragma once

class TarvelFrameData;

/// Reads the cache file path into frame (singleTry: one open attempt;
/// headerOnly: everything but the bulk data). @return an ImportResult.
int importUlvFile(TarvelFrameData* frame, const char* path, bool singleTry, bool headerOnly);
