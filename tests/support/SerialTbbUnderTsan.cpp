// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/SerialTbbUnderTsan.cpp
/// @brief Under ThreadSanitizer, keeps OpenVDB's parallel algorithms on the
///        calling thread for the whole test program.
///
/// OpenVDB counts voxels and gathers statistics (also while it writes a file)
/// with TBB's parallel_reduce. TBB's library is not built with the sanitizer,
/// so its synchronisation is invisible and every such reduction reports as a
/// race in TBB's inlined partitioner. The converter itself runs on one thread;
/// with TBB held to one thread the sanitizer still sees all of the export's
/// code, without the false reports. Other builds keep TBB's threads.
#include "tests/support/ThreadSanitizer.h"

#if TRX_TEST_UNDER_TSAN
#include <tbb/global_control.h>

namespace {
tbb::global_control serialTbb(tbb::global_control::max_allowed_parallelism, 1);
} // namespace

// TBB's own threads still start; what the library does inside them (its
// allocations and compares, seen through the sanitizer's interceptors) is
// not the export's.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libtbb.so.12\n";
}
#endif
