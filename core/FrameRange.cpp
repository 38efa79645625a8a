// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameRange.cpp
/// @brief The frame-range list parser.
#include "core/FrameRange.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

namespace KUtils {

namespace {

// One number of an item: an optional sign and decimal digits.
struct Number {
    int64_t value = 0;
    bool hasDigits = false;
    bool outOfRange = false;  // beyond the 32-bit range
};

// Reads a number at p and moves p behind it. The value is accumulated in 64
// bits and stops growing once it leaves the 32-bit range, so any run of
// digits is read without overflow.
Number readNumber(const char*& p)
{
    Number number;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const int64_t limit = negative ? -int64_t{INT32_MIN} : INT32_MAX;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number.hasDigits = true;
        if (!number.outOfRange) {
            number.value = number.value * 10 + (*p - '0');
            number.outOfRange = number.value > limit;
        }
    }
    if (negative) number.value = -number.value;
    return number;
}

// A one-node chain without origin and with code -1.
ErrorChain frameError(const char* format, ...) __attribute__((format(printf, 1, 2)));
ErrorChain frameError(const char* format, ...)
{
    ErrorChain error;
    va_list args;
    va_start(args, format);
    pushErrorV(error, nullptr, -1, format, args);
    va_end(args);
    return error;
}

} // namespace

void FrameList::add(int32_t frame)
{
    if (frames.count > 0 && frame <= maxFrame) {
        if (frame == maxFrame) return;
        for (int32_t i = 0; i < frames.count; ++i) {
            if (frames[i] == frame) return;
        }
    }
    if (frames.count == 0 || frame > maxFrame) maxFrame = frame;
    frames.append(frame);
}

ErrorChain parseFrameRangeList(const char* text, FrameList& frames)
{
    if (text == nullptr) return ErrorChain();
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, ';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length > static_cast<size_t>(kMaxFrameRangeItem)) {
            return frameError("Frame range item longer than %d characters", kMaxFrameRangeItem);
        }
        const std::string item(p, length);
        ErrorChain error = parseFrameRange(item.c_str(), frames);
        if (hasError(error)) return error;
        p += length;
        if (*p == ';') ++p;
    }
    return ErrorChain();
}

ErrorChain parseFrameRange(const char* item, FrameList& frames)
{
    if (item == nullptr) item = "";
    const char* p = item;
    const Number start = readNumber(p);
    if (*p != '-') {
        if (!start.hasDigits) return frameError("No frame number specified");
        if (start.outOfRange) return frameError("Frame number out of range in frame range \"%s\"", item);
        frames.add(static_cast<int32_t>(start.value));
        return ErrorChain();
    }

    ++p;
    const Number end = readNumber(p);
    Number step;
    if (*p == ',') {
        ++p;
        step = readNumber(p);
    }
    if (!step.hasDigits) step.value = 1;
    if (!start.hasDigits || !end.hasDigits) return frameError("Error in frame range");
    if (start.outOfRange || end.outOfRange || step.outOfRange) {
        return frameError("Frame number out of range in frame range \"%s\"", item);
    }

    // 64-bit values: negating the most negative step and stepping past
    // INT32_MAX both stay exact, so the loop ends.
    int64_t first = start.value;
    int64_t last = end.value;
    int64_t increment = step.value;
    if (last < first) {
        std::swap(first, last);
        increment = -increment;
    }
    if (increment == 0) {
        if (first != last) {
            return frameError(
                "Frame increment cannot be 0 if start and end frames are different in frame range \"%s\"",
                item);
        }
        frames.add(static_cast<int32_t>(first));
        return ErrorChain();
    }
    if (increment < 0) return frameError("Wrong sign for frame increment in frame range \"%s\"", item);
    for (int64_t frame = first; frame <= last; frame += increment) frames.add(static_cast<int32_t>(frame));
    return ErrorChain();
}

} // namespace KUtils
