// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/DecodeTable.h
/// @brief Multi-bit lookup table over a code tree (internal to the decoder).
///
/// The first level is indexed by the next `lookupBits` bits of the stream
/// (next bit at bit 0, which is also the order of a code's branches). An entry
/// is a leaf (the symbol, with `base` added, and its code length), a link to a
/// second-level table for the codes that go deeper (indexed by the bits after
/// the first level's), or a walk: the node to continue from bit by bit, used
/// for what lies beyond the second level or beyond the table's size budget.
#pragma once

#include "cache/SymbolCoder.h"

#include <cstdint>

namespace TRXUtils {
namespace detail {

enum DecodeKind : uint8_t { kLeaf = 0, kLink = 1, kWalk = 2 };

struct DecodeEntry {
    int32_t value;    ///< leaf: the symbol; link: first index of the subtable; walk: node index
    uint8_t length;   ///< bits this entry consumes
    uint8_t kind;     ///< DecodeKind
    uint8_t subBits;  ///< link: index width of the subtable
    uint8_t unused;
};
static_assert(sizeof(DecodeEntry) == 8, "lookup entries are 8 bytes");

/// Consecutive short codes decoded by one lookup over the same bits as the
/// first level: one run marker alone, or 1..N values (unused symbols are 0).
/// `count` 0: the first code is too long or its symbol does not fit (use the
/// single-symbol table). Stored as 8-byte words, read with memcpy.
template <class Symbol, int N>
struct MultiEntry {
    Symbol symbol[N];  ///< the symbols, `base` added
    uint8_t count;     ///< symbols in this entry
    uint8_t length;    ///< bits of all of them together
};
using MultiEntry8 = MultiEntry<int8_t, 6>;    ///< symbols -128..127
using MultiEntry16 = MultiEntry<int16_t, 3>;  ///< symbols -32768..32767
static_assert(sizeof(MultiEntry8) == 8 && sizeof(MultiEntry16) == 8, "multi entries are 8 bytes");

/// Widest first level: 2^11 entries of 8 bytes stay in the L1 cache.
constexpr int kFirstLevelBits = 11;
/// Widest second level.
constexpr int kSecondLevelBits = 11;

/// Builds `coder.lookup` and `coder.lookupBits` over the built tree, then
/// `coder.multi` (8-bit entries when every value of the first level fits in
/// them, else 16-bit ones). The tables are sized for at most `maxSymbols`
/// decoded symbols (and no more than the block's bits after the reader's
/// position): a small zone or a table of short codes gets a narrower first
/// level, and second levels no wider than their expected uses pay for. Any
/// sizing decodes the same symbols.
/// @return false when the storage cannot be had (the coder then decodes by
///         walking the tree, or without the multi-symbol table).
bool buildLookup(SymbolCoder& coder, int64_t maxSymbols = INT64_MAX);

} // namespace detail
} // namespace TRXUtils
