// SPDX-License-Identifier: Apache-2.0
/// @file cache/SymbolCoder.h
/// @brief The symbol code of the compressed float stream: state, decoding and
///        the code-tree construction shared with the encoder.
///
/// A coded symbol block is a bit stream read least significant bit first
/// within each byte, bytes in order. It holds either fixed-width symbols
/// (mode 1..32: 32 bits `base`, then `mode` bits per symbol) or a prefix code
/// (mode 0: 32 bits S, 32 bits `base`, 6 bits W, 6 bits V, S table entries
/// {flag bit, W-bit weight when the flag is 1, V-bit value}, then the codes).
/// Both sides build the same Shannon-Fano tree from the table with
/// `buildTree`. Negative symbols are run markers (`DecodeAndExpand`).
///
/// The decoder is bounded: `InitDecoder` is given the byte length of the block
/// and no byte beyond it is ever read. Bits asked for past the end read as 0
/// and set `overrun`; `DecodeAndExpand` then fails.
#pragma once

#include "core/TrxArray.h"

#include <cstdint>
#include <cstdio>

namespace TRXUtils {

/// A node of the code tree. A node whose child[0] is null is a leaf and its
/// value is a symbol value (before `base` is added); an inner node's value is
/// the table index where its second part starts (never read).
struct CodeNode {
    int32_t value;
    CodeNode* child[2];
};

/// Code of one symbol value, filled by `buildTree` while encoding: bit d of
/// `code` is the branch taken at depth d (bits from 32 on are not kept).
struct SymbolCode {
    uint32_t code;
    int32_t length;
};
static_assert(sizeof(SymbolCode) == 8, "two int32 per symbol value");

/// One entry of the symbol table ("srt"), sent sorted by weight, largest first.
struct SymbolEntry {
    int32_t symbol;
    int32_t weight;
};
static_assert(sizeof(SymbolEntry) == 8, "two int32 per table entry");

namespace detail {
struct DecodeEntry;  // lookup-table entry of the fast decoder (cache/detail/DecodeTable.h)
}

/// State of one coded symbol block, for decoding and for encoding.
///
/// Ownership: `table` and `tree` come from `KUtils::newArray` (released with
/// delete[]); `codes` from `KUtils::newZeroedArray` (released with std::free).
/// `release` frees all of them and the decoder's lookup table; the destructor
/// calls it, so a coder never leaks on any path. Not copyable.
struct SymbolCoder {
    /// Decoding: the block's mode (fixed width in bits, or 0 for the tree
    /// form). Encoding: the number of distinct symbols S, -1 after a
    /// fixed-width rewrite.
    int32_t mode = 0;
    int32_t base = 0;              ///< added to every decoded symbol value
    SymbolCode* codes = nullptr;   ///< "val2code", per symbol value (encoder only)
    SymbolEntry* table = nullptr;  ///< "srt", `tableSize` entries
    CodeNode* tree = nullptr;      ///< 2 S nodes; tree[0] is the root
    CodeNode* nextNode = nullptr;  ///< next unused node while building
    int32_t tableSize = 0;         ///< S, the number of table entries

    // Bit source (decoding).
    int fd = -1;                      ///< file source (descriptor), else -1
    int64_t fileOffset = 0;           ///< file source: offset of the next byte to fetch
    const uint8_t* cursor = nullptr;  ///< next unread byte of the current window
    const uint8_t* end = nullptr;     ///< end of the current window
    int64_t fileLeft = 0;             ///< file source: block bytes not yet fetched
    uint64_t readBuffer = 0;          ///< fetched bits, next bit at bit 0
    int32_t readCount = 0;            ///< valid bits in `readBuffer`
    bool overrun = false;             ///< a read went past the end of the block
    /// InitDecoder failed because its table or tree could not be had, not
    /// on the block's bits (reset by each InitDecoder).
    bool outOfMemory = false;

    // Bit sink (encoding).
    uint32_t bitBuffer = 0;  ///< the 32-bit word being filled
    int32_t bitPos = 0;      ///< mask of the next bit to write; 0: a new word starts
    int64_t limit = 0;       ///< output length at which the tree form is abandoned
    TrxArray<char, long long>* output = nullptr;

    // Fast decoder (built by InitDecoder for the tree form).
    detail::DecodeEntry* lookup = nullptr;  ///< first level, then second levels
    uint64_t* multi = nullptr;              ///< several short codes per entry, or null
    int32_t multiSymbols = 0;               ///< codes per multi entry: 6 (8-bit) or 3 (16-bit)
    int32_t lookupBits = 0;                 ///< width of the first level

    /// File sources are fetched through this window, never beyond the block.
    static constexpr int kFileChunk = 4096;
    uint8_t fileChunk[kFileChunk];

    SymbolCoder() = default;
    ~SymbolCoder();
    SymbolCoder(const SymbolCoder&) = delete;
    SymbolCoder& operator=(const SymbolCoder&) = delete;
};

/// A block in a file: the descriptor and the offset of the block's first byte.
/// The block is read at explicit offsets (platform/FileRead.h), so decoders of
/// several blocks share one descriptor.
struct FileSpan {
    int fd;
    int64_t offset;
};

/// Points the coder at a block of `size` bytes and reads its header and table:
/// memory (`source` is the first byte) or a file (`source` is a `FileSpan`;
/// at most `size` bytes are read from the file). Frees what
/// the coder held before and builds the code tree and the lookup table.
/// `maxSymbols` is the number of symbols the caller will decode at most (a
/// zone's count); a table cannot have more entries than that.
/// @return false when the coder cannot be used: a header or table that runs
///         past the block, a fixed width above 32, S == 0, S larger than the
///         block's remaining bits can hold (each entry needs 1 + V bits), S
///         above 2^V or above `maxSymbols`, a table that cannot be allocated
///         ("Encode InitDecoder srt failed!\n", "Encode InitDecoder tree
///         failed!\n"; the coder's `outOfMemory` is then set, the block not
///         judged) or no tree can be built from.
bool InitDecoder(SymbolCoder& coder, const void* source, int64_t size, bool isFile,
                 int64_t maxSymbols = INT64_MAX);

namespace detail {
/// The bounds on a table of `count` entries of V = `valueBits` bits with
/// `bitsLeft` bits left in the block: see InitDecoder.
bool tableSizeFits(uint32_t count, int valueBits, int64_t maxSymbols, int64_t bitsLeft);
} // namespace detail

/// One symbol with `base` added; no run handling. Reads past the block's end
/// read zero bits and set `coder.overrun`.
int decodeSymbol(SymbolCoder& coder);

/// Decodes symbols until `count` integers are written to `ints`: a symbol
/// s >= 0 gives s + shift (wrapping), s < 0 repeats the last integer -s more
/// times.
/// @return true when all `count` integers were written. False when the block
///         ran out of bits, a run marker came before any integer, or a run did
///         not fit (logs "DecodeAndExpand - constant sequence longer than
///         expected\n" after filling the places left).
bool DecodeAndExpand(SymbolCoder& coder, int* ints, int count, int shift);

/// Reads n bits (0..64), the k-th bit read at bit k; bits from 32 on are
/// consumed and dropped. Past the end of the block: zero bits and `overrun`.
uint32_t readBits(SymbolCoder& coder, int n);

/// Builds the code tree over the table entries first .. first + n - 1 with
/// `total` their weight sum, splitting each part at its weighted median:
/// `node` receives the subtree, inner nodes are taken two at a time from
/// `coder.nextNode`. When `coder.codes` is set, each leaf's symbol gets
/// {code, depth}. Recursion is bounded by log2(n), whatever the weights.
/// @return false for a table no tree can be built from (a split that leaves a
///         part empty).
bool buildTree(SymbolCoder& coder, int first, int n, CodeNode* node, uint64_t total,
               uint32_t code, int depth);

/// Frees the tree, the table, the codes and the lookup table.
void release(SymbolCoder& coder);

// --- Encoding side (cache/SymbolEncoder.cpp) --------------------------------

/// Appends a coded symbol block for n >= 1 symbols to `out`; the coder's
/// tables are released on every path.
/// @return the number of bytes appended (a multiple of 4); 0, with `out` as it
///         was, when an allocation failed (logged), the output could not grow,
///         n is 0 or above 2^31 - 1, or the symbols span more than 2^32 - 1
///         values.
int64_t Encode(SymbolCoder& coder, const int* symbols, uint64_t n,
               TrxArray<char, long long>* out);

/// Appends the n low bits of value, lowest first, to `coder.output`.
/// @return false when a completed word brought the output to `limit`, or
///         when the output could not grow: `coder.output` is then null and
///         every later write is refused.
bool writeBits(SymbolCoder& coder, uint32_t value, int n);

/// Rewrites the block from byte `start` of the output in the fixed-width form
/// (width bits per symbol - base); ORs 4 into *flags; sets `mode` to -1.
/// Stops writing when the output cannot grow (`coder.output` null).
void writeFixedWidth(SymbolCoder& coder, const int* symbols, uint64_t n, int64_t start,
                     int* flags, int width, int base);

} // namespace TRXUtils
