// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorWrite.h
/// @brief Writing every byte to a descriptor, and copying one descriptor's
///        content to another: the loops that a short write or a signal
///        (EINTR) call for.
#pragma once

#include <cstddef>

namespace platform {

/// write() until every byte is out.
/// @return 0 or the error number (EIO for a write that takes no byte).
int writeAll(int fd, const char* data, size_t size);

/// Copies what `in` holds from its position to its end to `out`, at its
/// position.
/// @return 0 or the error number.
int copyContents(int in, int out);

} // namespace platform
