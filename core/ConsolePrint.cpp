// SPDX-License-Identifier: Apache-2.0
/// @file core/ConsolePrint.cpp
/// @brief Console size and the colour-aware print.
///
/// Colours are ANSI escapes on a terminal; anywhere else (a file, a pipe)
/// they are removed so that the output stays plain text.
#include "core/ConsolePrint.h"

#include "platform/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace KUtils {
namespace {

constexpr char kEscape = '\x1b';
// Bytes an escape may collect before its 'm'.
constexpr size_t kMaxEscape = 63;
constexpr int kFormatBuffer = 2048;

// The escapes that the print understands; the last one restores.
const char* const kColorEscapes[] = {
    "\x1b[0;31m", "\x1b[0;32m", "\x1b[0;33m", "\x1b[0;34m", "\x1b[1;34m", "\x1b[0;35m", "\x1b[0m",
};
const char* const kRestoreEscape = "\x1b[0m";

const char* matchingEscape(const char* escape, size_t length)
{
    for (const char* entry : kColorEscapes) {
        const size_t entryLength = std::strlen(entry);
        if (length >= entryLength && std::memcmp(escape, entry, entryLength) == 0) return entry;
    }
    return nullptr;
}

// Without colour: every escape, from ESC up to and including the next 'm'
// (or to the end of the text), is dropped.
void stripEscapes(const char* text, char* out)
{
    bool inEscape = false;
    for (const char* p = text; *p; ++p) {
        if (inEscape) {
            if (*p == 'm') inEscape = false;
        } else if (*p == kEscape) {
            inEscape = true;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
}

// With colour: known escapes are kept, others dropped; the scan ends at an
// escape longer than kMaxEscape bytes.
void keepColorEscapes(const char* text, char* out, bool& escapeTooLong)
{
    const char* escape = nullptr;
    for (const char* p = text; *p; ++p) {
        if (escape) {
            if (*p == 'm') {
                const size_t length = static_cast<size_t>(p - escape) + 1;
                if (const char* entry = matchingEscape(escape, length)) {
                    const size_t entryLength = std::strlen(entry);
                    std::memcpy(out, entry, entryLength);
                    out += entryLength;
                }
                escape = nullptr;
            } else if (static_cast<size_t>(p - escape) >= kMaxEscape) {
                escapeTooLong = true;
                break;
            }
        } else if (*p == kEscape) {
            escape = p;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
}

} // namespace

bool consoleSize(int* columns, int* rows)
{
    int c = kDefaultConsoleColumns;
    int r = kDefaultConsoleRows;
    const bool terminal = platform::stdoutIsTerminal() && platform::terminalSize(c, r);
    if (!terminal) {
        c = kDefaultConsoleColumns;
        r = kDefaultConsoleRows;
    }
    if (columns) *columns = c;
    if (rows) *rows = r;
    return terminal;
}

int consoleWidth()
{
    int columns = kDefaultConsoleColumns;
    consoleSize(&columns, nullptr);
    return columns;
}

void renderColorText(bool color, const char* text, char* out, bool& escapeTooLong)
{
    escapeTooLong = false;
    if (color) {
        keepColorEscapes(text, out, escapeTooLong);
    } else {
        stripEscapes(text, out);
    }
}

void colorPrintText(bool useColor, const char* text)
{
    if (!text || !*text) return;
    if (!platform::stdoutIsOpen()) {
        std::puts("kutils_cprint: Invalid handle!");
        return;
    }
    const bool color = useColor && platform::stdoutIsTerminal();
    // Neither form is longer than the text.
    std::unique_ptr<char[]> out(new char[std::strlen(text) + 1]);
    bool escapeTooLong = false;
    renderColorText(color, text, out.get(), escapeTooLong);
    if (escapeTooLong) std::puts("kutils_cprint: Incorrect ESC length!");
    platform::writeStdout(out.get(), std::strlen(out.get()));
    if (color && std::strchr(out.get(), kEscape)) {
        platform::writeStdout(kRestoreEscape, std::strlen(kRestoreEscape));
    }
}

} // namespace KUtils

void kutils_cprint(bool useColor, const char* fmt, ...)
{
    if (!fmt) return;
    char stackBuffer[KUtils::kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    // The list is read twice when the text needs a larger buffer.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, fmt, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (length < KUtils::kFormatBuffer) {
        va_end(again);
        KUtils::colorPrintText(useColor, stackBuffer);
        return;
    }
    std::unique_ptr<char[]> heapBuffer(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (heapBuffer) std::vsnprintf(heapBuffer.get(), static_cast<size_t>(length) + 1, fmt, again);
    va_end(again);
    if (heapBuffer) KUtils::colorPrintText(useColor, heapBuffer.get());
}
