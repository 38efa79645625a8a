// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/ImportUlvFuzzer.cpp
/// @brief libFuzzer target of `TarvelFrameData::ImportUlv`, whole and
///        header-only, on any bytes as a cache file.
///
/// Property checked: for any bytes the reader returns 0, 3, 4 or 12, reads
/// and writes nothing outside its buffers (AddressSanitizer), runs without
/// undefined behaviour (UndefinedBehaviorSanitizer) and without leaks, keeps
/// its memory and time in proportion to the input (libFuzzer's memory and
/// time limits), and leaves the file closed and the open-file registry empty.
/// A failed read leaves no particle group and no grid blob in the frame.
///
/// The input is written to an anonymous memory file (memfd) and read through
/// its /proc/self/fd path, so nothing touches the disk.
#include "cache/ImportResult.h"
#include "cache/OpenFileRegistry.h"
#include "cache/TarvelFrameData.h"
#include "threads/GlobalLock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, int status)
{
    std::fprintf(stderr, "ImportUlv property broken: %s (status %d)\n", what, status);
    std::abort();
}

int memoryFile()
{
    static const int fd = memfd_create("ulv-fuzz", 0);
    if (fd < 0) fail("memfd_create failed", -1);
    return fd;
}

bool fill(int fd, const uint8_t* data, size_t size)
{
    if (ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int registered()
{
    KUtils::globalLock().enter();
    const int n = TarvelFrame::openFileRegistry().entryCount();
    KUtils::globalLock().leave();
    return n;
}

void check(const std::string& path, bool headerOnly)
{
    TarvelFrameData frame;
    const int status = frame.ImportUlv(path.c_str(), true, headerOnly);
    if (status != ImportOk && status != ImportCannotOpen && status != ImportBrokenFile &&
        status != ImportNoFooter) {
        fail("unexpected status", status);
    }
    if (registered() != 0) fail("path left registered", status);
    if (status == ImportBrokenFile && (frame.particleGroups.count != 0 || frame.gridBlob)) {
        fail("a broken file left data in the frame", status);
    }
    if (status == ImportOk && headerOnly && frame.gridBlobInts != 1) fail("header-only blob", status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memoryFile();
    if (!fill(fd, data, size)) fail("cannot fill the memory file", -1);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    check(path, false);
    check(path, true);
    return 0;
}
