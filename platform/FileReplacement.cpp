// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileReplacement.cpp
/// @brief realpath, an exclusive open under a random name, and rename.
#include "platform/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

std::string replacementTarget(const char* path)
{
    if (path == nullptr) return std::string();
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr) return resolved;
    return path;
}

std::FILE* createFileBeside(const char* target, std::string& temporary)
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
        // Mode 0666: the umask makes it what a plain create would give.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
