// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorOutputBuffer.h
/// @brief An output stream buffer over a file descriptor that keeps the first
///        failure of any call it makes: a write, a seek or a position query.
///
/// A std::ostream does not see every failure of its buffer: tellp() gives -1
/// for a position the system could not report and sets no state, so a writer
/// that stores the positions it is given (a file's table of offsets) stores
/// -1 and goes on. This buffer refuses everything after its first failure
/// and keeps the error, so that the caller learns, once everything is
/// written, whether the content is complete.
#pragma once

#include <functional>
#include <ios>
#include <streambuf>
#include <sys/types.h>
#include <vector>

namespace platform {

/// Writes what a stream puts to a descriptor (which it neither owns nor
/// closes), from the descriptor's position, in blocks of 64 KB.
class DescriptorOutputBuffer : public std::streambuf {
public:
    /// The call that moves the descriptor's position or reports it, with
    /// lseek's arguments, result and errno.
    using SeekCall = std::function<off_t(int descriptor, off_t offset, int whence)>;

    /// @param seek lseek when empty; a seam for tests that make a seek or a
    ///             position query fail
    explicit DescriptorOutputBuffer(int descriptor, SeekCall seek = {});

    /// Writes out what is buffered.
    /// @return 0, or the error number of the first call that failed since
    ///         the buffer was made; every later write or seek was refused.
    int finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    bool writeBytes(const char* data, size_t count);  // every byte, or the failure kept
    bool writeOut();  // the buffered bytes
    bool fail(int error);

    int descriptor_;
    SeekCall seek_;
    int error_ = 0;
    std::vector<char> buffer_;
};

} // namespace platform
