// SPDX-License-Identifier: Apache-2.0
/// @file tests/probe/SanitizerStartProbe.cpp
/// @brief Starts a sanitizer runtime and touches what the tests rely on: the
///        heap and a second thread. Exits 0 when all of it ran.
#include <memory>
#include <thread>

int main()
{
    auto block = std::make_unique<int[]>(1 << 16);
    std::thread worker([&block] { block[0] = 1; });
    worker.join();
    return block[0] == 1 ? 0 : 1;
}
