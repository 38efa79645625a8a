// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorPath.h
/// @brief A file name that reopens exactly the file an open descriptor
///        refers to.
///
/// Libraries that open files only by name (HDF5) can be handed this name
/// after the caller has opened and checked the file itself: what they open
/// is the file that was checked, even when its name has since been replaced
/// by something else, such as a named pipe that would block their open.
#pragma once

#include <string>

namespace platform {

/// The name under which the system reopens the file of `fd` ("/proc/self/fd/<fd>").
/// @return false, `out` empty, when the system offers no such name or it
///         does not lead to the same file (then only the original name is left).
bool descriptorPath(int fd, std::string& out);

} // namespace platform
