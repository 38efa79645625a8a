// SPDX-License-Identifier: Apache-2.0
/// @file cache/SymbolEncoder.cpp
/// @brief The encoding side of the symbol code: symbol table, code tree and
///        bit writer, with the fixed-width form as the fallback.
///
/// A block starts in the tree form when the estimate says it is smaller than
/// the fixed-width form; the writer abandons it once the output reaches the
/// fixed-width size plus 8 bytes (`limit`), checked at every completed word,
/// and rewrites the block at a fixed width.
///
/// A growth of the output that fails leaves the coder without an output
/// (`output` null): every later write is refused and `Encode` reports the
/// block as failed instead of leaving it short.
#include "cache/SymbolCoder.h"

#include "core/Alloc.h"
#include "core/Log.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace TRXUtils {

namespace {

/// Bytes reserved ahead of each block so that appending words rarely grows
/// the output.
constexpr int64_t kOutputReserve = 100000;

/// The flag `writeFixedWidth` sets for a block rewritten at a fixed width.
constexpr int kFixedWidthFlag = 4;

/// Number of halvings until v reaches 0 (0 for 0).
int bitLength(uint64_t v)
{
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

/// Appends the coder's word as 4 little-endian bytes; on failure the coder
/// loses its output.
bool appendWord(SymbolCoder& coder)
{
    const uint32_t w = coder.bitBuffer;
    const char bytes[4] = {static_cast<char>(w & 0xff), static_cast<char>((w >> 8) & 0xff),
                           static_cast<char>((w >> 16) & 0xff), static_cast<char>(w >> 24)};
    if (coder.output->Append(bytes, 4, true)) return true;
    coder.output = nullptr;
    return false;
}

/// Grows the capacity of out to at least count + extra bytes, its count
/// unchanged. Only a hint: a failure leaves the array as it was.
void reserveAhead(TrxArray<char, long long>& out, int64_t extra)
{
    const long long count = out.count;
    if (out.capacity - count >= extra) return;
    if (out.SetSize(count + extra, nullptr, true)) out.SetSize(count);
}

/// Owns the symbol counts until they are released (std::free, as for every
/// newZeroedArray result).
struct RatesHolder {
    int* rates = nullptr;
    ~RatesHolder() { std::free(rates); }
};

/// The tree form of steps "header, table, codes".
/// @return false when a write was refused (limit reached or output lost).
bool writeTreeForm(SymbolCoder& coder, const int* symbols, uint64_t n, int lo, int valueBits)
{
    const SymbolEntry* table = coder.table;
    const int s = coder.tableSize;
    const int weightBits = bitLength(static_cast<uint32_t>(table[0].weight));

    if (!writeBits(coder, 0, 8)) return false;
    if (!writeBits(coder, static_cast<uint32_t>(s), 32)) return false;
    if (!writeBits(coder, static_cast<uint32_t>(lo), 32)) return false;
    if (!writeBits(coder, static_cast<uint32_t>(weightBits), 6)) return false;
    if (!writeBits(coder, static_cast<uint32_t>(valueBits), 6)) return false;

    for (int k = 0; k < s; ++k) {
        if (k == 0 || table[k].weight != table[k - 1].weight) {
            if (!writeBits(coder, 1, 1)) return false;
            if (!writeBits(coder, static_cast<uint32_t>(table[k].weight), weightBits)) return false;
        } else if (!writeBits(coder, 0, 1)) {
            return false;
        }
        if (!writeBits(coder, static_cast<uint32_t>(table[k].symbol), valueBits)) return false;
    }

    const SymbolCode* codes = coder.codes;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(symbols[i]) - static_cast<uint32_t>(lo);
        if (!writeBits(coder, codes[v].code, codes[v].length)) return false;
    }
    return true;
}

} // namespace

bool writeBits(SymbolCoder& coder, uint32_t value, int n)
{
    if (!coder.output) return false;
    // Whole pieces of the value at a time; the result is the same as adding
    // its bits one by one, lowest first, into the word at the mask `bitPos`.
    uint64_t rest = value;
    uint32_t mask = static_cast<uint32_t>(coder.bitPos);
    while (n > 0) {
        int pos = 0;
        if (mask == 0) {
            coder.bitBuffer = 0;
        } else {
            pos = __builtin_ctz(mask);
        }
        const int take = std::min(n, 32 - pos);
        const uint64_t piece = rest & ((uint64_t{1} << take) - 1);
        coder.bitBuffer |= static_cast<uint32_t>(piece << pos);
        rest >>= take;
        n -= take;
        pos += take;
        if (pos == 32) {
            mask = 0;
            coder.bitPos = 0;
            if (!appendWord(coder)) return false;
            if (coder.output->count >= coder.limit) return false;
        } else {
            mask = uint32_t{1} << pos;
        }
    }
    coder.bitPos = static_cast<int32_t>(mask);
    return true;
}

void writeFixedWidth(SymbolCoder& coder, const int* symbols, uint64_t n, int64_t start, int* flags,
                     int width, int base)
{
    *flags |= kFixedWidthFlag;
    if (coder.output) {
        coder.output->SetSize(start);
        coder.bitPos = 0;
        // The limit is never reached in this form (it is below the raw size
        // plus 8 bytes); a refused write means the output was lost, and
        // nothing more is written.
        bool ok = writeBits(coder, static_cast<uint32_t>(width), 8) &&
                  writeBits(coder, static_cast<uint32_t>(base), 32);
        for (uint64_t i = 0; ok && i < n; ++i) {
            ok = writeBits(coder, static_cast<uint32_t>(symbols[i]) - static_cast<uint32_t>(base),
                           width);
        }
    }
    coder.mode = -1;
}

int64_t Encode(SymbolCoder& coder, const int* symbols, uint64_t n, TrxArray<char, long long>* out)
{
    // Weights are 32-bit counts; a block holds at least one symbol.
    if (n == 0 || n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;

    const int64_t start = out->count;
    reserveAhead(*out, kOutputReserve);
    release(coder);
    coder.output = out;
    coder.bitPos = 0;
    coder.bitBuffer = 0;

    int lo = symbols[0];
    int hi = symbols[0];
    for (uint64_t i = 1; i < n; ++i) {
        lo = std::min(lo, symbols[i]);
        hi = std::max(hi, symbols[i]);
    }
    // A range of 2^32 values would need 33-bit fields, which the block has not.
    const int64_t range = static_cast<int64_t>(hi) - lo + 1;
    if (range > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return 0;
    const int valueBits = bitLength(static_cast<uint64_t>(range));
    const uint64_t rawBytes = n * static_cast<uint64_t>(valueBits) / 8;
    coder.limit = start + static_cast<int64_t>(rawBytes) + 8;

    // Symbol counts, then the table of the values that occur.
    RatesHolder rates;
    if (!KUtils::newZeroedArray(rates.rates, range)) {
        KUtils::logPrintf("Encode newZeroedArray rates failed!\n");
        return 0;
    }
    for (uint64_t i = 0; i < n; ++i) {
        ++rates.rates[static_cast<uint32_t>(symbols[i]) - static_cast<uint32_t>(lo)];
    }
    int s = 0;
    for (int64_t v = 0; v < range; ++v) s += rates.rates[v] != 0;

    if (!KUtils::newArray(coder.table, static_cast<size_t>(s))) {
        KUtils::logPrintf("Encode newArray srt failed!\n");
        return 0;
    }
    coder.tableSize = s;
    coder.mode = s;
    for (int64_t v = 0, k = 0; v < range; ++v) {
        if (rates.rates[v] != 0) coder.table[k++] = {static_cast<int32_t>(v), rates.rates[v]};
    }
    std::free(rates.rates);
    rates.rates = nullptr;
    // Largest weight first. The decoder takes the table in the order sent, so
    // the order among equal weights is free; by value keeps blocks reproducible.
    std::sort(coder.table, coder.table + s, [](const SymbolEntry& a, const SymbolEntry& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.symbol < b.symbol;
    });

    int* codeInts = nullptr;
    if (!KUtils::newZeroedArray(codeInts, 2 * range)) {
        KUtils::logPrintf("Encode newZeroedArray val2code failed!\n");
        release(coder);
        return 0;
    }
    coder.codes = reinterpret_cast<SymbolCode*>(codeInts);
    if (!KUtils::newArray(coder.tree, 2 * static_cast<size_t>(s))) {
        KUtils::logPrintf("Encode newArray tree failed!\n");
        release(coder);
        return 0;
    }
    coder.nextNode = coder.tree + 1;
    bool treeForm = buildTree(coder, 0, s, coder.tree, n, 0, 0);

    // Sizes of the two forms. Codes longer than 32 bits cannot be written.
    uint64_t codeBits = 0;
    for (int k = 0; treeForm && k < s; ++k) {
        const int32_t length = coder.codes[static_cast<uint32_t>(coder.table[k].symbol)].length;
        if (length > 32) treeForm = false;
        codeBits += static_cast<uint64_t>(coder.table[k].weight) * static_cast<uint64_t>(length);
    }
    if (treeForm && rawBytes < static_cast<uint64_t>(s / 4) + codeBits / 8 + 10) treeForm = false;

    int flags = 0;
    if (!treeForm || !writeTreeForm(coder, symbols, n, lo, valueBits)) {
        if (coder.output) writeFixedWidth(coder, symbols, n, start, &flags, valueBits, lo);
    }
    if (coder.output && coder.bitPos != 0) appendWord(coder);
    const bool written = coder.output != nullptr;
    release(coder);
    coder.output = nullptr;
    if (!written) {
        out->SetSize(start);
        return 0;
    }
    return out->count - start;
}

} // namespace TRXUtils
