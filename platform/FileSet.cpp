// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSet.cpp
/// @brief The set's hash and its look-ups.
#include "platform/FileSet.h"

namespace platform {

size_t FileSet::KeyHash::operator()(const Key& key) const
{
    // Inodes differ in their low bits; a second device moves them apart.
    const uint64_t mixed = key.inode ^ (key.device * 0x9e3779b97f4a7c15ull);
    return static_cast<size_t>(mixed ^ (mixed >> 32));
}

bool FileSet::add(const FileIdentity& file) { return files_.insert(Key{file.device, file.inode}).second; }

void FileSet::remove(const FileIdentity& file) { files_.erase(Key{file.device, file.inode}); }

bool FileSet::contains(uint64_t device, uint64_t inode) const { return files_.count(Key{device, inode}) != 0; }

} // namespace platform
