// SPDX-License-Identifier: Apache-2.0
/// @file platform/FileSet.h
/// @brief Files that a write must not reach, each known by the name it was
///        added by: the place that name leads to (its folder and last name)
///        and the file it led to then (device and inode).
///
/// A file known by its identity alone is lost when it is saved again by
/// rename (a new inode under the same name), and an identity kept after
/// the file was removed may turn up again on an unrelated file, as a file
/// system reuses freed inode numbers. The place finds the first; the second
/// is told by reading the member's name again, once, when an identity
/// matches.
#pragma once

#include "platform/WriteTarget.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

/// A set of files by name and identity, with look-ups in constant time: the
/// cost of a look-up does not grow with the number of members.
class FileSet {
private:
    struct Key {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const Key& other) const { return device == other.device && inode == other.inode; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    // Where a name leads: the folder its walk ends in, and its last name.
    struct Place {
        Key folder;
        std::string name;
        bool operator==(const Place& other) const { return folder == other.folder && name == other.name; }
    };
    struct PlaceHash {
        size_t operator()(const Place& place) const;
    };

public:
    /// What one add put in the set, for remove.
    class Member {
    private:
        friend class FileSet;
        Key file_;
        bool placed_ = false;
        Place place_;
        std::string path_;
    };

    /// Adds the file that `path` leads to now, its links followed as an open
    /// for reading follows them:
    /// - the place of its name: the folder that WriteTarget's walk of `path`
    ///   ends in (device and inode) and the last name there; a name that the
    ///   walk refuses (a link it may not follow) is known by its file alone;
    /// - the file (device and inode), with `path` to read it again by.
    /// Nothing is added when no file is there, or when the set holds the same
    /// file by the same path already.
    /// @param added receives what was added, for remove (may be null)
    /// @return whether anything was added
    /// @throw std::bad_alloc when memory runs out (nothing is added then)
    bool add(const char* path, Member* added = nullptr);

    /// Takes out what one add put in; the same file or place added by
    /// another add stays.
    void remove(const Member& added);

    /// Whether a write to the name that `target` walked would reach a file of
    /// the set:
    /// - the walk ended at a member's place, whatever is under it now (a
    ///   member saved again by rename keeps its place);
    /// - or the file under the name is a member's file (device and inode)
    ///   that the member's path still leads to, read once per such path: a
    ///   member removed or replaced since it was added leaves an identity
    ///   that refuses nothing.
    /// @throw std::bad_alloc when memory runs out
    bool reaches(const WriteTarget& target) const;

    bool empty() const { return files_.empty(); }

private:
    // The paths each file was added by, one entry per add.
    std::unordered_map<Key, std::vector<std::string>, KeyHash> files_;
    // The places of the members' names, counted per add.
    std::unordered_map<Place, size_t, PlaceHash> places_;
};

} // namespace platform
