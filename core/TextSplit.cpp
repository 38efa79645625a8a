// SPDX-License-Identifier: Apache-2.0
/// @file core/TextSplit.cpp
/// @brief Splitting texts into tokens, counted tokens and pairs; token match
///        and selective join.
#include "core/TextSplit.h"

#include "core/CharSet.h"
#include "core/StringBuilder.h"

#include <cstring>

namespace KUtils {

namespace {

bool isEmptyText(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Position lists of the splitters and of the pair and match helpers.
constexpr int32_t kSplitPositionBlock = 32;
// Block size for the internal lists of positions, tokens and pairs.
constexpr int32_t kListBlock = 100;

// Cuts text at the positions into a fresh token list and lengths list and
// appends one record per token to out (reserved once for all of them).
int32_t appendCounted(const char* text, int32_t length, const BlockArray<int32_t>& positions,
                      BlockArray<TokenWithLength>& out, int32_t flags)
{
    BlockArray<CharString> tokens(kListBlock);
    BlockArray<int32_t> lengths(kListBlock);
    // The token and length lists are fresh, so n equals their counts and indexes both in step.
    const int32_t n = cutAtPositions(text, length, tokens, &lengths, positions, flags);
    out.reserveMore(n);
    for (int32_t i = 0; i < n; ++i) out.append(TokenWithLength(tokens[i], lengths[i]));
    return n;
}

// Splits text at delimiter into tokens, empty ones dropped.
void splitTokens(const char* text, char delimiter, BlockArray<CharString>& tokens)
{
    BlockArray<int32_t> positions(kListBlock);
    // With flags 0, empty tokens are dropped, and an empty text yields no tokens because findChar
    // returns length 0.
    const int32_t length = findChar(text, delimiter, positions);
    cutAtPositions(text, length, tokens, nullptr, positions, 0);
}

} // namespace

int32_t findChar(const char* text, char ch, BlockArray<int32_t>& positions)
{
    // ch 0 is refused because it could only match the terminator.
    if (isEmptyText(text) || ch == '\0') return 0;
    int32_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == ch) positions.append(i);
    }
    // The loop stops at the terminator, so i is the text's length.
    return i;
}

int32_t findCharsInSet(const char* text, const char* set, BlockArray<int32_t>& positions)
{
    if (isEmptyText(text) || isEmptyText(set)) return 0;
    const CharSet members(set);
    int32_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (members.contains(text[i])) positions.append(i);
    }
    return i;
}

int32_t cutAtPositions(const char* text, int32_t length, BlockArray<CharString>& tokens,
                       BlockArray<int32_t>* lengths, const BlockArray<int32_t>& positions,
                       int32_t flags)
{
    const int32_t k = positions.count;
    if ((flags & splitAppend) == 0) {
        tokens.count = 0;
        // k cut points produce at most k + 1 tokens, so the lists are reserved for that many.
        tokens.reserveMore(k + 1);
        if (lengths != nullptr) {
            lengths->count = 0;
            lengths->reserveMore(k + 1);
        }
    } else if (tokens.capacity - tokens.count < k) {
        // With splitAppend, the list grows only when fewer than k slots are free.
        tokens.reserveMore(k + 1);
    }

    const bool keepEmpty = (flags & splitKeepEmpty) != 0;
    int32_t appended = 0;
    // Token i spans [start, end): from just after the previous position to
    // the next one, the last token to the end of the text.
    for (int32_t i = 0; i <= k; ++i) {
        // Example: "a,,b" has positions {1, 2} and length 4. The tokens are [0,1) = "a", [2,2)
        // empty and [3,4) = "b"; the empty one is dropped unless keepEmpty is set.
        const int32_t start = i == 0 ? 0 : positions[i - 1] + 1;
        const int32_t end = i < k ? positions[i] : length;
        const int32_t n = end - start;
        if (n <= 0 && !keepEmpty) continue;
        // A kept empty token is stored as a null CharString, and its length is recorded as 0.
        tokens.append(n > 0 ? CharString(text + start, n) : CharString());
        if (lengths != nullptr) lengths->append(n > 0 ? n : 0);
        ++appended;
    }

    if (keepEmpty && (flags & splitEmptyAsString) != 0) {
        // This pass walks the whole list, so entries left from earlier calls under splitAppend are
        // converted too.
        for (int32_t i = 0; i < tokens.count; ++i) {
            if (tokens[i].isEmpty()) tokens[i] = CharString("");
        }
    }
    // Only this call's tokens are counted, not tokens.count.
    return appended;
}

int32_t splitByChar(const char* text, char ch, BlockArray<CharString>& tokens, int32_t flags)
{
    if (isEmptyText(text)) return 0;
    BlockArray<int32_t> positions(kSplitPositionBlock);
    const int32_t length = findChar(text, ch, positions);
    return cutAtPositions(text, length, tokens, nullptr, positions, flags);
}

int32_t splitBySet(const char* text, const char* set, BlockArray<CharString>& tokens, int32_t flags)
{
    if (isEmptyText(text) || isEmptyText(set)) return 0;
    BlockArray<int32_t> positions(kSplitPositionBlock);
    const int32_t length = findCharsInSet(text, set, positions);
    return cutAtPositions(text, length, tokens, nullptr, positions, flags);
}

int32_t splitByCharCounted(const char* text, char ch, BlockArray<TokenWithLength>& tokens,
                           int32_t flags)
{
    if (isEmptyText(text)) return 0;
    // The counted splitters empty their output here, because appendCounted always cuts into fresh
    // lists and then appends to this one.
    if ((flags & splitAppend) == 0) tokens.count = 0;
    BlockArray<int32_t> positions(kSplitPositionBlock);
    const int32_t length = findChar(text, ch, positions);
    // splitKeepEmpty and splitEmptyAsString take effect on the fresh list; splitAppend has no
    // effect there.
    return appendCounted(text, length, positions, tokens, flags);
}

int32_t splitBySetCounted(const char* text, const char* set, BlockArray<TokenWithLength>& tokens,
                          int32_t flags)
{
    if (isEmptyText(text) || isEmptyText(set)) return 0;
    if ((flags & splitAppend) == 0) tokens.count = 0;
    BlockArray<int32_t> positions(kSplitPositionBlock);
    const int32_t length = findCharsInSet(text, set, positions);
    return appendCounted(text, length, positions, tokens, flags);
}

void splitKeyValues(const char* text, BlockArray<StringPair>& pairs, const char* delimiters,
                    char separator, int32_t flags)
{
    if (isEmptyText(text)) return;
    if ((flags & splitAppend) == 0) pairs.count = 0;
    BlockArray<int32_t> positions(kListBlock);
    const int32_t length = findCharsInSet(text, delimiters, positions);
    // Also reached when delimiters is null or empty, because findCharsInSet then finds nothing, so
    // the whole text becomes a single pair.
    if (positions.count == 0) {
        pairs.append(splitAtChar(text, separator));
        return;
    }
    pairs.reserveMore(positions.count + 1);
    BlockArray<CharString> items(kListBlock);
    // splitAppend only keeps cutAtPositions from clearing its fresh list. splitKeepEmpty is not
    // passed, so empty items never become pairs.
    const int32_t n = cutAtPositions(text, length, items, nullptr, positions, splitAppend);
    for (int32_t i = 0; i < n; ++i) pairs.append(splitAtChar(items[i].c_str(), separator));
}

StringPair splitAtChar(const char* text, char ch)
{
    if (isEmptyText(text) || ch == '\0') return StringPair();
    const char* at = std::strchr(text, ch);
    if (at == nullptr) return StringPair(CharString(text), CharString());
    // Only the first ch splits the text: "a=b=c" gives ("a", "b=c").
    return StringPair(CharString(text, static_cast<int>(at - text)), CharString(at + 1));
}

uint64_t matchTokens(const char* text, const char* query, char delimiter)
{
    if (isEmptyText(text) || isEmptyText(query) || delimiter == '\0') return 0;
    BlockArray<CharString> have(kListBlock);
    BlockArray<CharString> wanted(kListBlock);
    splitTokens(text, delimiter, have);
    splitTokens(query, delimiter, wanted);
    uint64_t mask = 0;
    for (int32_t k = 0; k < wanted.count; ++k) {
        for (int32_t i = 0; i < have.count; ++i) {
            // Tokens are compared whole. The loop stops at the first equal token, so repeated
            // tokens in text change nothing.
            if (std::strcmp(wanted[k].c_str(), have[i].c_str()) == 0) {
                // Query tokens beyond 64 reuse the low bits; for example, token 65 sets bit 1.
                mask |= uint64_t{1} << (k % 64);
                break;
            }
        }
    }
    return mask;
}

CharString joinSelected(uint64_t mask, const char* const* strings, int32_t count,
                        const char* separator)
{
    // A count above 64 would shift past the width of the mask.
    if (mask == 0 || strings == nullptr || separator == nullptr || count < 1 || count > 64) {
        return CharString("");
    }
    BlockArray<const char*> selected(count);
    for (int32_t i = 0; i < count; ++i) {
        // Only bits 0 to count - 1 are tested; higher bits of mask are ignored.
        if ((mask >> i & 1u) != 0) selected.append(strings[i]);
    }
    // Starts with room for 64 bytes per selected string.
    StringBuilder joined(int64_t{64} * selected.count, 1.618f);
    joined.join(selected, separator);
    return joined.toCharString();
}

} // namespace KUtils
