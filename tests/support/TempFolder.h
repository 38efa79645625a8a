// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TempFolder.h
/// @brief A fresh temporary folder that is removed with everything in it.
#pragma once

#include <string>
#include <vector>

namespace trxtest {

/// A path in the system's temporary folder for a file of this test process:
/// prefix + the process id + "_" + name. Test programs of other builds that
/// run at the same time share the folder, so fixed names would collide.
std::string processTempPath(const std::string& prefix, const std::string& name);

/// Makes a new folder under the system's temporary folder; the destructor
/// removes it and everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The folder's path, without a trailing separator.
    const std::string& path() const { return path_; }
    /// path() + "/" + name.
    std::string file(const std::string& name) const;
    /// Creates (or truncates) the file name with the given content.
    void touch(const std::string& name, const std::string& content = "") const;
    /// Creates the sub-folder name.
    void makeFolder(const std::string& name) const;
    /// Creates every name as an empty file in a shuffled order drawn from seed.
    void touchShuffled(std::vector<std::string> names, unsigned seed) const;

private:
    std::string path_;
};

} // namespace trxtest
