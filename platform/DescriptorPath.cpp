// SPDX-License-Identifier: Apache-2.0
/// @file platform/DescriptorPath.cpp
/// @brief The /proc name of an open descriptor.
#include "platform/DescriptorPath.h"

#include <sys/stat.h>

#include <utility>

namespace platform {

bool descriptorPath(int fd, std::string& out)
{
    out.clear();
    if (fd < 0) return false;
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    struct stat byDescriptor {}, byName {};
    // Without /proc mounted the name leads nowhere; it must reach the very
    // same file.
    if (fstat(fd, &byDescriptor) != 0 || stat(name.c_str(), &byName) != 0) return false;
    if (byDescriptor.st_dev != byName.st_dev || byDescriptor.st_ino != byName.st_ino) return false;
    out = std::move(name);
    return true;
}

} // namespace platform
