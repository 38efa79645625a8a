// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ReferenceDecoder.cpp
/// @brief The plain decoder of compressed float streams.

#include "tests/support/ReferenceDecoder.h"

#include "cache/SymbolCoder.h"
#include "core/Log.h"

#include <cstring>

namespace trxtest {

// ---------------------------------------------------------------------------
// Bits.

unsigned ReferenceBitReader::bit()
{
    // Past the end the position stays put and each further bit reads 0; callers check overrun()
    // afterwards.
    if (position_ >= 8 * size_) {
        overrun_ = true;
        return 0;
    }
    // Position 10 is bit 2 of byte 1.
    const unsigned b = (data_[position_ >> 3] >> (position_ & 7)) & 1u;
    ++position_;
    return b;
}

uint32_t ReferenceBitReader::read(int n)
{
    uint32_t value = 0;
    for (int k = 0; k < n; ++k) {
        const unsigned b = bit();
        // Bits from 32 on are consumed but dropped: read(40) moves 40 bits and returns the first
        // 32.
        if (k < 32) value |= static_cast<uint32_t>(b) << k;
    }
    return value;
}

// ---------------------------------------------------------------------------
// Symbol block.

bool ReferenceSymbolBlock::init(ReferenceBitReader& reader, int64_t maxSymbols)
{
    entries_.clear();
    nodes_.clear();
    // A nonzero mode is a fixed width with no table: each symbol is mode raw bits plus base;
    // widths above 32 are refused.
    mode = static_cast<int32_t>(reader.read(8));
    if (mode != 0) {
        base = static_cast<int32_t>(reader.read(32));
        return !reader.overrun() && mode <= 32;
    }
    const uint32_t count = reader.read(32);
    base = static_cast<int32_t>(reader.read(32));
    const int weightBits = static_cast<int>(reader.read(6));
    const int valueBits = static_cast<int>(reader.read(6));
    if (reader.overrun() || count == 0) return false;
    // The decoder's bounds on the table size: they decide which damaged
    // blocks fail, not how a block decodes.
    if (!TRXUtils::detail::tableSizeFits(count, valueBits, maxSymbols, reader.bitsLeft())) return false;

    uint32_t weight = 0;
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // A set flag bit brings a new weight, otherwise the previous one repeats; entries before
        // the first flag weigh 0.
        if (reader.read(1)) weight = reader.read(weightBits);
        total += weight;
        entries_.push_back({static_cast<int32_t>(reader.read(valueBits)), weight});
    }
    if (reader.overrun()) return false;
    nodes_.resize(1);
    return build(0, static_cast<int>(count), 0, total);
}

// The tree from a list of pending table ranges (a list rather than
// recursion, so that damaged tables of any depth are safe): each range is
// split at its weighted median, the first half going to child 0, the second
// to child 1.
bool ReferenceSymbolBlock::build(int first, int n, int node, uint64_t total)
{
    struct TableRange {
        int first, n, node;
        uint64_t total;
    };
    std::vector<TableRange> pending{{first, n, node, total}};
    while (!pending.empty()) {
        const TableRange range = pending.back();
        pending.pop_back();
        if (range.n == 1) {
            nodes_[range.node].value = entries_[range.first].symbol;
            continue;
        }
        // Weighted median: at the first entry whose running sum reaches half, split before or
        // after it, whichever leaves the first side nearer half, ties going after. Weights 1,1,2:
        // half is 2, reached at the second entry, 0 is not more than 1, so k is 2.
        const uint64_t half = range.total / 2;
        uint64_t sum = 0;
        int k = range.n;
        for (int i = 0; i < range.n; ++i) {
            const uint64_t before = sum;
            sum += entries_[range.first + i].weight;
            if (sum < half) continue;
            if (sum - half > half - before) {
                k = i;
                sum = before;
            } else {
                k = i + 1;
            }
            break;
        }
        // An empty side fails the block: weights 0,4 give half 2, reached only at the last entry,
        // 2 is not more than 2, so k equals n.
        if (k == 0 || k == range.n) return false;
        // Nodes are kept by index, so growing nodes_ leaves range.node valid.
        const int left = static_cast<int>(nodes_.size());
        nodes_.resize(nodes_.size() + 2);
        nodes_[range.node].child[0] = left;
        nodes_[range.node].child[1] = left + 1;
        pending.push_back({range.first, k, left, sum});
        pending.push_back({range.first + k, range.n - k, left + 1, range.total - sum});
    }
    return true;
}

int32_t ReferenceSymbolBlock::symbol(ReferenceBitReader& reader) const
{
    uint32_t value;
    if (mode != 0) {
        value = reader.read(mode);
    } else {
        // From the root, each bit picks child 0 or 1 until a leaf.
        int node = 0;
        while (nodes_[node].child[0] >= 0) node = nodes_[node].child[reader.bit()];
        value = static_cast<uint32_t>(nodes_[node].value);
    }
    // Wrapping unsigned sum; a negative result is a run for expand.
    return static_cast<int32_t>(static_cast<uint32_t>(base) + value);
}

bool ReferenceSymbolBlock::expand(ReferenceBitReader& reader, int* ints, int count,
                                  int shift) const
{
    if (count < 0) return false;
    int written = 0;
    while (written < count) {
        const int32_t s = symbol(reader);
        if (reader.overrun()) return false;
        // A nonnegative symbol is a value plus shift, wrapping; a negative one repeats the
        // previous integer -s times. Symbols 7,-3 with count 4 give 7,7,7,7; with count 3 the run
        // overflows.
        if (s >= 0) {
            ints[written++] = static_cast<int>(static_cast<uint32_t>(s) + static_cast<uint32_t>(shift));
            continue;
        }
        if (written == 0) return false;
        // Negated in 64 bits so that INT32_MIN does not overflow.
        const int64_t run = -static_cast<int64_t>(s);
        for (int64_t r = 0; r < run; ++r) {
            if (written == count) {
                KUtils::logPrintf("DecodeAndExpand - constant sequence longer than expected\n");
                return false;
            }
            ints[written] = ints[written - 1];
            ++written;
        }
    }
    return true;
}

bool referenceDecodeBlock(const uint8_t* block, int64_t size, int* ints, int count, int shift)
{
    ReferenceBitReader reader(block, size);
    ReferenceSymbolBlock symbols;
    return symbols.init(reader, count) && symbols.expand(reader, ints, count, shift);
}

// ---------------------------------------------------------------------------
// Zones and streams.

namespace {

template <class T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool tooMany(int32_t count, int64_t capacity)
{
    // A negative count becomes a huge unsigned value, exceeding any nonnegative capacity.
    return static_cast<uint64_t>(static_cast<int64_t>(count)) > static_cast<uint64_t>(capacity);
}

} // namespace

int referenceDecodeZone(int dims, const uint8_t* zone, int64_t size, float* out,
                        int64_t capacity, int32_t* countOut)
{
    *countOut = 0;
    if (size < 1) return 0;
    // Method 0 holds a count and count raw floats; method 1 a count and one float repeated; method
    // 2 a coded integer grid with scale, offset, shift and passes.
    const int method = zone[0];
    const uint8_t* p = zone + 1;
    int64_t left = size - 1;

    if (method == 0 || method == 1) {
        if (left < (method == 0 ? 4 : 8)) return 0;
        const int32_t count = load<int32_t>(p);
        if (tooMany(count, capacity)) return 0;
        *countOut = count;
        if (method == 0) {
            if (int64_t{count} * 4 > left - 4) return 0;
            for (int32_t i = 0; i < count; ++i) out[i] = load<float>(p + 4 + 4 * int64_t{i});
        } else {
            for (int32_t i = 0; i < count; ++i) out[i] = load<float>(p + 4);
        }
        return 1;
    }
    if (method != 2) return 0;

    // dims int32 sizes, then scale, offset and shift of 4 bytes each and a passes byte: 25 bytes
    // for dims 3, 17 for dims 1.
    const int headerBytes = 4 * dims + 13;
    if (left < headerBytes) return 0;
    int64_t d[3] = {load<int32_t>(p), 1, 1};
    if (dims == 3) {
        d[1] = load<int32_t>(p + 4);
        d[2] = load<int32_t>(p + 8);
        if (d[0] < 0 || d[1] < 0 || d[2] < 0) return 0;
        // Checked in 64 bits so that count fits an int32; for dims 1 a negative size is left to
        // tooMany.
        if (d[0] * d[1] > INT32_MAX || d[0] * d[1] * d[2] > INT32_MAX) return 0;
    }
    const int32_t count = static_cast<int32_t>(d[0] * d[1] * d[2]);
    const float scale = load<float>(p + 4 * dims);
    float offset = load<float>(p + 4 * dims + 4);
    const int32_t shift = load<int32_t>(p + 4 * dims + 8);
    const int passes = p[4 * dims + 12];
    if (offset > 0.0f && offset < 1e-20f) offset = 0.0f;
    if (tooMany(count, capacity)) return 0;
    *countOut = count;
    if (count == 0) return 1;

    std::vector<int> q(static_cast<size_t>(count));
    if (!referenceDecodeBlock(p + headerBytes, left - headerBytes, q.data(), count, shift)) return 0;

    // Difference passes, each in its own sweep, with wrapping sums.
    const auto add = [](int a, int b) {
        return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    // Passes are undone from the highest down; pass p starts at index p. For dims 1 with one pass,
    // 3,1,1 becomes 3,4,5.
    for (int pass = passes; pass >= 1; --pass) {
        if (dims == 1) {
            for (int64_t i = pass; i < count; ++i) q[i] = add(q[i], q[i - 1]);
            continue;
        }
        const int64_t stride[3] = {1, d[0], d[0] * d[1]};
        // For each axis in turn, every line along it gets a running sum; the strides map (x,y,z)
        // to x + y*d0 + z*d0*d1.
        for (int axis = 0; axis < 3; ++axis) {
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            for (int64_t u = 0; u < d[a1]; ++u) {
                for (int64_t v = 0; v < d[a2]; ++v) {
                    const int64_t start = u * stride[a1] + v * stride[a2];
                    for (int64_t k = pass; k < d[axis]; ++k) {
                        const int64_t at = start + k * stride[axis];
                        q[at] = add(q[at], q[at - stride[axis]]);
                    }
                }
            }
        }
    }
    // Multiplied by the reciprocal of scale, then offset added, each step rounded as a float.
    const float r = 1.0f / scale;
    for (int32_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(q[i]);
        const float scaled = f * r;
        out[i] = scaled + offset;
    }
    return 1;
}

int referenceDecompress(int dims, const uint8_t* stream, int64_t size, float* out,
                        int64_t outCount)
{
    if (!stream || size < 2 || outCount < 0) return 0;
    const uint16_t magic = load<uint16_t>(stream);
    int32_t count = 0;
    // 0xFC01 is one zone right after the magic; 0xFC02 and 0xFC03 give a zone count, n output
    // starts and n byte offsets from the tables' end.
    if (magic == 0xFC01) return referenceDecodeZone(dims, stream + 2, size - 2, out, outCount, &count);
    if (magic != 0xFC02 && magic != 0xFC03) return 0;
    if (size < 4) return 0;
    const int n = load<uint16_t>(stream + 2);
    if (n == 0 || size < 4 + 8 * int64_t{n}) return 0;
    std::vector<int64_t> a(n + 1), b(n + 1);
    for (int i = 0; i < n; ++i) {
        a[i] = load<int32_t>(stream + 4 + 4 * i);
        b[i] = load<int32_t>(stream + 4 + 4 * n + 4 * i);
    }
    const int64_t tablesEnd = 4 + 8 * int64_t{n};
    // Sentinels: zone i fills out[a[i], a[i+1]) from bytes [b[i], b[i+1]) after the tables.
    a[n] = outCount;
    b[n] = size - tablesEnd;
    // The first zone starts at output 0, starts never decrease, and each zone start lies strictly
    // inside the output and the bytes.
    if (a[0] != 0) return 0;
    for (int i = 0; i < n; ++i) {
        if (b[i] < 0 || b[i] >= b[n] || a[i] < 0 || a[i] >= outCount) return 0;
        if (a[i] > a[i + 1] || b[i] > b[i + 1]) return 0;
    }
    int result = 1;
    for (int i = 0; i < n; ++i) {
        // Each zone starts with a magic of its own, skipped unread.
        const int64_t zoneSize = b[i + 1] - b[i];
        const uint8_t* zone = stream + tablesEnd + b[i];
        int ok = 0;
        // A zone too short for its 2-byte magic fails.
        if (zoneSize >= 2) {
            ok = referenceDecodeZone(dims, zone + 2, zoneSize - 2, out + a[i], a[i + 1] - a[i], &count);
        }
        // Later zones are still decoded after a failure; every zone but the last must yield
        // exactly its share. With a = 0,10 and outCount 25, zone 0 must give 10 and zone 1 up to
        // 15.
        if (!ok || (i + 1 < n && count != a[i + 1] - a[i])) result = 0;
    }
    return result;
}

} // namespace trxtest
