// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSet.h
/// @brief Files told apart by their device and inode, as a write compares
///        the file that a name leads to with the files it must not reach.
#pragma once

#include "platform/FileOpen.h"

#include <cstdint>
#include <unordered_set>

namespace platform {

/// A set of files by identity (device and inode only): any name of a file
/// (a link to it, another hard link) finds it, whatever its size and times.
class FileSet {
public:
    /// Adds `file`. @return whether it was not there before.
    /// @throw std::bad_alloc when memory runs out
    bool add(const FileIdentity& file);
    /// Removes `file`; nothing happens when it is not there.
    void remove(const FileIdentity& file);
    /// Whether the file `device`, `inode` is in the set.
    bool contains(uint64_t device, uint64_t inode) const;
    bool empty() const { return files_.empty(); }

private:
    struct Key {
        uint64_t device;
        uint64_t inode;
        bool operator==(const Key& other) const { return device == other.device && inode == other.inode; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    std::unordered_set<Key, KeyHash> files_;
};

} // namespace platform
