// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingAttributeCalls.cpp
/// @brief The system's f*xattr, fchown and fchmod behind a switch that makes
///        one of them fail.
#include "tests/support/FailingAttributeCalls.h"

#include "platform/FileAttributes.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace trxtest {
namespace {

// Plain functions, as the calls are: the failing call is a global.
AttributeCall gFailingCall = AttributeCall::List;
int gCallError = 0;

template <AttributeCall kind, typename Result, typename... Args>
Result failing(Result (*system)(Args...), Args... args)
{
    if (gCallError != 0 && gFailingCall == kind) {
        errno = gCallError;
        return -1;
    }
    return system(args...);
}

const platform::AttributeCalls kFailingCalls{
    [](int fd, char* names, size_t size) { return failing<AttributeCall::List>(::flistxattr, fd, names, size); },
    [](int fd, const char* name, void* value, size_t size) {
        return failing<AttributeCall::Get>(::fgetxattr, fd, name, value, size);
    },
    [](int fd, const char* name, const void* value, size_t size, int flags) {
        return failing<AttributeCall::Set>(::fsetxattr, fd, name, value, size, flags);
    },
    ::fremovexattr,
    [](int fd, uid_t owner, gid_t group) { return failing<AttributeCall::Chown>(::fchown, fd, owner, group); },
    [](int fd, mode_t mode) { return failing<AttributeCall::Chmod>(::fchmod, fd, mode); },
};

} // namespace

FailingAttributeCalls::FailingAttributeCalls()
{
    gCallError = 0;
    platform::setAttributeCalls(kFailingCalls);
}

FailingAttributeCalls::~FailingAttributeCalls()
{
    gCallError = 0;
    platform::setAttributeCalls(platform::systemAttributeCalls());
}

void FailingAttributeCalls::fail(AttributeCall call, int error)
{
    gFailingCall = call;
    gCallError = error;
}

} // namespace trxtest
