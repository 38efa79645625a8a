// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ChannelMapping.h
/// @brief The channel-mapping string: mapping records as one line of text.
///
/// Each record is written as "%d,%s;" (channel id, name), in list order, with
/// nothing between pairs and nothing after the last; the scale is not
/// written and nothing is escaped, so a name holding ';' cannot be carried.
/// The empty string is the empty list.
#pragma once

#include "cacheio/MappingRecords.h"

namespace CacheIO {

/// The mapping string of a list of records.
KUtils::HeapString composeChannelMappings(const GridMappingArray& mappings);

/// Appends mapping to list; throws std::bad_alloc when the array cannot
/// grow. A list that is composed must hold every pair: one left out would be
/// a mapping string that says less than was asked, handed on as whole.
void appendMapping(GridMappingArray& list, const GridMapping& mapping);

/// The 16 pairs of TrxChannelNames in their order: the default mapping of
/// every cache file and of every foreign file whose names cannot be listed.
/// Memory that runs out throws std::bad_alloc: no pair is left out.
KUtils::HeapString makeDefaultMappingString();

/// Appends one record per pair of text to out (not cleared first), each with
/// scale 1.0. The id is read as atoi reads it (blanks, sign, digits; none
/// gives 0); the name is everything from the first ',' to the next ';'. A
/// last pair that lacks only its ';' is kept; one without ',' is dropped. A
/// record the array cannot take is dropped. @return 1.
int parseChannelMappings(const char* text, GridMappingArray* out);

/// parseChannelMappings, telling whether every pair was kept.
/// @return false when a record was dropped (memory ran out): out then lacks
///         it, and the records behind it stand one place early.
bool parseEveryChannelMapping(const char* text, GridMappingArray* out);

} // namespace CacheIO
