// SPDX-License-Identifier: Apache-2.0
#include "tests/support/DebugCapture.h"

#include "platform/DebugOutput.h"

#include <algorithm>

namespace trxtest {

// Registers the static receive with this object as its context, so each message the platform hands
// over lands in this capture's list.
DebugCapture::DebugCapture() { platform::setDebugListener(&DebugCapture::receive, this); }

DebugCapture::~DebugCapture() { platform::setDebugListener(nullptr, nullptr); }

void DebugCapture::receive(const char* text, void* context)
{
    // The context is the this pointer given at registration; the lock makes appends from several
    // threads happen one at a time, in arrival order.
    auto* self = static_cast<DebugCapture*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->messages_.emplace_back(text);
}

std::vector<std::string> DebugCapture::messages() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

std::string DebugCapture::text() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::string all;
    for (const std::string& m : messages_) all += m;
    return all;
}

int DebugCapture::count(const std::string& msg) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only whole-string matches count: a message that merely contains msg among other text is not
    // counted.
    return static_cast<int>(std::count(messages_.begin(), messages_.end(), msg));
}

void DebugCapture::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

} // namespace trxtest
