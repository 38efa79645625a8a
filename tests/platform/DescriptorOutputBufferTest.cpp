// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/DescriptorOutputBufferTest.cpp
/// @brief The descriptor's stream buffer: the bytes and positions a string
///        stream gives for the same puts and seeks, and the first failure
///        kept with everything after it refused.
#include "platform/DescriptorOutputBuffer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts that fill the buffer, pass it in one block and stop on either side of
// its end, with seeks back to overwrite a table, as a file with offsets is
// written.
void writeTableFile(std::ostream& out)
{
    const std::streampos table = out.tellp();
    out.write("????????", 8);
    const std::string block(200 * 1024, 'b');
    for (int i = 0; i < 3; ++i) {
        out.put(static_cast<char>('0' + i));
        const std::streampos at = out.tellp();
        out.write(block.data(), static_cast<std::streamsize>(block.size() - 7 * i));
        for (int j = 0; j < 70000; ++j) out.put(static_cast<char>('a' + j % 26));
        const std::streampos end = out.tellp();
        out.seekp(table + std::streamoff(2 * i));
        out.put(static_cast<char>('A' + static_cast<int>(at % 26)));
        out.put(static_cast<char>('A' + static_cast<int>(end % 26)));
        out.seekp(0, std::ios_base::end);
    }
}

// Every byte and every position is the one a string stream gives.
TEST(DescriptorOutputBuffer, WritesWhatAStringStreamHolds)
{
    std::ostringstream expected;
    writeTableFile(expected);

    trxtest::TempFolder dir;
    const std::string file = dir.file("out.bin");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        platform::DescriptorOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        writeTableFile(out);
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buffer.finish(), 0);
    }
    ::close(fd);
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == expected.str()) << written.size() << " bytes for " << expected.str().size();
}

// A failed position query (EIO), which a stream reports only as a position
// of -1, is kept: every later put is refused, the stream fails, and finish
// reports the error. A failed write (a full device) is kept the same way.
TEST(DescriptorOutputBuffer, KeepsTheFirstFailureAndRefusesTheRest)
{
    trxtest::TempFolder dir;
    const std::string file = dir.file("out.bin");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        platform::DescriptorOutputBuffer buffer(fd, [](int, off_t, int) -> off_t {
            errno = EIO;
            return -1;
        });
        std::ostream out(&buffer);
        out << "before";
        EXPECT_EQ(out.tellp(), std::streampos(-1));
        out << "after";
        out.flush();
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(buffer.finish(), EIO);
    }
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 6);  // the bytes before the query only
    ::close(fd);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    {
        platform::DescriptorOutputBuffer buffer(full);
        std::ostream out(&buffer);
        out << "frame";
        out.flush();
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(buffer.finish(), ENOSPC);
    }
    ::close(full);
}

} // namespace
