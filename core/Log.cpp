// SPDX-License-Identifier: Apache-2.0
/// @file core/Log.cpp
/// @brief The product log, the debugger output and bounded text primitives.
#include "core/Log.h"

#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace KUtils {
namespace {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The module's log mutex. A function-local static is constructed exactly once,
// even when two threads send their first message at the same moment.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Writes the message to one stream, without its leading '#'. The argument list
// is copied so that every output of one message uses the same arguments.
void writeMessage(std::FILE* out, const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(out, fmt[0] == '#' ? fmt + 1 : fmt, copy);
    va_end(copy);
}

} // namespace

LogSettings& logSettings()
{
    static LogSettings settings;
    return settings;
}

void logPrintf(const char* fmt, ...)
{
    if (!fmt) return;

    const LogSettings& settings = logSettings();
    std::lock_guard<std::mutex> guard(logMutex());

    va_list args;
    va_start(args, fmt);

    // The file is opened per message so that other processes and modules can
    // append between messages; an empty or bad path is silently skipped.
    std::FILE* file = settings.path[0] ? std::fopen(settings.path, "a") : nullptr;

    if (settings.prefixEnabled) {
        const int64_t now = platform::currentTime();
        char timeText[100];
        char dateText[100];
        formatLogTime(timeText, sizeof timeText, now);
        formatLogDate(dateText, sizeof dateText, now);
        if (file) std::fprintf(file, "[%s|%s] ", dateText, timeText);
        if (settings.echo) std::printf("[%s|%s] ", dateText, timeText);
    }

    if (fmt[0] == '#') {
        char text[1024];
        va_list copy;
        va_copy(copy, args);
        safeVsnprintf(text, sizeof text, fmt, copy);
        va_end(copy);
        platform::outputDebugString(text);
    }

    if (file) {
        writeMessage(file, fmt, args);
        std::fclose(file);
    }
    if (settings.echo) {
        writeMessage(stdout, fmt, args);
        std::fflush(stdout);
    }

    va_end(args);
}

void debugPrintf(const char* fmt, ...)
{
    if (!fmt) return;
    char text[4096] = {};
    va_list args;
    va_start(args, fmt);
    safeVsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    platform::outputDebugString(text);
}

int formatLogTime(char* buf, int size, int64_t t)
{
    std::tm local{};
    if (!platform::localTime(t, local)) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    return safeSnprintf(buf, size, "%02i:%02i:%02i", local.tm_hour, local.tm_min,
                        local.tm_sec);
}

int formatLogDate(char* buf, int size, int64_t t)
{
    std::tm local{};
    if (!platform::localTime(t, local)) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    int month = local.tm_mon;
    if (month < 0) month = 0;
    if (month > 11) month = 11;
    return safeSnprintf(buf, size, "%i/%s/%i", local.tm_year + 1900,
                        kMonthNames[month], local.tm_mday);
}

int boundedCopy(char* dst, const char* src, int size)
{
    if (size <= 0) return 0;
    int n = 0;
    while (n < size - 1 && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return n + 1;
}

int safeVsnprintf(char* buf, int size, const char* fmt, va_list args)
{
    if (size <= 0) return 0;
    const int n = std::vsnprintf(buf, static_cast<size_t>(size), fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return -1;
    }
    return n < size ? n : -1;
}

int safeSnprintf(char* buf, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = safeVsnprintf(buf, size, fmt, args);
    va_end(args);
    return result;
}

int boundedLength(const char* s, int max)
{
    int n = 0;
    while (n < max && s[n] != '\0') ++n;
    return n;
}

} // namespace KUtils
