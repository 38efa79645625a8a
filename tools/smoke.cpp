// SPDX-License-Identifier: Apache-2.0
/// @file tools/smoke.cpp
/// @brief Runs the library's basic services and prints what they produced.
#include "core/Log.h"
#include "platform/DebugOutput.h"

#include <cstdio>

namespace {

void printDebugText(const char* text, void*)
{
    std::printf("debugger output: %s", text);
}

} // namespace

int main()
{
    platform::setDebugListener(&printDebugText, nullptr);
    KUtils::logPrintf("#job of %s did not exit properly\n", "smoke");
    KUtils::debugPrintf("[smoke] debugger output works\n");
    platform::setDebugListener(nullptr, nullptr);
    std::printf("smoke run finished\n");
    return 0;
}
