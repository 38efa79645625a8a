// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorOutputBuffer.cpp
/// @brief write and lseek behind std::streambuf, the first error kept.
#include "platform/DescriptorOutputBuffer.h"

#include "platform/DescriptorWrite.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;

} // namespace

DescriptorOutputBuffer::DescriptorOutputBuffer(int descriptor, SeekCall seek)
    : descriptor_(descriptor), seek_(seek ? std::move(seek) : SeekCall(::lseek)), buffer_(kBufferBytes)
{
    // The whole 64 KB vector becomes the put area, so the stream fills it directly until overflow,
    // xsputn or sync writes it out.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int DescriptorOutputBuffer::finish()
{
    writeOut();
    return error_;
}

bool DescriptorOutputBuffer::fail(int error)
{
    // Only the first error is kept; a failure that reports 0 is stored as EIO, so finish never
    // returns 0 once anything failed.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    // No room: every later put reaches overflow, which refuses it.
    setp(nullptr, nullptr);
    return false;
}

bool DescriptorOutputBuffer::writeBytes(const char* data, size_t count)
{
    if (const int error = writeAll(descriptor_, data, count)) return fail(error);
    return true;
}

bool DescriptorOutputBuffer::writeOut()
{
    // After a failure nothing is written again, so overflow returns eof, sync returns -1 and
    // xsputn returns 0.
    if (error_ != 0) return false;
    const size_t pending = static_cast<size_t>(pptr() - pbase());
    if (!writeBytes(pbase(), pending)) return false;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

DescriptorOutputBuffer::int_type DescriptorOutputBuffer::overflow(int_type c)
{
    if (!writeOut()) return traits_type::eof();
    // An eof argument only asks for a flush, answered with a non-eof value; otherwise the
    // just-emptied put area has room for c.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorOutputBuffer::xsputn(const char* data, std::streamsize count)
{
    if (count <= 0) return 0;
    const auto bytes = static_cast<size_t>(count);
    if (error_ != 0) return 0;
    // For example, with 60 KB buffered and 10 KB put, only 4 KB is free, so the 60 KB goes out and
    // the 10 KB is copied into the emptied buffer.
    if (bytes > static_cast<size_t>(epptr() - pptr())) {
        if (!writeOut()) return 0;
        // A block as large as the buffer goes out without a copy.
        if (bytes >= buffer_.size()) return writeBytes(data, bytes) ? count : 0;
    }
    std::memcpy(pptr(), data, bytes);
    pbump(static_cast<int>(bytes));
    return count;
}

int DescriptorOutputBuffer::sync() { return writeOut() ? 0 : -1; }

DescriptorOutputBuffer::pos_type DescriptorOutputBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                                 std::ios_base::openmode)
{
    const pos_type failed(off_type(-1));
    // Buffered bytes are written first so that they land at the old position and a query (offset
    // 0, cur) reports the position after them.
    if (!writeOut()) return failed;
    const int whence = way == std::ios_base::beg ? SEEK_SET : way == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    // errno is cleared so that a seek call that fails without setting it is kept by fail as EIO.
    errno = 0;
    const off_t at = seek_(descriptor_, static_cast<off_t>(offset), whence);
    if (at < 0) {
        fail(errno);
        return failed;
    }
    return pos_type(static_cast<off_type>(at));
}

DescriptorOutputBuffer::pos_type DescriptorOutputBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

} // namespace platform
