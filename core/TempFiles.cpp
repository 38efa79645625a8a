// SPDX-License-Identifier: Apache-2.0
/// @file core/TempFiles.cpp
/// @brief The temporary folder and new temporary files with random names.
#include "core/TempFiles.h"

#include "core/BoundedAppend.h"
#include "core/Log.h"
#include "core/Random.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace KUtils {
namespace {

constexpr int kFolderBufferSize = 1041;
constexpr const char* kFallbackFolder = "/tmp/";
constexpr int kRandomLength = 7;
constexpr int kMaxTries = 280000;
constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

struct FolderText {
    char text[kFolderBufferSize] = {};

    FolderText()
    {
        std::string folder = platform::temporaryDirectory();
        if (folder.empty() || folder.back() != '/') folder += '/';
        boundedCopy(text, folder.size() < kFolderBufferSize - 1 ? folder.c_str() : kFallbackFolder,
                    kFolderBufferSize);
    }
};

} // namespace

const char* tempFolder()
{
    // A function-local static is initialised exactly once, also when the
    // first calls race.
    static const FolderText folder;
    return folder.text;
}

void uniqueTempFile(CharString& out, const char* prefix, const char* suffix)
{
    out.release();
    if (prefix == nullptr) prefix = "";
    if (suffix == nullptr) suffix = "";
    const size_t prefixLength = std::strlen(prefix);
    const size_t total = prefixLength + std::strlen(suffix) + kRandomLength + 2;
    if (total > static_cast<size_t>(std::numeric_limits<int>::max())) return;
    const int size = static_cast<int>(total);

    std::unique_ptr<char[]> name(new char[total]);
    name[0] = '\0';
    boundedAppend(name.get(), prefix, size);
    boundedAppend(name.get(), "XXXXXXX", size);
    boundedAppend(name.get(), suffix, size);

    uint64_t state = 0;
    randomSeed(&state, static_cast<uint64_t>(platform::currentTime()));
    for (int attempt = 0; attempt < kMaxTries; ++attempt) {
        uint64_t r = randomNext(&state);
        for (int i = 0; i < kRandomLength; ++i) {
            name[prefixLength + i] = kNameAlphabet[r % 36];
            r /= 36;
        }
        const int error = platform::createExclusiveFile(name.get());
        if (error == 0) {
            out.assign(name.get());
            return;
        }
        // Only a taken name is worth another try; a missing folder or a
        // refused write would fail for every name.
        if (error != EEXIST) return;
    }
}

} // namespace KUtils
