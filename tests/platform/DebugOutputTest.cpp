// SPDX-License-Identifier: Apache-2.0
/// @file tests/platform/DebugOutputTest.cpp
/// @brief One debugger-output sink for every module of the process.
#include "core/SystemInfo.h"
#include "platform/DebugOutput.h"
#include "tests/support/DebugCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#ifndef TRX_TEST_MODULE_PATH
#error "TRX_TEST_MODULE_PATH must name the test module"
#endif

namespace {

struct Module {
    Module() : handle(::dlopen(TRX_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module()
    {
        if (handle) ::dlclose(handle);
    }
    template <class F>
    F symbol(const char* name)
    {
        return reinterpret_cast<F>(::dlsym(handle, name));
    }
    void* handle;
};

TEST(DebugOutput, ALoadedModuleWritesToTheProgramsListener)
{
    trxtest::DebugCapture capture;  // the program's listener
    Module module;
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    auto write = module.symbol<void (*)(const char*)>("trxTestModuleWrite");
    ASSERT_NE(write, nullptr);
    write("from the module\n");
    EXPECT_EQ(capture.count("from the module\n"), 1);
}

TEST(DebugOutput, TheSinkAccessorIsExportedByTheModule)
{
    Module module;
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    // Found by its linkage name in the module's own dynamic symbols: it has
    // external linkage and default visibility.
    EXPECT_NE(::dlsym(module.handle, "_ZN8platform17debugSinkInstanceEv"), nullptr);
    // Everything else of the library stays hidden.
    EXPECT_EQ(::dlsym(module.handle, "_ZN6KUtils11debugPrintfEPKcz"), nullptr);
}

TEST(DebugOutput, TheModuleOfAnAddressInASharedObjectIsThatObject)
{
    Module module;
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    auto address = module.symbol<const void* (*)()>("trxTestModuleAddress");
    ASSERT_NE(address, nullptr);
    char path[4096];
    ASSERT_EQ(KUtils::moduleFileNameOfAddress(path, sizeof path, address()), 0);
    EXPECT_EQ(std::string(path), TRX_TEST_MODULE_PATH);
}

} // namespace
