// SPDX-License-Identifier: Apache-2.0
/// @file core/Environment.cpp
/// @brief Environment setter and reference expansion.
#include "core/Environment.h"

#include "platform/EnvironmentUpdate.h"
#include "platform/EnvironmentVariable.h"

#include <string>

namespace KUtils {

int uniPutenv(const char* name, const char* value)
{
    if (!name || !*name) return -1;
    return platform::setEnvironmentVariable(name, value ? value : "");
}

namespace {

/// Finds the reference to expand: the last "${" before the first "}".
/// @return false when there is none.
bool findReference(const std::string& text, size_t& open, size_t& close)
{
    close = text.find('}');
    open = text.find("${");
    if (close == std::string::npos || open == std::string::npos || open > close) return false;
    for (size_t next = text.find("${", open + 1); next != std::string::npos && next < close;
         next = text.find("${", next + 1)) {
        open = next;
    }
    return true;
}

/// Every non-overlapping occurrence of `from`, left to right, replaced by
/// `to`.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t pos = 0;
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

} // namespace

void expandEnvironmentVars(CharString& text)
{
    if (!text.c_str()) return;
    std::string current(text.c_str(), static_cast<size_t>(text.length()));
    bool changed = false;
    for (int round = 0; round < kMaxExpansionRounds; ++round) {
        size_t open = 0, close = 0;
        if (!findReference(current, open, close)) break;
        const std::string reference = current.substr(open, close - open + 1);
        std::string value;
        platform::readEnvironmentVariable(reference.substr(2, reference.size() - 3).c_str(), value);
        std::string next = replaceAll(current, reference, value);
        if (next == current || next.size() > static_cast<size_t>(kMaxExpandedLength)) break;
        current.swap(next);
        changed = true;
    }
    // The texts hold no NUL, so the plain assignment keeps an empty result a
    // non-null empty text.
    if (changed) text.assign(current.c_str());
}

} // namespace KUtils
