// SPDX-License-Identifier: Apache-2.0
/// @file core/HeapString.cpp
/// @brief The heap string's growth rule, copies, formatting and file reading.
#include "core/HeapString.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace KUtils {

namespace {

constexpr int kHeaderBytes = static_cast<int>(sizeof(HeapStringHeader));
// Header plus terminator: the bytes of a block beyond its capacity.
constexpr int kOverheadBytes = kHeaderBytes + 1;

// Unknown stream sizes are read in steps of this many bytes, so a stored
// length never allocates more than the stream actually delivers.
constexpr int kReadStep = 1 << 20;

bool pointsInto(const char* p, const char* begin, const char* end)
{
    // std::less gives a total order even for unrelated pointers.
    return !std::less<const char*>()(p, begin) && std::less<const char*>()(p, end);
}

// The bytes between the file position and the end of the file, or -1 when
// the stream cannot tell (a pipe, for example).
int64_t bytesLeft(std::FILE* f)
{
    const long pos = std::ftell(f);
    if (pos < 0) return -1;
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, pos, SEEK_SET) != 0) return -1;
    if (end < pos) return -1;
    return static_cast<int64_t>(end) - pos;
}

// The length of a text of `at` characters after k more; a length beyond
// int32 cannot be held by any block.
int grownLength(int at, size_t k)
{
    if (k > static_cast<size_t>(std::numeric_limits<int32_t>::max() - at)) throw std::bad_alloc();
    return at + static_cast<int>(k);
}

} // namespace

HeapStringHeader* HeapString::header() const
{
    return std::launder(reinterpret_cast<HeapStringHeader*>(text - kHeaderBytes));
}

// The one growth rule: a block of (n + 17) + ((n + 17) >> 3) bytes, so the
// capacity is n plus about 12.5 %. The old header, text and terminator move
// into the new block before the old block is released, so a failed allocation
// leaves the value untouched.
void HeapString::ensure(int n)
{
    if (text != nullptr && n < capacity()) return;
    if (n < 0) n = 0;
    const int64_t base = int64_t{n} + kOverheadBytes;
    const int64_t blockBytes = base + (base >> 3);
    if (blockBytes - kOverheadBytes > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();

    char* block = new char[static_cast<size_t>(blockBytes)];
    char* fresh = block + kHeaderBytes;
    if (text != nullptr) {
        const HeapStringHeader* old = header();
        new (block) HeapStringHeader{0, old->length, old->reserved};
        std::memcpy(fresh, text, static_cast<size_t>(old->length) + 1);
        delete[] (text - kHeaderBytes);
    } else {
        new (block) HeapStringHeader{0, 0, nullptr};
        fresh[0] = '\0';
    }
    text = fresh;
    header()->capacity = static_cast<int32_t>(blockBytes - kOverheadBytes);
}

void HeapString::copyIn(int at, const char* s, int n)
{
    // strncpy stops at a zero byte and clears the rest of the n positions, so
    // the bytes up to the announced length are always defined.
    if (n > 0) std::strncpy(text + at, s, static_cast<size_t>(n));
    text[at + n] = '\0';
    header()->length = at + n;
}

HeapString::HeapString() { ensure(0); }

HeapString::HeapString(const char* s) { assign(s); }

HeapString::HeapString(const HeapString& other)
{
    const int n = other.length();
    ensure(n);
    copyIn(0, other.text, n);
}

HeapString& HeapString::operator=(const HeapString& other)
{
    if (this != &other) {
        const int n = other.length();
        ensure(n);
        copyIn(0, other.text, n);
    }
    return *this;
}

HeapString::~HeapString()
{
    if (text == nullptr) return;
    delete[] header()->reserved;
    delete[] (text - kHeaderBytes);
    text = nullptr;
}

void HeapString::assign(const char* s)
{
    if (s == nullptr) {
        ensure(0);
        text[0] = '\0';
        header()->length = 0;
        return;
    }
    const size_t n = std::strlen(s);
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
    ensure(static_cast<int>(n));
    // s may lie inside the own text (a shorter text never grows the block).
    std::memmove(text, s, n);
    text[n] = '\0';
    header()->length = static_cast<int32_t>(n);
}

bool HeapString::equals(const char* s) const
{
    if (s == nullptr) return length() == 0;
    const int len = length();
    int i = 0;
    while (i < len && text[i] != '\0' && text[i] == s[i]) ++i;
    return text[i] == s[i];
}

void HeapString::append(const HeapString& other)
{
    const int at = length();
    const int k = other.length();
    ensure(grownLength(at, static_cast<size_t>(k)));
    // Read the other only now: when it is this value, its text has moved.
    copyIn(at, other.text, k);
}

void HeapString::append(char c)
{
    const int at = length();
    ensure(at + 1);
    text[at] = c;
    text[at + 1] = '\0';
    header()->length = at + 1;
}

void HeapString::append(const char* s)
{
    if (s == nullptr) return;
    const size_t k = std::strlen(s);
    if (k == 0) return;
    const int at = length();
    const int total = grownLength(at, k);
    // When s lies in the own text, growth moves it: follow it by its offset.
    const bool own = pointsInto(s, text, text + capacity() + 1);
    const ptrdiff_t offset = own ? s - text : 0;
    ensure(total);
    if (own) s = text + offset;
    copyIn(at, s, static_cast<int>(k));
}

void HeapString::reserve(int n) { ensure(n); }

void HeapString::truncate(int n)
{
    if (n >= length()) return;
    setLength(std::max(n, 0));
}

void HeapString::removeLast()
{
    if (length() > 0) setLength(length() - 1);
}

void HeapString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
}

void HeapString::formatV(const char* fmt, va_list args)
{
    // The list is walked twice (measure, then write): each walk gets a copy.
    va_list measure;
    va_copy(measure, args);
    const int k = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (k < 0) {
        setLength(-1);
        return;
    }
    reserve(k);
    va_list write;
    va_copy(write, args);
    std::vsnprintf(text, static_cast<size_t>(k) + 1, fmt, write);
    va_end(write);
    setLength(k);
}

bool HeapString::readFromFile(std::FILE* f)
{
    unsigned char stored[4];
    bool ok = f != nullptr && std::fread(stored, 1, sizeof stored, f) == sizeof stored;
    const int32_t n = ok ? static_cast<int32_t>(uint32_t{stored[0]} | uint32_t{stored[1]} << 8 |
                                                uint32_t{stored[2]} << 16 | uint32_t{stored[3]} << 24)
                         : 0;
    if (ok && n == -1) {
        setLength(-1);
        return true;
    }
    ok = ok && n >= 0;
    if (ok) {
        const int64_t left = bytesLeft(f);
        if (left >= 0) {
            // The size is known: refuse a length the file cannot hold before
            // allocating anything, then read it in one go.
            ok = n <= left;
            if (ok) {
                reserve(n);
                ok = std::fread(text, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
            }
        } else {
            // A stream of unknown size: grow only with the bytes that arrive.
            setLength(0);
            int got = 0;
            while (ok && got < n) {
                const int step = std::min(n - got, kReadStep);
                reserve(got + step);
                const size_t read = std::fread(text + got, 1, static_cast<size_t>(step), f);
                got += static_cast<int>(read);
                setLength(got);  // growth keeps the bytes up to the length
                ok = read == static_cast<size_t>(step);
            }
        }
    }
    if (!ok) {
        setLength(0);
        return false;
    }
    setLength(n);
    return true;
}

char HeapString::lastChar() const
{
    const int len = length();
    return len > 0 ? text[len - 1] : '\0';
}

void HeapString::setLength(int n)
{
    if (n == -1) n = static_cast<int>(std::strlen(text));
    text[n] = '\0';
    header()->length = n;
}

void HeapString::toLower()
{
    const int len = length();
    for (int i = 0; i < len; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
}

HeapString HeapString::concat(const HeapString& a, const char* s)
{
    HeapString result(a);
    result.append(s);
    return result;
}

int compareChars(const char* a, const char* b, int n)
{
    int i = 0;
    while (a[i] == b[i] && a[i] != '\0' && i + 1 < n) ++i;
    return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
}

} // namespace KUtils
