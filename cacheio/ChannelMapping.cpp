// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ChannelMapping.cpp
/// @brief Composing and parsing channel-mapping strings.
#include "cacheio/ChannelMapping.h"

#include "cacheio/ChannelNames.h"

#include <climits>
#include <cstdint>
#include <new>

namespace CacheIO {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The channel id of a pair: atoi's reading (leading blanks, optional sign,
// the digits that follow, the rest ignored), saturated at the int range.
int32_t readChannelId(const char* text)
{
    while (isBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value <= int64_t{INT_MAX} + 1) value = value * 10 + (*text - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

KUtils::HeapString composeChannelMappings(const GridMappingArray& mappings)
{
    KUtils::HeapString text;
    KUtils::HeapString id;
    for (const GridMapping& mapping : mappings) {
        // "%d,%s;" with the name appended rather than formatted: a pair too
        // long for the formatter would leave the last pair's text in place,
        // while a text that cannot grow throws.
        id.format("%d,", mapping.channel);
        text.append(id);
        text.append(mapping.name);
        text.append(';');
    }
    return text;
}

void appendMapping(GridMappingArray& list, const GridMapping& mapping)
{
    if (!list.Append(mapping)) throw std::bad_alloc();
}

KUtils::HeapString makeDefaultMappingString()
{
    GridMappingArray mappings;
    for (const ChannelNameEntry& entry : TrxChannelNames) {
        GridMapping mapping;
        mapping.name.assign(entry.name);
        mapping.channel = entry.channel;
        appendMapping(mappings, mapping);
    }
    return composeChannelMappings(mappings);
}

int parseChannelMappings(const char* text, GridMappingArray* out)
{
    parseEveryChannelMapping(text, out);
    return 1;
}

bool parseEveryChannelMapping(const char* text, GridMappingArray* out)
{
    if (!text || !out) return true;
    bool every = true;
    KUtils::HeapString work;
    const char* p = text;
    while (*p) {
        GridMapping mapping;
        work.assign("");
        for (; *p && *p != ','; ++p) work.append(*p);
        if (!*p) break;  // the text ends before the pair's ',': dropped
        ++p;
        mapping.channel = readChannelId(work.c_str());

        work.assign("");
        for (; *p && *p != ';'; ++p) work.append(*p);
        if (*p) ++p;  // a last pair without its ';' is kept
        mapping.name = work;
        mapping.scale = 1.0f;
        if (!out->Append(mapping)) every = false;  // dropped: the array cannot grow
    }
    return every;
}

} // namespace CacheIO
