// SPDX-License-Identifier: Apache-2.0
/// @file cache/detail/DecodeTable.cpp
/// @brief Builds the decoder's lookup table from the code tree.

#include "cache/detail/DecodeTable.h"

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

} // namespace

bool buildLookup(SymbolCoder& c)
{
    const int64_t nodes = c.nextNode - c.tree;
    std::unique_ptr<int32_t[]> height;
    {
        int32_t* raw = nullptr;
        if (!KUtils::newArray(raw, static_cast<size_t>(nodes))) return false;
        height.reset(raw);
    }
    // Children come after their parent in the node array, so one backward
    // pass gives every subtree's height without recursion.
    for (int64_t i = nodes - 1; i >= 0; --i) {
        const CodeNode& node = c.tree[i];
        if (!node.child[0]) {
            height[i] = 0;
        } else {
            height[i] = 1 + std::max(height[node.child[0] - c.tree], height[node.child[1] - c.tree]);
        }
    }

    const int first = std::min<int>(height[0], kFirstLevelBits);
    // Second levels get up to four entries per symbol beyond the first level;
    // subtrees past that budget are walked bit by bit.
    const int64_t budget = (int64_t{1} << first) +
                           std::min<int64_t>(std::max<int64_t>(4 * int64_t{c.tableSize}, 4096),
                                             int64_t{1} << 22);
    const auto subBitsOf = [&](const CodeNode* node) {
        return std::min<int>(height[node - c.tree], kSecondLevelBits);
    };

    // Pass 1: the size, taking the same budget decisions as the fill below.
    int64_t total = int64_t{1} << first;
    visitLevel(c.tree, first, [&](CodeNode* node, int, uint32_t) {
        if (!node->child[0]) return;
        const int64_t sub = int64_t{1} << subBitsOf(node);
        if (total + sub <= budget) total += sub;
    });

    DecodeEntry* table = nullptr;
    if (!KUtils::newArray(table, static_cast<size_t>(total))) return false;

    // Pass 2: fill.
    const uint32_t base = static_cast<uint32_t>(c.base);
    const auto symbolOf = [base](const CodeNode* leaf) {
        return static_cast<int32_t>(base + static_cast<uint32_t>(leaf->value));
    };
    int64_t used = int64_t{1} << first;
    visitLevel(c.tree, first, [&](CodeNode* node, int depth, uint32_t code) {
        if (!node->child[0]) {
            fillLeaf(table, first, depth, code, symbolOf(node));
            return;
        }
        const int subBits = subBitsOf(node);
        const int64_t sub = int64_t{1} << subBits;
        if (used + sub > budget) {
            table[code] = {static_cast<int32_t>(node - c.tree), static_cast<uint8_t>(first), kWalk,
                           0, 0};
            return;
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
    });

    c.lookup = table;
    c.lookupBits = first;
    buildMulti(c);
    return true;
}

} // namespace detail
} // namespace TRXUtils
