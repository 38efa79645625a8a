// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/Converter.cpp
/// @brief The converter's options and its loop over the frame range.
#include "gridshift/Converter.h"

#include "cache/FrameCache.h"
#include "cache/SdkEntries.h"
#include "cache/TarvelFrameData.h"
#include "core/FrameFileName.h"
#include "gridshift/ConverterTexts.h"
#include "gridshift/VdbExport.h"
#include "platform/FileSet.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace gridshift {

KUtils::HeapString sourcePattern;
KUtils::HeapString destinationPattern;
int32_t startFrame = 0;
int32_t endFrame = -1;

namespace {

// The error texts of a failed pass, after "...converting frame k: ".
constexpr char kLoadFailed[] = "Unable to load source cache ";
constexpr char kChannelFailed[] = "Unable to expand a source channel";
constexpr char kWriteFailed[] = "Unable to write to destination file";
// The frame is under the destination's name, but the folder that holds the
// name did not reach the disk: a crash of the system may still lose it.
constexpr char kFolderNotSynced[] = "Unable to sync destination folder";
// The frame was written and synced, but the destination's name, walked once
// more, no longer led to it: something changed the name during the write.
constexpr char kNameMoved[] = "Destination name changed during the write; the frame is not under it";

// The leading decimal number of text as "%d" reads it: white space skipped,
// an optional sign, the digits that follow, anything after them ignored.
// @return false for a null text, one without digits there, or a number
//         outside the 32-bit range (which "%d" cannot hold).
bool readLeadingInt(const char* text, int32_t* out)
{
    if (text == nullptr) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(*p)) return false;
    int64_t value = 0;
    for (; std::isdigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

void printFrameError(std::FILE* out, int64_t counter, const char* what)
{
    std::fprintf(out, "An error has been encountered while converting frame %lld: %s\n",
                 static_cast<long long>(counter), what);
    std::fflush(out);
}

// Progress text is flushed as it goes: it marks how far a long frame got.
void printProgress(std::FILE* out, bool progress, const char* text)
{
    if (!progress) return;
    std::fputs(text, out);
    std::fflush(out);
}

// The frame's own source in the run's sources for the frame's write, and
// out of them again at the end of the pass.
class OwnSource {
public:
    OwnSource(platform::FileSet& sources, const char* path) : sources_(sources)
    {
        // A source that is not there names no file; the frame then does not
        // load. One in the set already by the same name stays as it is.
        added_ = sources_.add(path, &member_);
    }
    ~OwnSource()
    {
        if (added_) sources_.remove(member_);
    }
    OwnSource(const OwnSource&) = delete;
    OwnSource& operator=(const OwnSource&) = delete;

private:
    platform::FileSet& sources_;
    platform::FileSet::Member member_;
    bool added_ = false;
};

// One pass: open, write, release. counter and total are the progress line's
// k and n; runSources the files of the run's sources, which the frame's own
// joins for its write. @return true when the file was written.
bool convertFrame(const char* source, const char* destination, platform::FileSet& runSources, int64_t counter,
                  int64_t total, bool progress, std::FILE* out)
{
    if (progress) {
        std::fprintf(out, "Converting %s to %s | 0...", source, destination);
        std::fflush(out);
    }
    IUlv* frame = nullptr;
    int status = kVdbExportOk;
    try {
        // A destination that is the source file itself, by its own name, a
        // link to it or another hard link of it, would lose the frame it is
        // made from; one that is another frame's source, that frame. The
        // source's place and file, with its links followed as its open
        // follows them, are read here once, as the frame cache reads the
        // file before the load, and the write compares them and the run's on
        // its own walks of the destination, where it chooses how to write
        // and once it holds the lock, so that a name changed meanwhile is
        // found too.
        const OwnSource own(runSources, source);
        if (!loadSourceFrame(frame, source)) {
            printFrameError(out, counter, kLoadFailed);
            return false;
        }
        printProgress(out, progress, "...50...");
        status = writeVdbFile(destination, frame, runSources);
    } catch (...) {
        // Memory that runs out while the frame is opened (its object, its
        // strings) fails this frame like an export failure; the run goes on.
        status = kVdbExportWriteFailed;
    }
    if (frame != nullptr) deleteIUlv(frame);

    if (status != kVdbExportOk) {
        printFrameError(out, counter,
                        status == kVdbExportChannelFailed     ? kChannelFailed
                        : status == kVdbExportFolderNotSynced ? kFolderNotSynced
                        : status == kVdbExportNameMoved       ? kNameMoved
                                                              : kWriteFailed);
        return false;
    }
    if (progress) {
        std::fprintf(out, "...100 | %lld/%lld\n", static_cast<long long>(counter), static_cast<long long>(total));
        std::fflush(out);
    }
    return true;
}

// The name of the pass for frame number j: in single-file mode the pattern
// as it stands.
KUtils::HeapString passName(const KUtils::HeapString& pattern, bool singleFile, int64_t j)
{
    return singleFile ? pattern : KUtils::makeFrameFileName(pattern.c_str(), static_cast<int>(j), "");
}

// The range's sources that exist as the run starts, by the place of their
// names and by their files (links followed, as the frames' opens follow
// them): a frame's destination that leads to one would lose a later frame's
// source, or an earlier one's. Each source is read once here; a frame's
// write then looks its destination up in constant time.
// @return false when memory ran out, and no source can then be told.
bool gatherRunSources(bool singleFile, int64_t start, int64_t end, platform::FileSet& sources)
{
    try {
        const int64_t last = singleFile ? start : end;
        for (int64_t j = start; j <= last; ++j) sources.add(passName(sourcePattern, singleFile, j).c_str());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool loadSourceFrame(IUlv*& frame, const char* path)
{
    // newIUlv's own body, without the boundary that turns memory running out
    // into null: the pass catches it and reports it as it reports the write.
    IUlv* opened = openFrameWithDefaultMappings(path);
    if (opened == nullptr) return false;
    frame = opened;
    return true;
}

int runConverter(int argc, char** argv, std::FILE* out)
{
    bool progress = true;
    bool sourceSeen = false;
    bool destinationSeen = false;

    if (argc == 1) printBannerAndHelp(out);
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // The entry after an option that takes one, consumed; null when none.
        auto takeNext = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (std::strcmp(arg, "-help") == 0) {
            printBannerAndHelp(out);
        } else if (std::strcmp(arg, "-credits") == 0) {
            printCredits(out);
        } else if (std::strcmp(arg, "-srcfile") == 0) {
            sourcePattern.assign(takeNext());
            sourceSeen = true;
        } else if (std::strcmp(arg, "-dstfile") == 0) {
            destinationPattern.assign(takeNext());
            destinationSeen = true;
        } else if (std::strcmp(arg, "-start") == 0) {
            if (!readLeadingInt(takeNext(), &startFrame)) {
                std::fputs("A number expected after -start.\n", out);
                std::fflush(out);
                return kExitBadNumber;
            }
        } else if (std::strcmp(arg, "-end") == 0) {
            if (!readLeadingInt(takeNext(), &endFrame)) {
                std::fputs("A number expected after -end.\n", out);
                std::fflush(out);
                return kExitBadNumber;
            }
        } else if (std::strcmp(arg, "-silent") == 0) {
            progress = false;
        }
    }

    // Both patterns without "-end": the two names are used as they stand.
    const bool singleFile = sourceSeen && destinationSeen && endFrame == -1;
    const bool patternMissing = !sourceSeen || !destinationSeen;
    if (patternMissing) {
        std::fputs("Source and destination files have not been set. Use \"-srcfile\" and \"-dstfile\" arguments\n",
                   out);
        std::fflush(out);
    }

    // 64-bit counting: the range may span every 32-bit frame number, and the
    // pass for INT32_MAX must end the loop rather than wrap around.
    const int64_t start = startFrame;
    const int64_t end = endFrame;
    // Single-file mode converts once, or once per frame number below 0.
    const int64_t total = singleFile ? std::max<int64_t>(1, -start) : end - start + 1;
    platform::FileSet runSources;
    const bool sourcesKnown = gatherRunSources(singleFile, start, end, runSources);
    bool anyFailed = false;
    for (int64_t j = start; j <= end || (singleFile && j == start); ++j) {
        const int64_t counter = j - start + 1;
        if (!sourcesKnown) {
            // Out of memory before the run: no destination is known not to
            // be a source.
            printFrameError(out, counter, kWriteFailed);
            anyFailed = true;
            continue;
        }
        bool converted = false;
        try {
            const KUtils::HeapString source = passName(sourcePattern, singleFile, j);
            const KUtils::HeapString destination = passName(destinationPattern, singleFile, j);
            converted =
                convertFrame(source.c_str(), destination.c_str(), runSources, counter, total, progress, out);
        } catch (...) {
            // The names could not be made (out of memory).
            printFrameError(out, counter, kWriteFailed);
        }
        anyFailed = anyFailed || !converted;
    }

    // A batch script sees a run with a failed frame or half the patterns.
    if (anyFailed || sourceSeen != destinationSeen) return kExitFailed;
    return kExitOk;
}

} // namespace gridshift
