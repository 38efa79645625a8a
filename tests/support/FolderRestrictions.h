// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FolderRestrictions.h
/// @brief For tests of a writer in folders that the system restricts: an
///        append-only folder, and mounts of a child process's own, such as
///        a file system mounted nosymfollow.
#pragma once

#include <functional>
#include <string>

namespace trxtest {

/// Makes a folder append-only (its inode flag, as `chattr +a`: entries may
/// be added, none removed or renamed) for the object's lifetime, so that the
/// folder can then be emptied and removed. Takes root and a file system with
/// inode flags.
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(const std::string& folder);
    ~AppendOnlyFolder();
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    /// Empty when the folder is append-only; else why not (for a skip).
    const std::string& refused() const { return refused_; }

private:
    std::string folder_;
    std::string refused_;
};

/// What a body run by inPrivateMounts reported.
struct PrivateMountsRun {
    std::string refused;  ///< why it could not run (no namespace, a mount
                          ///< refused): the test is skipped with it
    std::string report;   ///< the body's report of what did not hold; empty
                          ///< when all held
};

/// Runs `body` in a child process that has a mount namespace of its own,
/// whose mounts reach neither this process nor the system, and returns
/// what it reported. The body mounts what it needs, sets `refused` where
/// the system refuses (nothing else is then looked at) and returns its
/// findings as text; it must not use the test framework's assertions, which
/// the child would keep to itself. Takes root.
PrivateMountsRun inPrivateMounts(const std::function<std::string(std::string& refused)>& body);

} // namespace trxtest
