// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameTagScan.cpp
/// @brief The frame-tag grammar shared by the file-name maker, the tag test
///        and the frame-tag expander.
#include "core/FrameTagScan.h"

#include "core/FrameFileName.h"

#include <cstring>

namespace KUtils {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the optional '0' and the width digits at p; returns the position
// behind them.
const char* readWidth(const char* p, FrameTagScan& scan)
{
    if (*p == '0') {
        scan.zeroPad = true;
        ++p;
    }
    int width = 0;
    for (; isDigit(*p); ++p) {
        width = width * 10 + (*p - '0');
        if (width > kMaxFrameWidth) width = kMaxFrameWidth + 1;  // stays small
    }
    scan.width = width > kMaxFrameWidth ? kMaxFrameWidth : width;
    return p;
}

} // namespace

FrameTagScan scanFrameTag(const char* p)
{
    FrameTagScan scan;
    if (*p == '#') {
        int run = 1;
        while (p[run] == '#') ++run;
        scan.isTag = true;
        scan.length = run;
        scan.width = run > kMaxFrameWidth ? kMaxFrameWidth : run;
        scan.zeroPad = true;
        return scan;
    }
    if (*p == '%') {
        if (p[1] == '%') {
            scan.length = 2;
            return scan;
        }
        const char* q = readWidth(p + 1, scan);
        if (*q && std::strchr("diuDIU", *q)) {
            scan.isTag = true;
            scan.isUnsigned = *q == 'u' || *q == 'U';
            scan.length = static_cast<int>(q + 1 - p);
        } else {
            scan = FrameTagScan();  // the '%' stays; scanning goes on behind it
        }
        return scan;
    }
    if (*p == '<') {
        if (std::strncmp(p + 1, "frame", 5) != 0) {
            // The character after '<' is passed over, but never the terminator.
            scan.length = p[1] ? 2 : 1;
            return scan;
        }
        const char* q = readWidth(p + 6, scan);
        if (*q == '>') {
            scan.isTag = true;
            scan.length = static_cast<int>(q + 1 - p);
        } else {
            scan = FrameTagScan();
        }
        return scan;
    }
    return scan;
}

} // namespace KUtils
