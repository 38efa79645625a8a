// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/DecodeTable.cpp
/// @brief Builds the decoder's lookup table from the code tree.

#include "cache/detail/DecodeTable.h"

#include "cache/detail/BitReader.h"
#include "core/Alloc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace TRXUtils {
namespace detail {
namespace {

// Visits the nodes of the subtree below `top` that are leaves at a relative
// depth up to `width`, or inner nodes at exactly `width`, with their relative
// depth and the branch bits that lead to them. The explicit stack never holds
// more than width + 1 entries.
template <class Visit>
void visitLevel(CodeNode* top, int width, Visit&& visit)
{
    struct Pending {
        CodeNode* node;
        int depth;
        uint32_t code;
    };
    Pending stack[kSecondLevelBits + 2];
    int n = 0;
    stack[n++] = {top, 0, 0};
    while (n > 0) {
        const Pending p = stack[--n];
        if (!p.node->child[0] || p.depth == width) {
            visit(p.node, p.depth, p.code);
            continue;
        }
        stack[n++] = {p.node->child[1], p.depth + 1, p.code | (1u << p.depth)};
        stack[n++] = {p.node->child[0], p.depth + 1, p.code};
    }
}

void fillLeaf(DecodeEntry* level, int width, int depth, uint32_t code, int32_t symbol)
{
    const uint32_t size = 1u << width;
    for (uint32_t i = code; i < size; i += 1u << depth) {
        level[i] = {symbol, static_cast<uint8_t>(depth), kLeaf, 0, 0};
    }
}

// The multi-symbol table over the first level: for each index, the leaves
// that follow one another entirely inside its bits.
template <class Entry, class Symbol>
void fillMulti(const SymbolCoder& c, uint64_t* words)
{
    const int width = c.lookupBits;
    const uint32_t size = 1u << width;
    constexpr int kMax = static_cast<int>(sizeof(Entry::symbol) / sizeof(Symbol));
    for (uint32_t i = 0; i < size; ++i) {
        Entry m{};
        int used = 0;
        while (m.count < kMax) {
            // Bits above width - used are not part of this index: an entry is
            // usable only when its code lies inside the known bits.
            const DecodeEntry& e = c.lookup[i >> used];
            if (e.kind != kLeaf || e.length > width - used) break;
            if (e.value < std::numeric_limits<Symbol>::min() || e.value > std::numeric_limits<Symbol>::max()) {
                break;
            }
            if (e.value < 0 && m.count > 0) break;  // a run marker stands alone
            m.symbol[m.count++] = static_cast<Symbol>(e.value);
            used += e.length;
            if (e.value < 0 || e.length == 0) break;
        }
        m.length = static_cast<uint8_t>(used);
        std::memcpy(&words[i], &m, sizeof m);
    }
}

void buildMulti(SymbolCoder& c)
{
    const uint32_t size = 1u << c.lookupBits;
    bool small = true;  // every value of the first level fits in 8 bits
    for (uint32_t i = 0; i < size; ++i) {
        const DecodeEntry& e = c.lookup[i];
        if (e.kind == kLeaf && e.value >= 0 && e.value > INT8_MAX) small = false;
    }
    uint64_t* words = nullptr;
    if (!KUtils::newArray(words, size)) return;
    if (small) {
        fillMulti<MultiEntry8, int8_t>(c, words);
    } else {
        fillMulti<MultiEntry16, int16_t>(c, words);
    }
    c.multi = words;
    c.multiSymbols = small ? 6 : 3;
}

// Relative costs for sizing the tables: filling one first-level entry (with
// its multi-symbol entry) against decoding one symbol whose code is longer
// than the first level (a second-level lookup or a walk through the coder's
// reader). Rough figures; bench/DecodeBench (fast/Smooth4K, fast/Noisy4K
// against the 64K-zone cases) checks the sizing they give.
constexpr int64_t kEntryCost = 1;
constexpr int64_t kDeepCost = 4;

// The first level's width: the one that costs least to fill and to decode
// `symbols` symbols with. Codes longer than w bits together take the share
// inner(w) / 2^w of the code space (inner(w): inner nodes at depth w); the
// code lengths follow the symbols' frequencies, so that is about the share of
// decoded symbols that need more than one lookup. A zone of few symbols, or a
// table whose codes are short, gets a small first level.
int firstLevelBits(const int64_t* innerAt, int maxBits, int64_t symbols)
{
    int best = maxBits;
    double bestCost = 0.0;
    for (int w = maxBits; w >= 1; --w) {
        const double deep = static_cast<double>(symbols) * static_cast<double>(innerAt[w]) /
                            static_cast<double>(int64_t{1} << w);
        const double cost = static_cast<double>(kEntryCost * (int64_t{1} << w)) +
                            static_cast<double>(kDeepCost) * deep;
        if (w == maxBits || cost < bestCost) {
            best = w;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace

bool buildLookup(SymbolCoder& c, int64_t maxSymbols)
{
    const int64_t nodes = c.nextNode - c.tree;
    // Per node: the height of its subtree, its depth and its branch bits (bit
    // d: the branch taken at depth d; kept for depths up to the first level).
    struct Place {
        int32_t height;
        int32_t depth;
        uint32_t code;
    };
    std::unique_ptr<Place[]> places;
    {
        Place* raw = nullptr;
        if (!KUtils::newArray(raw, static_cast<size_t>(nodes))) return false;
        places.reset(raw);
    }
    Place* const at = places.get();
    // Children come after their parent in the node array, so one backward
    // pass gives every subtree's height and one forward pass every node's
    // depth and code, without recursion.
    for (int64_t i = nodes - 1; i >= 0; --i) {
        const CodeNode& node = c.tree[i];
        at[i].height = node.child[0] ? 1 + std::max(at[node.child[0] - c.tree].height,
                                                    at[node.child[1] - c.tree].height)
                                     : 0;
    }
    // Inner nodes and leaves per depth, up to the widest first level.
    int64_t innerAt[kFirstLevelBits + 1] = {};
    int64_t leavesAt[kFirstLevelBits + 1] = {};
    at[0].depth = 0;
    at[0].code = 0;
    for (int64_t i = 0; i < nodes; ++i) {
        const CodeNode& node = c.tree[i];
        const int32_t d = at[i].depth;
        if (!node.child[0]) {
            if (d <= kFirstLevelBits) ++leavesAt[d];
            continue;
        }
        if (d <= kFirstLevelBits) ++innerAt[d];
        const uint32_t code = at[i].code;
        const uint32_t high = d < 32 ? code | (1u << d) : code;
        at[node.child[0] - c.tree] = {at[node.child[0] - c.tree].height, d + 1, code};
        at[node.child[1] - c.tree] = {at[node.child[1] - c.tree].height, d + 1, high};
    }

    // No more symbols are decoded than the zone holds, nor than the block
    // has bits.
    const int64_t symbols = std::max<int64_t>(1, std::min(maxSymbols, detail::bitsLeft(c)));
    const int maxFirst = std::min<int>(at[0].height, kFirstLevelBits);
    const int first = maxFirst == 0 ? 0 : firstLevelBits(innerAt, maxFirst, symbols);
    // Second levels get up to four entries per symbol beyond the first level;
    // subtrees past that budget are walked bit by bit.
    const int64_t budget = (int64_t{1} << first) +
                           std::min<int64_t>(std::max<int64_t>(4 * int64_t{c.tableSize}, 4096),
                                             int64_t{1} << 22);
    // A second level is as wide as its subtree (at most kSecondLevelBits) but
    // no wider than its expected uses pay for: the subtree below an inner node
    // at depth `first` takes 2^-first of the code space.
    const int64_t deepUses = std::max<int64_t>(1, (symbols >> first) * kDeepCost / kEntryCost);
    int usesBits = 0;
    while (usesBits < kSecondLevelBits && (int64_t{2} << usesBits) <= deepUses) ++usesBits;
    const auto subBitsOf = [&](int64_t node) {
        return std::min<int>({at[node].height, kSecondLevelBits, usesBits});
    };

    // Pass 1: the size, taking the same budget decisions, in the same order,
    // as the fill below.
    int64_t total = int64_t{1} << first;
    for (int64_t i = 0; i < nodes; ++i) {
        if (at[i].depth != first || !c.tree[i].child[0]) continue;
        const int subBits = subBitsOf(i);
        const int64_t sub = int64_t{1} << subBits;
        if (subBits > 0 && total + sub <= budget) total += sub;
    }

    DecodeEntry* table = nullptr;
    if (!KUtils::newArray(table, static_cast<size_t>(total))) return false;

    // Pass 2: fill the first level from the leaves above it and the inner
    // nodes at its depth; the second levels below those.
    const uint32_t base = static_cast<uint32_t>(c.base);
    const auto symbolOf = [base](const CodeNode* leaf) {
        return static_cast<int32_t>(base + static_cast<uint32_t>(leaf->value));
    };
    int64_t used = int64_t{1} << first;
    for (int64_t i = 0; i < nodes; ++i) {
        const int depth = at[i].depth;
        if (depth > first) continue;
        CodeNode* const node = c.tree + i;
        const uint32_t code = at[i].code;
        if (!node->child[0]) {
            fillLeaf(table, first, depth, code, symbolOf(node));
            continue;
        }
        if (depth < first) continue;
        const int subBits = subBitsOf(i);
        const int64_t sub = int64_t{1} << subBits;
        if (subBits == 0 || used + sub > total) {
            table[code] = {static_cast<int32_t>(i), static_cast<uint8_t>(first), kWalk, 0, 0};
            continue;
        }
        table[code] = {static_cast<int32_t>(used), static_cast<uint8_t>(first), kLink,
                       static_cast<uint8_t>(subBits), 0};
        DecodeEntry* level = table + used;
        used += sub;
        visitLevel(node, subBits, [&](CodeNode* inner, int d, uint32_t subCode) {
            if (!inner->child[0]) {
                fillLeaf(level, subBits, d, subCode, symbolOf(inner));
            } else {
                level[subCode] = {static_cast<int32_t>(inner - c.tree), static_cast<uint8_t>(d),
                                  kWalk, 0, 0};
            }
        });
    }

    c.lookup = table;
    c.lookupBits = first;
    // Several codes per lookup pay for their table only when two codes often
    // fit in the first level's bits: when at least half of the code space
    // has codes of at most half its width.
    int64_t shortShare = 0;  // in units of 2^-first
    for (int d = 0; 2 * d <= first; ++d) shortShare += leavesAt[d] << (first - d);
    if (2 * shortShare >= (int64_t{1} << first)) buildMulti(c);
    return true;
}

} // namespace detail
} // namespace TRXUtils
