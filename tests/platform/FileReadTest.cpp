// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/FileReadTest.cpp
/// @brief Reads at explicit offsets: whole ranges, the end of the file,
///        errors, and the descriptor's own position left alone.
#include "platform/FileRead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A temporary file holding the bytes 0, 1, ..., size - 1 (mod 256).
class FileReadTest : public ::testing::Test {
protected:
    // Each byte holds its offset mod 256, so byte 4095 holds 255, and a read of 100 bytes at 9990
    // stops after 10.
    static constexpr int kSize = 10000;

    void SetUp() override
    {
        // mkstemp replaces the XXXXXX in place, so the name must be a writable array and not a
        // literal.
        char name[] = "/tmp/trx_fileread_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        std::vector<unsigned char> bytes(kSize);
        for (int i = 0; i < kSize; ++i) bytes[i] = static_cast<unsigned char>(i);
        // The whole buffer must go out in one write; a short write would leave the later offsets
        // unfilled.
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    // Removes the file whatever the test's result, so no temporary file is left behind.
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
};

TEST_F(FileReadTest, ReadsRangesAtTheirOffsets)
{
    platform::ScopedFile file(platform::openForReading(path_.c_str()));
    ASSERT_GE(file.get(), 0);
    struct Case {
        int64_t offset, n, expected;
    };
    // Cases: a plain range; one crossing offset 4096; one cut short by the end (9990 + 100 gives
    // 10); reads at and past the end giving 0; and a read of length 0.
    for (const Case c : {Case{0, 16, 16}, Case{4095, 5000, 5000}, Case{9990, 100, 10}, Case{kSize, 4, 0},
                         Case{20000, 4, 0}, Case{7, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.offset) + " / " + std::to_string(c.n));
        // One extra byte keeps the 0xAB marker, which shows whether anything was written past the
        // count returned.
        std::vector<unsigned char> out(static_cast<size_t>(c.n) + 1, 0xAB);
        EXPECT_EQ(platform::readAt(file.get(), out.data(), c.n, c.offset), c.expected);
        for (int64_t i = 0; i < c.expected; ++i) {
            ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<unsigned char>(c.offset + i));
        }
        EXPECT_EQ(out[static_cast<size_t>(c.expected)], 0xAB);  // nothing beyond what was read
        // preadAll is true only when every one of the n bytes arrived, so the empty read at 7 also
        // counts as whole.
        EXPECT_EQ(platform::preadAll(file.get(), out.data(), c.n, c.offset), c.expected == c.n);
    }
    // The reads take their own offsets: the descriptor's position stays at 0.
    EXPECT_EQ(lseek(file.get(), 0, SEEK_CUR), 0);
}

TEST_F(FileReadTest, ErrorsReportMinusOne)
{
    unsigned char byte = 0;
    EXPECT_EQ(platform::openForReading("/nonexistent/trx/file"), -1);
    EXPECT_EQ(platform::openForReading(nullptr), -1);
    EXPECT_EQ(platform::readAt(-1, &byte, 1, 0), -1);
    EXPECT_FALSE(platform::preadAll(-1, &byte, 1, 0));
    platform::ScopedFile file(platform::openForReading(path_.c_str()));
    // A negative length and a negative offset are each refused with -1, not taken as large
    // unsigned values.
    EXPECT_EQ(platform::readAt(file.get(), &byte, -1, 0), -1);
    EXPECT_EQ(platform::readAt(file.get(), &byte, 1, -1), -1);
}

TEST_F(FileReadTest, ScopedFileClosesItsDescriptor)
{
    int fd = -1;
    {
        platform::ScopedFile file(platform::openForReading(path_.c_str()));
        fd = file.get();
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    // Once the scope ends, F_GETFD on the same number fails, which shows the destructor closed it.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    platform::ScopedFile none;  // -1 is ignored
}

} // namespace
