// SPDX-License-Identifier: Apache-2.0
/// @file core/DebugLogFile.cpp
/// @brief The numbered debug log files.
#include "core/DebugLogFile.h"

#include "core/Log.h"
#include "core/SystemInfo.h"
#include "platform/PrivateFile.h"

#include <cstdarg>
#include <cstdio>

namespace KUtils {
namespace {

constexpr int kPathSize = 1024;
constexpr int kMessageSize = 1024;

} // namespace

bool debugLogPath(char* buf, int size, int n)
{
    char folder[kPathSize];
    tempPath(folder, kPathSize);
    return safeSnprintf(buf, size, "%s%skora_dbg_log_%d", folder, "/", n) >= 0;
}

int resetDebugLog(int n)
{
    char path[kPathSize];
    if (!debugLogPath(path, kPathSize, n)) return 0;
    // The file is opened only to create or empty it and is closed at once; a failed open is
    // ignored, and 0 is returned either way.
    if (FILE* file = platform::openNoFollowForWriting(path, true)) std::fclose(file);
    return 0;
}

int debugLogPrintf(int n, const char* fmt, ...)
{
    char path[kPathSize];
    if (!fmt || !debugLogPath(path, kPathSize, n)) return 0;
    // The log is opened again for every message and closed right after the write.
    FILE* file = platform::openNoFollowForWriting(path, false);
    if (!file) return 0;
    char message[kMessageSize];
    va_list args;
    va_start(args, fmt);
    // The message is cut to kMessageSize bytes, so at most 1023 characters reach the file.
    safeVsnprintf(message, kMessageSize, fmt, args);
    va_end(args);
    std::fputs(message, file);
    std::fclose(file);
    return 0;
}

} // namespace KUtils
