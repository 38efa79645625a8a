// SPDX-License-Identifier: Apache-2.0
/// @file tests/ulvgate/PoolDebugOutputTest.cpp
/// @brief A host's debugger-output listener hears the pool threads that run
///        inside libulvgate.so.
///
/// The program carries a debugger-output sink of its own (the library's sink
/// sources, nothing else of it) and exports its accessor, as every module
/// that holds the library does. The dynamic linker binds libulvgate.so's
/// accessor to the program's, so text that the library's threads send lands
/// at the listener installed here. A library that hid its accessor, or bound
/// it to its own copy, would leave the listener deaf.
#include "platform/DebugOutput.h"
#include "FixtureFrames.h"
#include "ulvgate/ulvgate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Heard {
    std::string text;
    std::thread::id thread;
};

struct Listener {
    std::mutex lock;
    std::vector<Heard> heard;

    static void receive(const char* text, void* context)
    {
        auto* self = static_cast<Listener*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->heard.push_back({text, std::this_thread::get_id()});
    }
};

TEST(PoolDebugOutput, HostListenerHearsThePoolThreads)
{
    Listener listener;
    platform::setDebugListener(&Listener::receive, &listener);

    KUtils::ThreadManager* pool = createDefaultThreadManager();
    ASSERT_EQ(initalizeUlvoLoader(ULVGATE_TEST_PLUGIN_DIR, "test", 0, pool), 3);
    const std::string path = std::string(ULVGATE_FIXTURE_DIR) + "/" + ulvgatetest::kGridFrame;
    IUlv* frame = newIUlv(path.c_str());
    ASSERT_NE(frame, nullptr);
    for (int channel : ulvgatetest::kCodedChannels) EXPECT_NE(frame->getChannel(channel), nullptr);
    deleteIUlv(frame);
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);
    platform::setDebugListener(nullptr, nullptr);

    const std::thread::id host = std::this_thread::get_id();
    bool constructed = false;
    int fromPoolThreads = 0;
    for (const Heard& h : listener.heard) {
        if (h.text == "[WinThreadManager] Constructor.\n") constructed = true;
        if (h.thread != host && h.text.rfind("[WinThreadManager] Terminating thread ", 0) == 0) {
            ++fromPoolThreads;
        }
    }
    EXPECT_TRUE(constructed);
    EXPECT_GT(fromPoolThreads, 0) << "no text from a pool thread reached the host's listener";
}

} // namespace
