// SPDX-License-Identifier: Apache-2.0
/// @file cache/SymbolTree.cpp
/// @brief Shannon-Fano code tree shared by the symbol encoder and decoder.

#include "cache/SymbolCoder.h"

#include <cassert>

namespace TRXUtils {

bool buildTree(SymbolCoder& coder, int first, int n, CodeNode* node, uint64_t total,
               uint32_t code, int depth)
{
    // Each split hands one part to a recursive call and goes on with the
    // other in this loop. The recursive call always takes the smaller part, so
    // the stack depth stays below log2(n) even for the deep trees a damaged
    // table can describe; the tree's shape does not depend on this choice.
    for (;;) {
        if (n <= 0) return false;
        if (n == 1) {
            node->value = coder.table[first].symbol;
            node->child[0] = nullptr;
            node->child[1] = nullptr;
            if (coder.codes) {
                // The symbol value indexes the encoder's per-value table.
                SymbolCode& entry = coder.codes[static_cast<uint32_t>(node->value)];
                entry.code = code;
                entry.length = depth;
            }
            return true;
        }

        // Split at the weighted median: the first entry whose inclusion brings
        // the running sum to half joins the first part when that leaves the
        // parts at least as balanced as stopping before it (a tie joins).
        const uint64_t half = total / 2;
        uint64_t cum = 0;
        int k = n;
        for (int i = 0; i < n; ++i) {
            const uint64_t prev = cum;
            cum += static_cast<uint32_t>(coder.table[first + i].weight);
            if (cum >= half) {
                if (cum - half <= half - prev) {
                    k = i + 1;
                } else {
                    k = i;
                    cum = prev;
                }
                break;
            }
        }
        if (k == 0 || k == n) return false;  // one part would be empty

        CodeNode* const left = coder.nextNode;
        CodeNode* const right = coder.nextNode + 1;
        coder.nextNode += 2;
        node->value = first + k;
        node->child[0] = left;
        node->child[1] = right;
        // Codes keep their first 32 branches; deeper ones exist only in the tree.
        const uint32_t rightCode = depth < 32 ? code | (1u << depth) : code;
        ++depth;

        if (k <= n - k) {
            if (!buildTree(coder, first, k, left, cum, code, depth)) return false;
            node = right;
            first += k;
            n -= k;
            total -= cum;
            code = rightCode;
        } else {
            if (!buildTree(coder, first + k, n - k, right, total - cum, rightCode, depth)) {
                return false;
            }
            node = left;
            n = k;
            total = cum;
        }
    }
}

} // namespace TRXUtils
