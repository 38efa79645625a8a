// SPDX-License-Identifier: Apache-2.0
/// @file platform/SystemInfo.h
/// @brief Facts about the system and the process: kernel name and version,
///        command line, module file names, temporary folder, host name and
///        memory figures.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// The kernel's name, release and version (uname).
struct KernelVersion {
    std::string name;
    std::string release;
    std::string version;
};

/// @return false when the system does not tell.
bool readKernelVersion(KernelVersion& out);

/// The process's arguments joined by single blanks (empty when unknown).
std::string processCommandLine();

/// The file of the main program of process `pid` (0: this process).
/// @return false when it cannot be read (no such process, no permission).
bool processExecutablePath(int pid, std::string& out);

/// The file of the loaded module (program or shared object) that contains
/// `address`.
/// @return 0, or an errno value (ENOENT: no module holds the address).
int moduleFileOfAddress(const void* address, std::string& out);


/// The host name.
/// @return false when the system does not tell.
bool readHostName(std::string& out);

/// Memory figures in bytes.
struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;  ///< what new allocations can get without swapping
    uint64_t totalVirtual = 0;       ///< the process's address space (or its limit)
    uint64_t availableVirtual = 0;   ///< totalVirtual less what the process maps
};

/// @return false when the figures cannot be read.
bool readMemoryStatus(MemoryStatus& out);

/// The resident set of process `pid` (0: this process) in bytes.
/// @return false when it cannot be read.
bool readWorkingSet(int pid, uint64_t& bytes);

} // namespace platform
