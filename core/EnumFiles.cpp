// SPDX-License-Identifier: Apache-2.0
/// @file core/EnumFiles.cpp
/// @brief Frame-file enumeration over a directory listing.
#include "core/EnumFiles.h"

#include "core/FileList.h"
#include "core/FrameFileName.h"

#include <cstdlib>

namespace TarvelEnum {

using KUtils::HeapString;
using KUtils::kNoFrame;
using KUtils::makeFrameFileName;

EnumFiles::EnumFiles() = default;

EnumFiles::~EnumFiles() = default;

void EnumFiles::OnBegin(const char* /*pattern*/, int /*mode*/) {}

int EnumFiles::OnFile(int frame, const char* name)
{
    if (frame == kNoFrame) return frame;
    bool accepted;
    if (exactFrameOnly) {
        accepted = frame == requestedFrame;
    } else {
        // Distances in 64 bits: frames far apart (or still unset) must not
        // wrap around and look close.
        const int64_t distance = std::llabs(int64_t{frame} - requestedFrame);
        const int64_t best = std::llabs(int64_t{foundFrame} - requestedFrame);
        accepted = distance < best || fileName.length() == 0;
    }
    if (accepted && !(frame == foundFrame && fileName.length() != 0)) {
        foundFrame = frame;
        fileName.assign(name);
    }
    return frame;
}

bool EnumFiles::Enumerate(const char* pattern, int mode)
{
    if (!pattern) return false;
    OnBegin(pattern, mode);

    KUtils::FileList matches;
    if (!KUtils::hasFrameTag(pattern)) {
        KUtils::listFiles(pattern, matches);
        fileName.assign("");
        if (matches.count() == 0) return false;
        fileName.assign(pattern);
        OnFile(kNoFrame, fileName.c_str());
        return true;
    }

    const HeapString wildcard = mode == kRequestedFrame
                                    ? makeFrameFileName(pattern, requestedFrame, "")
                                    : makeFrameFileName(pattern, kNoFrame, "*");
    KUtils::listFiles(wildcard.c_str(), matches);
    fileName.assign("");
    if (matches.count() == 0 && mode != kRequestedFrame) return false;

    // Reports the matches whose names `namePattern` reproduces when filled
    // with their own frame number (every match in mode 0).
    const auto reportMatches = [&](const char* namePattern) {
        for (int i = 0; i < matches.count(); ++i) {
            const char* match = matches.item(i);
            const int frame = KUtils::parseFrameNumber(match);
            if (mode == kEveryFile || makeFrameFileName(namePattern, frame, "").equals(match)) {
                OnFile(frame, match);
            }
        }
    };

    if (matches.count() == 1) {
        OnFile(requestedFrame, matches.item(0));
    } else {
        reportMatches(pattern);
    }

    // Cache sequences are often numbered without leading zeros: when nothing
    // was kept, try again with every tag reduced to a single '#'.
    if (fileName.length() == 0 && KUtils::getLowerExtension(pattern).equals("ulv")) {
        HeapString relaxed = makeFrameFileName(pattern, kNoFrame, "#");
        if (mode == kRequestedFrame) relaxed = makeFrameFileName(relaxed.c_str(), requestedFrame, "");
        reportMatches(relaxed.c_str());
    }
    return true;
}

} // namespace TarvelEnum
