// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TempFolder.h
/// @brief A fresh temporary folder that is removed with everything in it.
#pragma once

#include <string>
#include <vector>

namespace trxtest {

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

/// A folder of this test process alone, made on first use and removed when
/// the process ends. Files with fixed names go there: the system's temporary
/// folder is shared with every other test program running at the same time.
const TempFolder& processTempFolder();

} // namespace trxtest
