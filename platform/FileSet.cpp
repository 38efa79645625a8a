// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSet.cpp
/// @brief stat of a member's name, followed links included, and a
///        WriteTarget walk for its place; hashed look-ups.
#include "platform/FileSet.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <sys/stat.h>

namespace platform {
namespace {

// Inodes differ in their low bits; a second device moves them apart.
size_t mixed(uint64_t device, uint64_t inode)
{
    // The device is multiplied by the constant so that two devices with the same inode numbers
    // land far apart; XOR with the inode then keeps the inode's varying low bits.
    const uint64_t bits = inode ^ (device * 0x9e3779b97f4a7c15ull);
    // Folding the high half into the low keeps the device's and the inode's high bits when size_t
    // is 32 bits and the cast drops the upper half.
    return static_cast<size_t>(bits ^ (bits >> 32));
}

} // namespace

size_t FileSet::KeyHash::operator()(const Key& key) const { return mixed(key.device, key.inode); }

size_t FileSet::PlaceHash::operator()(const Place& place) const
{
    // Two places are equal only when both the folder and the last name are equal, so the folder's
    // hash and the name's hash are combined.
    return mixed(place.folder.device, place.folder.inode) ^ std::hash<std::string>()(place.name);
}

bool FileSet::add(const char* path, Member* added)
{
    struct stat file {};
    // stat follows links, so the file keyed is the one the path reaches now; a null path or a name
    // that leads to nothing adds nothing.
    if (path == nullptr || ::stat(path, &file) != 0) return false;
    Member member;
    member.file_ = Key{static_cast<uint64_t>(file.st_dev), static_cast<uint64_t>(file.st_ino)};
    member.path_ = path;
    const auto known = files_.find(member.file_);
    // The same file under another path passes this check and is stored as a second path of the
    // same key.
    if (known != files_.end() &&
        std::find(known->second.begin(), known->second.end(), member.path_) != known->second.end()) {
        return false;
    }
    WriteTarget walked;
    // A walk that fails leaves placed_ false, so the member is known by its file alone and remove
    // skips places_.
    if (walked.resolve(path) == 0) {
        const struct stat& folder = walked.folderStatus();
        member.placed_ = true;
        member.place_ = Place{Key{static_cast<uint64_t>(folder.st_dev), static_cast<uint64_t>(folder.st_ino)},
                              walked.name()};
    }
    // Memory that runs out on the way leaves the set as it was: the path is
    // copied and its room made before anything is counted.
    std::string stored(member.path_);
    // operator[] may create an empty vector here, which is why the catch below erases an entry
    // that is still empty.
    std::vector<std::string>& paths = files_[member.file_];
    try {
        paths.reserve(paths.size() + 1);
        if (member.placed_) ++places_[member.place_];
    } catch (...) {
        // An entry that existed before always holds at least one path, because remove erases empty
        // entries, so only an entry created by this add is erased.
        if (paths.empty()) files_.erase(member.file_);
        throw;
    }
    // After the reserve, push_back needs no new memory, so nothing counted above can be left
    // without its path.
    paths.push_back(std::move(stored));
    if (added != nullptr) *added = std::move(member);
    return true;
}

void FileSet::remove(const Member& added)
{
    const auto file = files_.find(added.file_);
    if (file != files_.end()) {
        std::vector<std::string>& paths = file->second;
        const auto path = std::find(paths.begin(), paths.end(), added.path_);
        if (path != paths.end()) paths.erase(path);
        if (paths.empty()) files_.erase(file);
    }
    if (!added.placed_) return;
    const auto place = places_.find(added.place_);
    if (place != places_.end() && --place->second == 0) places_.erase(place);
}

bool FileSet::reaches(const WriteTarget& target) const
{
    if (!places_.empty()) {
        const struct stat& folder = target.folderStatus();
        const Place place{Key{static_cast<uint64_t>(folder.st_dev), static_cast<uint64_t>(folder.st_ino)},
                          target.name()};
        if (places_.count(place) != 0) return true;
    }
    if (!target.exists()) return false;
    const struct stat& status = target.status();
    const auto file = files_.find(Key{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)});
    if (file == files_.end()) return false;
    // Each path is read again: if a member was removed and its inode reused by an unrelated file,
    // the stat of its path fails or returns another file, so nothing matches.
    for (const std::string& path : file->second) {
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && sameIdentity(now, status)) return true;
    }
    return false;
}

} // namespace platform
