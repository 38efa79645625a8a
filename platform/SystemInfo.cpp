// SPDX-License-Identifier: Apache-2.0
/// @file platform/SystemInfo.cpp
/// @brief System facts from uname, /proc, dladdr, gethostname and sysinfo.
#include "platform/SystemInfo.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// x86-64 gives user space 47 bits of address.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

// readlink does not terminate what it writes and cuts silently; the loop
// grows the buffer until the link fits.
bool readLink(const char* path, std::string& out)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path, &buffer[0], buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= (size_t{1} << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// A "Name:   value kB" line of a /proc status file, in bytes.
bool readStatusKilobytes(const char* path, const char* field, uint64_t& bytes)
{
    std::ifstream in(path);
    std::string line;
    const size_t fieldLength = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, fieldLength, field) != 0 || line.size() <= fieldLength ||
            line[fieldLength] != ':') {
            continue;
        }
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str() + fieldLength + 1, "%llu", &kb) != 1) return false;
        bytes = static_cast<uint64_t>(kb) * 1024u;
        return true;
    }
    return false;
}

std::string procPath(int pid, const char* leaf)
{
    std::ostringstream path;
    path << "/proc/";
    if (pid == 0) {
        path << "self";
    } else {
        path << pid;
    }
    path << '/' << leaf;
    return path.str();
}

} // namespace

bool readKernelVersion(KernelVersion& out)
{
    struct utsname names;
    if (::uname(&names) != 0) return false;
    out.name = names.sysname;
    out.release = names.release;
    out.version = names.version;
    return true;
}

std::string processCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw) {
        if (c == '\0') c = ' ';
    }
    return raw;
}

bool processExecutablePath(int pid, std::string& out)
{
    if (pid < 0) return false;
    return readLink(procPath(pid, "exe").c_str(), out);
}

int moduleFileOfAddress(const void* address, std::string& out)
{
    Dl_info info;
    if (::dladdr(address, &info) == 0) return ENOENT;
    // The main program is reported by the name it was started with, which
    // may be relative; its true file comes from /proc. Its program headers
    // lie inside it, which tells its base address.
    Dl_info mainInfo;
    const void* const mainHeaders = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
    const bool isMain = !info.dli_fname || !*info.dli_fname ||
                        (mainHeaders && ::dladdr(mainHeaders, &mainInfo) != 0 &&
                         mainInfo.dli_fbase == info.dli_fbase);
    if (isMain) return readLink("/proc/self/exe", out) ? 0 : errno;
    out = info.dli_fname;
    return 0;
}

bool readHostName(std::string& out)
{
    // gethostname does not terminate a name it cuts; the last byte is kept
    // for the terminator.
    char name[HOST_NAME_MAX + 2] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return false;
    name[sizeof name - 1] = '\0';
    out = name;
    return true;
}

bool readMemoryStatus(MemoryStatus& out)
{
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return false;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    out.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
    uint64_t available = 0;
    out.availablePhysical = readStatusKilobytes("/proc/meminfo", "MemAvailable", available)
                                ? available
                                : static_cast<uint64_t>(info.freeram) * unit;

    out.totalVirtual = kUserAddressSpace;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < kUserAddressSpace) {
        out.totalVirtual = limit.rlim_cur;
    }
    uint64_t mapped = 0;
    readStatusKilobytes("/proc/self/status", "VmSize", mapped);
    out.availableVirtual = mapped < out.totalVirtual ? out.totalVirtual - mapped : 0;
    return true;
}

bool readWorkingSet(int pid, uint64_t& bytes)
{
    if (pid < 0) return false;
    return readStatusKilobytes(procPath(pid, "status").c_str(), "VmRSS", bytes);
}

} // namespace platform
