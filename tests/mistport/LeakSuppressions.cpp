// SPDX-License-Identifier: Apache-2.0
/// @file tests/mistport/LeakSuppressions.cpp
/// @brief Leaks of the HDF5 library itself that LeakSanitizer must not count.
///
/// HDF5 1.10 keeps object-header storage it allocated while decoding a
/// damaged header when the decode fails; the damaged-file tests reach those
/// paths on purpose. Leaks of this program's own code are still reported.

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libhdf5_serial.so\n";
}
