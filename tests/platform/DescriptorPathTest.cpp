// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/DescriptorPathTest.cpp
/// @brief The name that reopens an open descriptor's file reaches that file
///        even after its own name was taken by a named pipe.
#include "platform/DescriptorPath.h"
#include "platform/FileOpen.h"
#include "platform/FileRead.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

TEST(DescriptorPath, ReopensTheCheckedFileAfterItsNameWasReplaced)
{
    trxtest::TempFolder dir;
    dir.touch("x.f3d", "checked");
    const std::string name = dir.file("x.f3d");
    platform::ScopedFile checked(platform::openRegularFileDescriptor(name.c_str()));
    ASSERT_GE(checked.get(), 0);

    // The name now leads to a pipe without a writer: opened by name, it would block.
    ASSERT_EQ(std::rename(name.c_str(), dir.file("moved.f3d").c_str()), 0);
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);

    std::string reopen;
    ASSERT_TRUE(platform::descriptorPath(checked.get(), reopen));
    platform::ScopedFile again(platform::openRegularFileDescriptor(reopen.c_str()));
    ASSERT_GE(again.get(), 0);
    char got[8] = {};
    EXPECT_EQ(platform::readAt(again.get(), got, 7, 0), 7);
    EXPECT_STREQ(got, "checked");
}

TEST(DescriptorPath, NoNameForADescriptorThatIsNotOpen)
{
    std::string reopen = "left over";
    EXPECT_FALSE(platform::descriptorPath(-1, reopen));
    EXPECT_TRUE(reopen.empty());
}

} // namespace
