// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/PluginFolderTest.cpp
/// @brief The folders a host names are the only ones the Field3D plug-in is
///        loaded from: a real copy of the built mistport_trx.so sits in a
///        folder that only a cut folder list would name.
///
/// A plug-in once loaded stays for the process, so the test runs in a
/// program of its own, and its steps in order: first the cut list, then the
/// folder named whole.
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr size_t kListLimit = 51200; // characters of the list that are read

// Whether the process has a file of this path mapped (a loaded library).
bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(" " + path + "\n") != std::string::npos;
}

// A list of folders that hold no plug-in, filled up to `length` characters;
// stray ';' make up the rest, as they are skipped.
std::string emptyFolders(size_t length)
{
    std::string list;
    while (list.size() + 16 <= length) list += "/no/such/folder;";
    list.append(length - list.size(), ';');
    return list;
}

// The list ends in the folder /x/pQQQ..., which the length limit cuts to /x/p:
// the plug-in in /x/p is not loaded. Named whole, the same folder gives it.
TEST(PluginFolder, EntryCutByTheListLimitIsNeverTried)
{
    fs::remove_all(ULVGATE_PLUGIN_SCRATCH_DIR);
    fs::create_directories(ULVGATE_PLUGIN_SCRATCH_DIR);
    const std::string cutName = fs::canonical(ULVGATE_PLUGIN_SCRATCH_DIR).string() + "/p";
    fs::create_directories(cutName);
    const std::string plugin = cutName + "/mistport_trx.so";
    fs::copy_file(MISTPORT_TRX_FILE, plugin);

    const std::string cutList = emptyFolders(kListLimit - cutName.size()) + cutName +
                                std::string(300, 'Q');
    ASSERT_GT(cutList.size(), kListLimit);
    EXPECT_EQ(initalizeUlvoLoader(cutList.c_str(), "trx", 0), 0);
    EXPECT_FALSE(mapped(plugin)) << plugin << " was loaded";

    const std::string wholeList = emptyFolders(kListLimit - cutName.size()) + cutName;
    ASSERT_EQ(wholeList.size(), kListLimit);
    EXPECT_EQ(initalizeUlvoLoader(wholeList.c_str(), "trx", 0) & 1, 1);
    EXPECT_TRUE(mapped(plugin)) << plugin << " was not loaded";
    finalizeUlvoLoader();
}

} // namespace
