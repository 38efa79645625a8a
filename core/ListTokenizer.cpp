// SPDX-License-Identifier: Apache-2.0
/// @file core/ListTokenizer.cpp
/// @brief The ';'-list tokenizer.
#include "core/ListTokenizer.h"

#include "core/Log.h"

#include <cstring>

namespace KUtils {

int ListTokenizer::setSource(const char* s)
{
    source = s;
    position = 0;
    cut = false;
    length = s ? boundedLength(s, kMaxSource) : 0;
    return length;
}

const char* ListTokenizer::first(const char* s)
{
    if (!s || !*s) {
        setSource(nullptr);
        return nullptr;
    }
    setSource(s);
    return next();
}

const char* ListTokenizer::next()
{
    if (!source || position >= length) return nullptr;
    for (int i = position; i < length; ++i) {
        if (source[i] != ';') continue;
        const int from = position;
        position = i + 1;
        if (i - from >= 2) return takeToken(from, i);
    }
    if (position < length) {
        const int from = position;
        position = length;
        return takeToken(from, length);
    }
    return nullptr;
}

const char* ListTokenizer::takeToken(int from, int to)
{
    int n = to - from;
    // A token that ends at the examined length, not at a ';' nor at the
    // list's end, runs on beyond the characters examined.
    const bool pastExamined = to == length && source[to] != '\0' && source[to] != ';';
    cut = n > kMaxToken || pastExamined;
    if (n > kMaxToken) n = kMaxToken;
    std::memcpy(token, source + from, static_cast<size_t>(n));
    token[n] = 0;
    return token;
}

} // namespace KUtils
