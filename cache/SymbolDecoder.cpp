// SPDX-License-Identifier: Apache-2.0
/// @file cache/SymbolDecoder.cpp
/// @brief Decoding side of the symbol code: header and table, single symbols
///        and the run-expanding block decoder.

#include "cache/SymbolCoder.h"

#include "cache/detail/BitReader.h"
#include "cache/detail/DecodeTable.h"
#include "core/Alloc.h"
#include "core/Log.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <cstdlib>

namespace TRXUtils {

using detail::DecodeEntry;
constexpr int kFirstLevelBitsForFastLoop = detail::kFirstLevelBits;

// ---------------------------------------------------------------------------
// Bit source.

bool detail::fetchFileWindow(SymbolCoder& c)
{
    if (c.fd < 0 || c.fileLeft <= 0) return false;
    const int64_t want = std::min<int64_t>(c.fileLeft, SymbolCoder::kFileChunk);
    int64_t got = platform::readAt(c.fd, c.fileChunk, want, c.fileOffset);
    if (got < 0) got = 0;
    // A file that ends (or fails) inside the block ends the block there.
    c.fileLeft = got < want ? 0 : c.fileLeft - want;
    c.fileOffset += got;
    c.cursor = c.fileChunk;
    c.end = c.fileChunk + got;
    return got > 0;
}

void detail::refillCareful(SymbolCoder& c)
{
    while (c.readCount <= 56) {
        if (c.cursor == c.end && !fetchFileWindow(c)) return;
        if (c.end - c.cursor >= 8) {
            refillFast(c);
            return;
        }
        c.readBuffer |= static_cast<uint64_t>(*c.cursor++) << c.readCount;
        c.readCount += 8;
    }
}

uint32_t readBits(SymbolCoder& c, int n)
{
    uint32_t value = 0;
    int done = 0;
    while (n > 0) {
        const int piece = std::min(n, 32);
        if (piece > c.readCount) detail::refillCareful(c);
        uint64_t bits;
        if (piece > c.readCount) {
            // What is left of the block, then zero bits.
            bits = c.readBuffer & ((uint64_t{1} << c.readCount) - 1);
            c.overrun = true;
            c.readBuffer = 0;
            c.readCount = 0;
        } else {
            bits = c.readBuffer & ((uint64_t{1} << piece) - 1);
            detail::consume(c, piece);
        }
        if (done < 32) value |= static_cast<uint32_t>(bits << done);
        done += piece;
        n -= piece;
    }
    return value;
}

// ---------------------------------------------------------------------------
// Coder life cycle.

SymbolCoder::~SymbolCoder() { release(*this); }

void release(SymbolCoder& c)
{
    delete[] c.table;
    delete[] c.tree;
    delete[] c.lookup;
    delete[] c.multi;
    std::free(c.codes);
    c.table = nullptr;
    c.tree = nullptr;
    c.nextNode = nullptr;
    c.lookup = nullptr;
    c.multi = nullptr;
    c.multiSymbols = 0;
    c.codes = nullptr;
    c.tableSize = 0;
    c.lookupBits = 0;
}

namespace {

void resetReader(SymbolCoder& c, const void* source, int64_t size, bool isFile)
{
    c.readBuffer = 0;
    c.readCount = 0;
    c.overrun = false;
    c.outOfMemory = false;
    c.fd = -1;
    c.fileOffset = 0;
    c.fileLeft = 0;
    c.cursor = nullptr;
    c.end = nullptr;
    if (size <= 0 || !source) return;
    if (isFile) {
        const FileSpan& span = *static_cast<const FileSpan*>(source);
        c.fd = span.fd;
        c.fileOffset = span.offset;
        c.fileLeft = size;
        c.cursor = c.end = c.fileChunk;
    } else {
        c.cursor = static_cast<const uint8_t*>(source);
        c.end = c.cursor + size;
    }
}

// A table field of n bits: straight from the buffer when it holds them (the
// table is read field by field, so this is most of its reading), else
// through readBits.
inline uint32_t readField(SymbolCoder& c, int n)
{
    if (n > 32 || n > c.readCount) return readBits(c, n);
    const uint32_t value = static_cast<uint32_t>(c.readBuffer & ((uint64_t{1} << n) - 1));
    detail::consume(c, n);
    return value;
}

bool readTable(SymbolCoder& c, int64_t maxSymbols)
{
    const uint32_t count = readBits(c, 32);
    c.base = static_cast<int32_t>(readBits(c, 32));
    const int weightBits = static_cast<int>(readBits(c, 6));
    const int valueBits = static_cast<int>(readBits(c, 6));
    if (c.overrun || count == 0) return false;
    if (!detail::tableSizeFits(count, valueBits, maxSymbols, detail::bitsLeft(c))) return false;
    const int n = static_cast<int>(count);

    if (!KUtils::newArray(c.table, static_cast<size_t>(n))) {
        c.outOfMemory = true;
        KUtils::logPrintf("Encode InitDecoder srt failed!\n");
        return false;
    }
    c.tableSize = n;
    uint32_t weight = 0;
    uint64_t total = 0;
    for (int k = 0; k < n; ++k) {
        if (readField(c, 1)) weight = readField(c, weightBits);
        c.table[k].weight = static_cast<int32_t>(weight);
        total += weight;
        c.table[k].symbol = static_cast<int32_t>(readField(c, valueBits));
    }
    if (c.overrun) return false;

    if (!KUtils::newArray(c.tree, 2 * static_cast<size_t>(n))) {
        c.outOfMemory = true;
        KUtils::logPrintf("Encode InitDecoder tree failed!\n");
        return false;
    }
    c.nextNode = c.tree + 1;
    if (!buildTree(c, 0, n, c.tree, total, 0, 0)) return false;
    // Without a lookup table the tree is walked bit by bit: slower, same result.
    detail::buildLookup(c, maxSymbols);
    return true;
}

// The symbol below `node`, walking one bit per level.
inline int32_t walkFrom(SymbolCoder& c, const CodeNode* node)
{
    while (node->child[0]) node = node->child[detail::takeBit(c)];
    return static_cast<int32_t>(static_cast<uint32_t>(c.base) + static_cast<uint32_t>(node->value));
}

// Finishes a symbol whose first-level entry is a link or a walk.
int32_t decodeDeep(SymbolCoder& c, DecodeEntry e)
{
    detail::take(c, e.length);
    if (e.kind == detail::kWalk) return walkFrom(c, c.tree + e.value);
    const DecodeEntry* level = c.lookup + e.value;
    if (e.subBits > c.readCount) detail::refillCareful(c);
    const DecodeEntry s = level[c.readBuffer & ((uint64_t{1} << e.subBits) - 1)];
    detail::take(c, s.length);
    if (s.kind == detail::kWalk) return walkFrom(c, c.tree + s.value);
    return s.value;
}

// One tree-form symbol on the careful path: any position in the block.
int32_t decodeTreeSymbol(SymbolCoder& c)
{
    if (!c.lookup) return walkFrom(c, c.tree);
    if (c.readCount < c.lookupBits) detail::refill(c);
    const DecodeEntry e = c.lookup[c.readBuffer & ((uint64_t{1} << c.lookupBits) - 1)];
    if (e.kind != detail::kLeaf) return decodeDeep(c, e);
    detail::take(c, e.length);
    return e.value;
}

// Appends symbol s to ints[w..count): a value, or a run of the last value.
// False when the block is corrupt (run first, run too long).
inline bool emit(int32_t s, int* ints, int& w, int count, uint32_t shift)
{
    if (s >= 0) {
        ints[w++] = static_cast<int>(static_cast<uint32_t>(s) + shift);
        return true;
    }
    if (w == 0) return false;  // nothing to repeat
    const int64_t run = -static_cast<int64_t>(s);  // INT_MIN included
    const int room = count - w;
    const int last = ints[w - 1];
    if (run > room) {
        std::fill(ints + w, ints + count, last);
        w = count;
        KUtils::logPrintf("DecodeAndExpand - constant sequence longer than expected\n");
        return false;
    }
    std::fill(ints + w, ints + w + run, last);
    w += static_cast<int>(run);
    return true;
}

bool expandFixed(SymbolCoder& c, int* ints, int count, uint32_t shift)
{
    const int width = c.mode;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    const uint32_t base = static_cast<uint32_t>(c.base);
    int w = 0;
    while (w < count) {
        if (c.end - c.cursor >= 8) {
            // Entry assumption: 8 bytes in the window, so >= 56 bits after
            // the refill and at least one symbol (width <= 32) is whole.
            detail::refillFast(c);
            do {
                const int32_t s = static_cast<int32_t>(base + static_cast<uint32_t>(c.readBuffer & mask));
                detail::consume(c, width);
                if (!emit(s, ints, w, count, shift)) return false;
            } while (c.readCount >= width && w < count);
        } else {
            const int32_t s = static_cast<int32_t>(base + readBits(c, width));
            if (c.overrun || !emit(s, ints, w, count, shift)) return false;
        }
    }
    return true;
}

// The reader's state in locals for the hot loops, so that it stays in
// registers: the stores to ints could otherwise alias the coder's fields
// (bench/DecodeBench fast/SmoothZone2M: about 1.5 to 2.0 GB/s against the
// same loops working on the coder's fields).
struct HotReader {
    uint64_t bits;
    int avail;
    const uint8_t* cursor;
    const uint8_t* end;
};

inline HotReader hotReader(const SymbolCoder& c) { return {c.readBuffer, c.readCount, c.cursor, c.end}; }

inline void storeReader(SymbolCoder& c, const HotReader& r)
{
    c.readBuffer = r.bits;
    c.readCount = r.avail;
    c.cursor = r.cursor;
}

// Entry assumptions of the hot loops: 8 bytes left in the window, so after
// this refill at least 56 bits are valid. A first-level or multi-symbol entry
// takes at most kFirstLevelBits (11) of them, so four lookups in a row need no
// check (4 x 11 <= 56 - 11 leaves room for the second level of the fourth).
static_assert(4 * kFirstLevelBitsForFastLoop <= 56 - 11, "four lookups per refill");

inline void refillWord(HotReader& r)
{
    assert(r.end - r.cursor >= 8 && r.avail < 64);
    uint64_t word;
    std::memcpy(&word, r.cursor, sizeof word);
    r.bits |= word << r.avail;
    r.cursor += (63 - r.avail) >> 3;
    r.avail |= 56;
}

// Finishes and appends a symbol whose first-level entry is a link or a walk,
// through the coder's own reader. Inlined so that the hot loops' reader stays
// in registers.
__attribute__((always_inline)) inline bool emitDeep(SymbolCoder& c, HotReader& r, DecodeEntry e,
                                                    int* ints, int& w, int count, uint32_t shift)
{
    storeReader(c, r);
    const int32_t s = decodeDeep(c, e);
    r = hotReader(c);
    return !c.overrun && emit(s, ints, w, count, shift);
}

// Several short codes per lookup while an entry's worth of places is left
// (fast/Smooth: about 1.0 to 1.9 GB/s together with the register-held reader;
// the plain reference decodes 0.3 GB/s).
// An entry holds one run marker alone, or up to N values, all N written (the
// places after the entry's last value are overwritten by the following ones).
template <class Entry>
bool expandShortCodes(SymbolCoder& c, int* ints, int& written, int count, uint32_t shift)
{
    constexpr int kMax = static_cast<int>(sizeof(Entry::symbol) / sizeof(Entry::symbol[0]));
    const DecodeEntry* const table = c.lookup;
    const uint64_t* const multi = c.multi;
    const uint64_t mask = (uint64_t{1} << c.lookupBits) - 1;
    HotReader r = hotReader(c);
    int w = written;
    while (count - w >= kMax && r.end - r.cursor >= 8) {
        refillWord(r);
        for (int k = 0; k < 4; ++k) {
            Entry m;
            std::memcpy(&m, &multi[r.bits & mask], sizeof m);
            if (m.count == 0) {
                // A symbol too wide for the entry, or a long code.
                const DecodeEntry e = table[r.bits & mask];
                if (e.kind != detail::kLeaf) {
                    if (!emitDeep(c, r, e, ints, w, count, shift)) return false;
                    break;  // few bits may be left: refill first
                }
                r.bits >>= e.length;
                r.avail -= e.length;
                if (!emit(e.value, ints, w, count, shift)) return false;
            } else {
                r.bits >>= m.length;
                r.avail -= m.length;
                const int32_t first = m.symbol[0];
                if (first >= 0) {
                    for (int j = 0; j < kMax; ++j) {
                        ints[w + j] = static_cast<int>(static_cast<uint32_t>(int32_t{m.symbol[j]}) + shift);
                    }
                    w += m.count;
                } else if (!emit(first, ints, w, count, shift)) {
                    return false;
                }
            }
            if (count - w < kMax) break;
        }
    }
    storeReader(c, r);
    written = w;
    return true;
}

// One code per lookup from ints[written] on to the end, the end of the block
// included.
bool expandCodes(SymbolCoder& c, int* ints, int written, int count, uint32_t shift)
{
    const DecodeEntry* const table = c.lookup;
    const uint64_t mask = (uint64_t{1} << c.lookupBits) - 1;
    HotReader r = hotReader(c);
    int w = written;
    while (w < count) {
        if (r.end - r.cursor < 8) {
            // Near the end of the window: one symbol through the careful reader.
            storeReader(c, r);
            const int32_t s = decodeTreeSymbol(c);
            r = hotReader(c);
            if (c.overrun || !emit(s, ints, w, count, shift)) return false;
            continue;
        }
        refillWord(r);
        for (int k = 0; k < 4 && w < count; ++k) {
            const DecodeEntry e = table[r.bits & mask];
            if (e.kind != detail::kLeaf) {
                if (!emitDeep(c, r, e, ints, w, count, shift)) return false;
                break;  // few bits may be left: refill first
            }
            r.bits >>= e.length;
            r.avail -= e.length;
            if (e.value >= 0) {
                ints[w++] = static_cast<int>(static_cast<uint32_t>(e.value) + shift);
            } else if (!emit(e.value, ints, w, count, shift)) {
                return false;
            }
        }
    }
    storeReader(c, r);
    return true;
}

bool expandTree(SymbolCoder& c, int* ints, int count, uint32_t shift)
{
    if (!c.tree[0].child[0]) {
        // One symbol, zero-length codes: no bits are read.
        const int32_t s = walkFrom(c, c.tree);
        if (s < 0) return false;  // a run marker with nothing to repeat
        std::fill(ints, ints + count, static_cast<int>(static_cast<uint32_t>(s) + shift));
        return true;
    }
    if (!c.lookup) {
        for (int w = 0; w < count;) {
            const int32_t s = walkFrom(c, c.tree);
            if (c.overrun || !emit(s, ints, w, count, shift)) return false;
        }
        return true;
    }

    int w = 0;
    if (c.multiSymbols == 6 && !expandShortCodes<detail::MultiEntry8>(c, ints, w, count, shift)) {
        return false;
    }
    if (c.multiSymbols == 3 && !expandShortCodes<detail::MultiEntry16>(c, ints, w, count, shift)) {
        return false;
    }
    return expandCodes(c, ints, w, count, shift);
}

} // namespace

bool detail::tableSizeFits(uint32_t count, int valueBits, int64_t maxSymbols, int64_t bitsLeft)
{
    // S bounds the 2 S tree nodes, which must stay within int.
    if (count > INT_MAX / 2) return false;
    // Each entry takes at least its flag and its value: a count the block
    // cannot hold is refused before anything is sized from it.
    if (static_cast<int64_t>(count) * (1 + valueBits) > bitsLeft) return false;
    // With narrow fields an entry costs a bit or two of input but some 50
    // bytes of tables, so the bits alone allow tables far larger than the
    // stream. A table names distinct values of V bits, and every entry is a
    // symbol that occurs among the block's symbols: at most 2^V entries and
    // at most as many as the symbols the block decodes to.
    if (valueBits < 31 && count > (uint32_t{1} << valueBits)) return false;
    return static_cast<int64_t>(count) <= maxSymbols;
}

bool InitDecoder(SymbolCoder& c, const void* source, int64_t size, bool isFile, int64_t maxSymbols)
{
    release(c);
    resetReader(c, source, size, isFile);
    c.mode = static_cast<int32_t>(readBits(c, 8));
    if (c.mode != 0) {
        c.base = static_cast<int32_t>(readBits(c, 32));
        return !c.overrun && c.mode <= 32;
    }
    if (readTable(c, maxSymbols)) return true;
    release(c);
    return false;
}

int decodeSymbol(SymbolCoder& c)
{
    if (c.mode != 0) {
        return static_cast<int>(static_cast<uint32_t>(c.base) + readBits(c, c.mode));
    }
    if (!c.tree) {
        c.overrun = true;  // no usable table
        return c.base;
    }
    return decodeTreeSymbol(c);
}

bool DecodeAndExpand(SymbolCoder& c, int* ints, int count, int shift)
{
    if (count <= 0) return count == 0;
    const uint32_t ushift = static_cast<uint32_t>(shift);
    if (c.mode != 0) {
        if (c.mode < 0 || c.mode > 32) return false;
        return expandFixed(c, ints, count, ushift);
    }
    if (!c.tree) return false;
    return expandTree(c, ints, count, ushift);
}

} // namespace TRXUtils
