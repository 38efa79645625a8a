// SPDX-License-Identifier: Apache-2.0
/// @file core/StringBuilderHex.cpp
/// @brief Hexadecimal output of the string builder: plain runs and dumps in
///        groups and lines.
#include "core/HexDumpFormat.h"
#include "core/StringBuilder.h"

#include <new>

namespace KUtils {

// The caller must already have made room for 2 × size digits plus the terminator. The reversed
// flag changes only the byte order: bytes {0x12, 0xAB} give "12ab", and reversed give "ab12", with
// each byte still high nibble first.
void StringBuilder::writeHex(const uint8_t* data, int64_t size, int32_t flags)
{
    const char* digits = (flags & hexUpperCase) != 0 ? "0123456789ABCDEF" : "0123456789abcdef";
    const bool reversed = (flags & hexReversed) != 0;
    char* out = data_ + length_;
    for (int64_t i = 0; i < size; ++i) {
        const uint8_t byte = data[reversed ? size - 1 - i : i];
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0x0F];
    }
    length_ += 2 * size;
    data_[length_] = '\0';
}

StringBuilder& StringBuilder::appendHex(const uint8_t* data, int64_t size, int32_t flags)
{
    if (data == nullptr || size <= 0) return *this;
    int64_t digits = 0;
    // Both 2 × size and the resulting length are checked, so an oversized input throws
    // std::bad_alloc instead of wrapping around. makeRoom then keeps one byte above the digits for
    // the terminator.
    if (__builtin_mul_overflow(size, int64_t{2}, &digits) ||
        __builtin_add_overflow(length_, digits, &digits)) {
        throw std::bad_alloc();
    }
    makeRoom(digits);
    writeHex(data, size, flags);
    return *this;
}

void StringBuilder::startDumpLine(const HexDumpFormat& format, int64_t lineIndex, int64_t firstGroup)
{
    // Indentation is written only when both the character and the width are set. The hook runs
    // after it and receives the line index and the index of the line's first whole group.
    if (format.indentChar != 0 && format.indentWidth != 0) {
        appendRepeated(format.indentChar, format.indentWidth);
    }
    if (format.lineHook) format.lineHook(*this, lineIndex, firstGroup);
}

StringBuilder& StringBuilder::hexDump(const uint8_t* data, int64_t size, const HexDumpFormat& format,
                                      uint8_t flags)
{
    if (data == nullptr || size <= 0) return *this;
    if (format.groupBytes < 1) return appendHex(data, size, flags);

    const int64_t groupBytes = format.groupBytes;
    const int64_t groups = size / groupBytes;
    const int64_t groupsPerLine = format.groupsPerLine;
    // A groupsPerLine below 1 gives no full lines. All whole groups then go on one line through
    // the groupsLeft branch below.
    const int64_t lines = groupsPerLine < 1 ? 0 : groups / groupsPerLine;
    const int64_t separatorLength = format.groupSeparator.length();

    // One reservation for the whole dump: every group with its texts, the
    // digits, and per line the indentation, the hook's text and the line
    // feed in place of the line's last separator.
    const int64_t perGroup = int64_t{format.groupPrefix.length()} + format.groupSuffix.length() + separatorLength;
    // One separator per line is subtracted because the line feed takes its place. The hook is
    // counted at its declared width.
    const int64_t perLine = int64_t{format.indentWidth} +
                            (format.lineHook ? int64_t{format.lineHookWidth} : 0) - separatorLength + 1;
    const int64_t needed = length_ + groups * perGroup + 2 * size + lines * perLine;
    // The + 1 is for the terminator. If this estimate falls short, the appends below still grow
    // the storage through makeRoom.
    if (data_ == nullptr || needed >= capacity_) reserve(needed + 1);

    auto writeGroup = [&](const uint8_t* bytes, int64_t count) {
        append(format.groupPrefix);
        appendHex(bytes, count, flags);
        append(format.groupSuffix);
    };
    // Groups [first, first + count) on the current line, separated.
    auto writeGroups = [&](int64_t first, int64_t count) {
        for (int64_t g = 0; g < count; ++g) {
            if (g > 0) append(format.groupSeparator);
            writeGroup(data + (first + g) * groupBytes, groupBytes);
        }
    };

    int64_t written = 0;  // whole groups written so far
    for (int64_t line = 0; line < lines; ++line) {
        startDumpLine(format, line, written);
        writeGroups(written, groupsPerLine);
        written += groupsPerLine;
        // A line feed ends a full line only when more output follows it, so the dump never ends
        // with one.
        if (line + 1 < lines || written < groups) appendChar('\n');
    }
    const int64_t groupsLeft = groups - written;
    if (groupsLeft > 0) {
        startDumpLine(format, lines, written);
        writeGroups(written, groupsLeft);
        written = groups;
    }
    const int64_t rest = size - groups * groupBytes;
    if (rest > 0) {
        // Example: groupBytes 4, groupsPerLine 1 and size 10 give 2 lines of one group each and a
        // rest of 2 bytes. Because no groups are left over, the rest starts a third line, with
        // index 2 and first group 2. Otherwise a rest follows a written group after a separator.
        if (groupsLeft == 0 && lines > 0) {
            appendChar('\n');
            startDumpLine(format, lines, groups);
        } else if (written > 0) {
            append(format.groupSeparator);
        }
        writeGroup(data + groups * groupBytes, rest);
    }
    return *this;
}

} // namespace KUtils
