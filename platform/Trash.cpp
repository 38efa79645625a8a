// SPDX-License-Identifier: Apache-2.0
/// @file platform/Trash.cpp
/// @brief The freedesktop.org trash: home trash, volume trashes, info records.
#include "platform/Trash.h"

#include "platform/EnvironmentVariable.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Entry names tried for one file: NAME, NAME.2, ... NAME.kMaxNames.
constexpr int kMaxNames = 10000;

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The home trash folder; empty when neither XDG_DATA_HOME nor a home folder
// is known.
std::string homeTrash()
{
    std::string dataHome;
    if (readEnvironmentVariable("XDG_DATA_HOME", dataHome) && !dataHome.empty() &&
        dataHome[0] == '/')
        return dataHome + "/Trash";
    std::string home;
    if (!readEnvironmentVariable("HOME", home) || home.empty()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
            !found->pw_dir)
            return std::string();
        home = found->pw_dir;
    }
    return home + "/.local/share/Trash";
}

// The device of path, or of its nearest existing ancestor.
bool deviceOfNearest(std::string path, uint64_t& device)
{
    for (;;) {
        FileStatus status;
        if (fileStatus(path.c_str(), status) == 0) {
            device = status.device;
            return true;
        }
        if (path == "/" || path == ".") return false;
        path = parentOf(path);
    }
}

// The top folder of the mount that holds the folder dir (absolute, resolved).
std::string mountTop(std::string dir, uint64_t device)
{
    while (dir != "/") {
        const std::string parent = parentOf(dir);
        FileStatus status;
        if (fileStatus(parent.c_str(), status) != 0 || status.device != device) break;
        dir = parent;
    }
    return dir;
}

// Creates path and its missing parents as private folders; 0 or errno.
int makePrivateFolders(const std::string& path)
{
    FileStatus status;
    if (fileStatus(path.c_str(), status) == 0) return status.isDirectory ? 0 : ENOTDIR;
    const std::string parent = parentOf(path);
    if (parent != path) {
        if (const int error = makePrivateFolders(parent)) return error;
    }
    const int error = makeDirectory(path.c_str(), 0700);
    if (error == EEXIST && fileStatus(path.c_str(), status) == 0 && status.isDirectory) return 0;
    return error;
}

// A folder of ours that no one else can have planted: a real folder (not a
// link) owned by this user. Created private when missing.
int ownPrivateFolder(const std::string& path)
{
    int error = makeDirectory(path.c_str(), 0700);
    if (error != 0 && error != EEXIST) return error;
    FileStatus status;
    if ((error = linkStatus(path.c_str(), status)) != 0) return error;
    if (!status.isDirectory) return ENOTDIR;
    if (status.owner != static_cast<uint32_t>(::getuid())) return EACCES;
    return 0;
}

// The path escaped for the info record: bytes other than letters, digits,
// "-_.~" and '/' as %XX.
std::string escapePath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                           c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "1970-01-01T00:00:00";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Writes the info record into a file that must not exist yet; 0 or errno.
int writeInfo(const std::string& infoPath, const std::string& recordedPath)
{
    const std::string text = "[Trash Info]\nPath=" + escapePath(recordedPath) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    return createExclusiveFile(infoPath.c_str(), text.data(), text.size());
}

// Moves path into the trash folder trash under the first free name, with its
// info record written first (as the record names a reserved entry).
int moveInto(const std::string& trash, const char* path, const std::string& name,
             const std::string& recordedPath)
{
    const std::string files = trash + "/files";
    const std::string info = trash + "/info";
    if (const int error = makePrivateFolders(files)) return error;
    if (const int error = makePrivateFolders(info)) return error;
    for (int n = 1; n <= kMaxNames; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = info + "/" + entry + ".trashinfo";
        const int infoError = writeInfo(infoPath, recordedPath);
        if (infoError == EEXIST) continue;
        if (infoError != 0) return infoError;
        const int moveError = renameNoReplace(path, (files + "/" + entry).c_str());
        if (moveError == 0) return 0;
        removeFile(infoPath.c_str());
        if (moveError != EEXIST) return moveError;
    }
    return EEXIST;
}

// The trash of the volume whose top folder is top: "$top/.Trash/$uid" when
// "$top/.Trash" is a real folder with the sticky bit, else "$top/.Trash-$uid".
int volumeTrash(const std::string& top, std::string& trash)
{
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    FileStatus shared;
    if (linkStatus((base + "/.Trash").c_str(), shared) == 0 && shared.isDirectory &&
        (shared.mode & S_ISVTX) != 0) {
        trash = base + "/.Trash/" + uid;
        if (ownPrivateFolder(trash) == 0) return 0;
    }
    trash = base + "/.Trash-" + uid;
    return ownPrivateFolder(trash);
}

} // namespace

int moveToTrash(const char* path)
{
    if (path == nullptr || path[0] == '\0') return EINVAL;
    std::string given(path);
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    const size_t slash = given.find_last_of('/');
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || given == "/") return EINVAL;

    FileStatus file;
    if (const int error = linkStatus(given.c_str(), file)) return error;

    // The record holds the absolute name; the folder is resolved, the entry
    // itself is not (a link is trashed as the link).
    char resolved[PATH_MAX];
    if (::realpath(parentOf(given).c_str(), resolved) == nullptr) return errno;
    const std::string folder(resolved);
    const std::string absolute = (folder == "/" ? std::string() : folder) + "/" + name;

    const std::string home = homeTrash();
    uint64_t homeDevice = 0;
    if (!home.empty() && deviceOfNearest(home, homeDevice) && homeDevice == file.device) {
        const int error = moveInto(home, given.c_str(), name, absolute);
        if (error != EXDEV) return error;  // EXDEV: another mount of the same device
    }

    FileStatus folderStatus;
    if (const int error = fileStatus(folder.c_str(), folderStatus)) return error;
    const std::string top = mountTop(folder, folderStatus.device);
    std::string trash;
    if (const int error = volumeTrash(top, trash)) return error;
    // Volume trashes record the name relative to the top of the volume.
    const std::string relative = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
    return moveInto(trash, given.c_str(), name, relative);
}

} // namespace platform
