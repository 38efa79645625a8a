// SPDX-License-Identifier: Apache-2.0
/// @file core/SystemInfo.cpp
/// @brief System and process information in the caller's buffers.
#include "core/SystemInfo.h"

#include "core/Log.h"
#include "core/PathEdit.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

#include <cctype>
#include <string>

namespace KUtils {
namespace {

// Copies `text` by the caller-buffer rule.
// @return true when it fitted whole.
bool copyText(char* buf, int size, const std::string& text)
{
    // A null buffer or a size of 0 or less is left untouched and counts as not fitting.
    if (!buf || size <= 0) return false;
    // boundedCopy's result is compared with the text length plus one; only that value is taken as
    // the whole text and its terminator having fitted, so a cut copy returns false.
    return boundedCopy(buf, text.c_str(), size) == static_cast<int>(text.size()) + 1;
}

void emptyText(char* buf, int size)
{
    if (buf && size > 0) buf[0] = '\0';
}

} // namespace

int getOSVersionText(char* buf)
{
    platform::KernelVersion kernel;
    int length;
    // When the kernel's version can be read, its name, release and version fill the three fields
    // in that order; otherwise the fixed text is used.
    if (platform::readKernelVersion(kernel)) {
        length = safeSnprintf(buf, kOSVersionTextSize, "%s, version %s, %s", kernel.name.c_str(),
                              kernel.release.c_str(), kernel.version.c_str());
    } else {
        length = safeSnprintf(buf, kOSVersionTextSize, "%s", "Generic Linux");
    }
    // The kernel's three texts may together exceed the room: the text is cut.
    return length >= 0 ? length : boundedLength(buf, kOSVersionTextSize);
}

const char* osVersionText()
{
    static char text[512];
    // The comma operator runs getOSVersionText and then yields true, so the static's one-time
    // initialisation fills the buffer on the first call only; later calls return the kept text.
    static const bool filled = (getOSVersionText(text), true);
    (void)filled;
    return text;
}

const char* commandLine()
{
    // Read once, on the first call; the string is static, so the returned pointer stays valid for
    // the rest of the program.
    static const std::string line = platform::processCommandLine();
    return line.c_str();
}

bool moduleFileName(char* buf, int size, int processId)
{
    std::string path;
    if (!platform::processExecutablePath(processId, path)) {
        emptyText(buf, size);
        return false;
    }
    // copyText's result is not checked: a path that does not fit is cut and true is still
    // returned.
    copyText(buf, size, path);
    return true;
}

bool moduleFolder(char* buf, int size)
{
    std::string path;
    platform::processExecutablePath(0, path);
    // The text after the last '/' or '\\' is dropped and the separator kept: "/usr/bin/app" gives
    // "/usr/bin/"; with no separator the result is empty.
    const size_t slash = path.find_last_of("/\\");
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    copyText(buf, size, path);
    return true;
}

int moduleFileNameOfAddress(char* buf, int size, const void* address)
{
    if (!buf || size < 1) return -1;
    // A null address is replaced by this function's own address, so the module holding this code
    // is reported.
    if (!address) address = reinterpret_cast<const void*>(&moduleFileNameOfAddress);
    std::string path;
    const int error = platform::moduleFileOfAddress(address, path);
    if (error != 0) {
        emptyText(buf, size);
        return error;
    }
    copyText(buf, size, path);
    return 0;
}

void tempPath(char* buf, int size)
{
    // Trailing separators go; the first character always stays ("/" stays "/").
    std::string path = platform::temporaryDirectory();
    // The size passed includes the terminator, and the returned length becomes the string's new
    // size.
    path.resize(static_cast<size_t>(stripTrailingSeparators(&path[0], static_cast<int>(path.size()) + 1)));
    // In a buffer under 5 bytes the fallback "/tmp" is cut as well.
    if (!copyText(buf, size, path)) copyText(buf, size, "/tmp");
}

int computerName(char* buf, unsigned* size)
{
    if (!size) return -1;
    std::string name;
    // The name and its terminator must fit in *size: "host" needs 5 bytes, so a size of 4 fails.
    if (!buf || !platform::readHostName(name) || name.size() + 1 > *size) {
        if (buf && *size > 0) buf[0] = '\0';
        *size = 0;
        return -1;
    }
    // Each byte goes through unsigned char, because passing a negative char to tolower is
    // undefined.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    copyText(buf, static_cast<int>(*size), name);
    *size = static_cast<unsigned>(name.size() + 1);
    return 0;
}

int roundedMegabytes(uint64_t bytes, int multiple)
{
    const uint64_t mb = bytes >> 20;
    const uint64_t m = multiple > 0 ? static_cast<uint64_t>(multiple) : 1;
    // Rounds up to the multiple: 100 MiB with 16 gives (100 + 15) / 16 * 16 = 112. A multiple of 0
    // or less counts as 1.
    return static_cast<int>((mb + m - 1) / m * m);
}

int physicalMemoryMB()
{
    platform::MemoryStatus status;
    platform::readMemoryStatus(status);
    return roundedMegabytes(status.totalPhysical, 16);
}

int virtualMemoryMB()
{
    platform::MemoryStatus status;
    platform::readMemoryStatus(status);
    return roundedMegabytes(status.totalVirtual, 4);
}

int availableMemoryMB()
{
    platform::MemoryStatus status;
    platform::readMemoryStatus(status);
    const uint64_t available = status.availableVirtual < status.availablePhysical
                                   ? status.availableVirtual
                                   : status.availablePhysical;
    return roundedMegabytes(available, 16);
}

bool workingSetText(char* buf, int size)
{
    if (!buf || size < 1) return false;
    // Cleared first, so a failed read leaves an empty text.
    buf[0] = '\0';
    const int64_t mb = workingSetMB();
    if (mb < 0) return false;
    return safeSnprintf(buf, size, "Working set: %lld MB", static_cast<long long>(mb)) >= 0;
}

int64_t workingSetMB()
{
    uint64_t bytes = 0;
    if (!platform::readWorkingSet(0, bytes)) return -1;
    // The shift truncates to whole MiB: 3 MiB plus one byte gives 3.
    return static_cast<int64_t>(bytes >> 20);
}

} // namespace KUtils
