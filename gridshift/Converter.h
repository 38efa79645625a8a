// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/Converter.h
/// @brief The converter's command line and its conversion loop: cache frames
///        in, one OpenVDB file per frame out.
#pragma once

#include "core/HeapString.h"

#include <cstdint>
#include <cstdio>

class IUlv;

namespace gridshift {

/// The options, process-wide as the command line sets them: built before
/// main runs (source pattern first), destroyed after it returns.
extern KUtils::HeapString sourcePattern;       ///< "-srcfile"; empty at start
extern KUtils::HeapString destinationPattern;  ///< "-dstfile"; empty at start
extern int32_t startFrame;                     ///< "-start"; 0 at start
extern int32_t endFrame;                       ///< "-end"; -1 at start

/// The exit codes of runConverter.
enum ConverterExit : int {
    kExitOk = 0,         ///< every pass converted (or none ran), or help only
    kExitBadNumber = 1,  ///< "-start" or "-end" without a number
    kExitFailed = 2,     ///< a frame failed, or only one of the two patterns was given
};

/// Opens the cache frame of path as the loader SDK's newIUlv does (the path's
/// default channel mappings, shared through the frame cache).
/// @return true with the frame in frame; false, frame untouched, when the
///         source does not open.
bool loadSourceFrame(IUlv*& frame, const char* path);

/// The program: reads the options of argv (argv[0] included, compared like
/// any other entry) into the process-wide options, then converts each frame
/// of the range, printing the banner, help, credits, progress and error
/// lines to out. A frame whose destination is its source file itself, or
/// the source of any frame of the range that exists as the run starts (its
/// name, also once the file was saved again by rename, or any name of the
/// file that the source's name still leads to: a link, another hard link),
/// fails as a destination that cannot be written, and the source is left as
/// it is.
/// @return a ConverterExit.
int runConverter(int argc, char** argv, std::FILE* out);

} // namespace gridshift
