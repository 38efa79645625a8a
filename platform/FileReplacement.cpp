// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileReplacement.cpp
/// @brief readlink, an exclusive open under a random name, and rename.
#include "platform/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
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
// The links followed before giving up, as the system does (ELOOP).
constexpr int kMaxLinks = 40;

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

int replacementTarget(const char* path, std::string& target)
{
    target.clear();
    if (path == nullptr) return EINVAL;
    // realpath cannot follow a link whose target does not exist yet, and
    // would also resolve the folders, which a rename does not need.
    std::string name(path);
    for (int links = 0;; ++links) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), link, sizeof link);
        if (length < 0) {
            // Not a link, or nothing there yet: the name itself.
            if (errno != EINVAL && errno != ENOENT) return errno;
            target = std::move(name);
            return 0;
        }
        if (links == kMaxLinks) return ELOOP;
        if (length == 0) return ENOENT;
        if (static_cast<size_t>(length) == sizeof link) return ENAMETOOLONG;
        if (link[0] == '/') {
            name.assign(link, static_cast<size_t>(length));
        } else {
            const size_t slash = name.rfind('/');
            name.erase(slash == std::string::npos ? 0 : slash + 1);
            name.append(link, static_cast<size_t>(length));
        }
    }
}

std::FILE* createFileBeside(const char* target, std::string& temporary, unsigned mode)
{
    temporary.clear();
    if (target == nullptr || *target == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    const char* slash = std::strrchr(target, '/');
    const std::string folder(target, slash == nullptr ? 0 : static_cast<size_t>(slash - target + 1));
    const std::string name(slash == nullptr ? target : slash + 1);
    const std::string stem = folder + "." + name.substr(0, kMaxKeptName) + ".";

    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        char suffix[kRandomLength];
        if (!randomName(suffix)) return nullptr;
        std::string candidate = stem;
        candidate.append(suffix, sizeof suffix);
        // O_EXCL: a file or a link already under the name is never opened.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            errno = error;
            return nullptr;
        }
        temporary = std::move(candidate);
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

int replaceFile(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr) return EINVAL;
    return ::rename(from, to) == 0 ? 0 : errno;
}

} // namespace platform
