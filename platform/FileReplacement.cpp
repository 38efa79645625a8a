// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileReplacement.cpp
/// @brief An exclusive openat under a random name, renameat, statx and fsync;
///        openat with O_TMPFILE and linkat for a file named once complete;
///        statx's attributes or FS_IOC_GETFLAGS for an append-only folder.
#include "platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kAlphabetSize = sizeof(kNameAlphabet) - 1;
constexpr int kRandomLength = 12;
// Taken names are skipped; with 62^12 names a clash is already unlikely.
constexpr int kMaxTries = 100;
// The part of the target's name kept in the temporary name, short enough
// that the dot, the random part and the file system's name limit (255 bytes)
// leave room.
constexpr size_t kMaxKeptName = 200;

std::atomic<RenameCall> gRename{::renameat};
std::atomic<SyncCall> gSync{::fsync};

// kRandomLength characters of kNameAlphabet; false when the random source
// fails (errno set).
bool randomName(char* out)
{
    unsigned char bytes[kRandomLength];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // 256 is not a multiple of 62: the first characters come out slightly
    // more often, which costs a fraction of a bit per character.
    for (int i = 0; i < kRandomLength; ++i) out[i] = kNameAlphabet[bytes[i] % kAlphabetSize];
    return true;
}

} // namespace

int createFileBeside(int folder, const std::string& name, std::string& temporary, unsigned mode)
{
    temporary.clear();
    if (name.empty()) {
        errno = EINVAL;
        return -1;
    }
    const std::string stem = "." + name.substr(0, kMaxKeptName) + ".";
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        char suffix[kRandomLength];
        if (!randomName(suffix)) return -1;
        std::string candidate = stem;
        candidate.append(suffix, sizeof suffix);
        // O_EXCL: a file or a link already under the name is never opened.
        const int fd = ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                                static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        temporary = std::move(candidate);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool isAppendOnlyFolder(int folder)
{
    // The status works on any descriptor, one opened only to walk (O_PATH)
    // too; the flags need one opened for reading.
    struct statx status {};
    if (::statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

int createUnnamedFileIn(int folder, unsigned mode)
{
    return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
}

int nameFileIn(int folder, int fd, const std::string& name)
{
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // Naming a file by its descriptor alone takes a capability on most
    // systems (ENOENT without it); the descriptor's entry in the process's
    // own proc folder names the same file to anyone who holds it.
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int replaceFileIn(int folder, const std::string& from, const std::string& to)
{
    return gRename.load()(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

int isMountPoint(int folder, int file, bool& mounted)
{
    mounted = false;
    struct statx folderStatus {};
    struct statx fileStatus {};
    constexpr unsigned kWanted = STATX_MNT_ID;
    if (::statx(folder, "", AT_EMPTY_PATH, kWanted, &folderStatus) != 0) return errno;
    if (::statx(file, "", AT_EMPTY_PATH, kWanted, &fileStatus) != 0) return errno;
    if ((folderStatus.stx_mask & fileStatus.stx_mask & STATX_MNT_ID) != 0) {
        mounted = folderStatus.stx_mnt_id != fileStatus.stx_mnt_id;
    } else {
        mounted = folderStatus.stx_dev_major != fileStatus.stx_dev_major ||
                  folderStatus.stx_dev_minor != fileStatus.stx_dev_minor;
    }
    return 0;
}

int syncToDisk(int fd)
{
    for (;;) {
        if (gSync.load()(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void setReplacementCalls(RenameCall rename, SyncCall sync)
{
    gRename.store(rename != nullptr ? rename : ::renameat);
    gSync.store(sync != nullptr ? sync : ::fsync);
}

} // namespace platform
