// SPDX-License-Identifier: Apache-2.0
/// @file core/CharString.cpp
/// @brief Buffer management, copy on write and the appends of CharString.
#include "core/CharString.h"

#include "core/Log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace KUtils {

namespace {

void* runtimeRealloc(void* p, std::size_t bytes) { return std::realloc(p, bytes); }

std::atomic<detail::CharStringRealloc> gRealloc{&runtimeRealloc};

} // namespace

detail::CharStringRealloc detail::setCharStringRealloc(CharStringRealloc fn)
{
    return gRealloc.exchange(fn != nullptr ? fn : &runtimeRealloc);
}

// ---------------------------------------------------------------------------
// CharStringBuf

CharStringBuf::CharStringBuf(int size) { resize(size); }

CharStringBuf::~CharStringBuf()
{
    std::free(data);
    data = nullptr;
    refcount = 0;
}

char* CharStringBuf::resize(int size)
{
    if (size == 0) {
        std::free(data);
        data = nullptr;
        return nullptr;
    }
    if (size < 0) return nullptr;
    // realloc leaves the old storage in place when it fails: keep it, so a
    // failed growth never loses the text.
    void* grown = gRealloc.load()(data, static_cast<std::size_t>(size));
    if (grown == nullptr) return nullptr;
    data = static_cast<char*>(grown);
    return data;
}

void CharStringBuf::deleteThis() { delete this; }

void CharStringBuf::release()
{
    if (refcount-- == 1) deleteThis();
}

// ---------------------------------------------------------------------------
// CharString

CharString::CharString(const char* text)
{
    if (text == nullptr) return;
    const int size = static_cast<int>(std::strlen(text)) + 1;
    buf_ = new CharStringBuf(size);
    if (buf_->data != nullptr) boundedCopy(buf_->data, text, size);
}

CharString::CharString(const char* text, int n) { assign(text, n); }

CharString CharString::adopt(CharStringBuf* buf)
{
    CharString handle;
    handle.buf_ = buf;
    return handle;
}

CharString::CharString(const CharString& other) : buf_(other.buf_)
{
    if (buf_ != nullptr) ++buf_->refcount;
}

CharString& CharString::operator=(const CharString& other)
{
    assign(other);
    return *this;
}

CharString::~CharString() { release(); }

void CharString::release()
{
    if (buf_ == nullptr) return;
    buf_->release();
    buf_ = nullptr;
}

const char* CharString::outsideOwnText(const char* text, std::string& copy) const
{
    if (buf_ == nullptr || buf_->data == nullptr) return text;
    const char* begin = buf_->data;
    const char* end = begin + std::strlen(begin) + 1;
    // std::less gives a total order even for unrelated pointers.
    if (std::less<const char*>()(text, begin) || !std::less<const char*>()(text, end)) return text;
    // reserve may move or shrink the storage the text lies in.
    copy = text;
    return copy.c_str();
}

void CharString::assign(const CharString& other)
{
    if (buf_ == other.buf_) return;
    release();
    buf_ = other.buf_;
    if (buf_ != nullptr) ++buf_->refcount;
}

void CharString::assign(const char* text)
{
    if (text == nullptr) {
        release();
        return;
    }
    if (buf_ != nullptr && text == buf_->data) return;
    std::string copy;
    text = outsideOwnText(text, copy);
    const int n = static_cast<int>(std::strlen(text));
    if (reserve(n, false)) std::memcpy(buf_->data, text, static_cast<std::size_t>(n) + 1);
}

void CharString::assign(const char* text, int n)
{
    if (text == nullptr || n == 0) {
        release();
        return;
    }
    std::string copy;
    text = outsideOwnText(text, copy);
    // "At most n": room for the characters there are, whatever the count.
    if (n > 0) n = boundedLength(text, n);
    if (!reserve(n, false)) return;
    boundedCopy(buf_->data, text, n + 1);
}

void CharString::appendBounded(const char* text, int count)
{
    std::string copy;
    text = outsideOwnText(text, copy);
    // Measured up to count, so a large "at most" count asks for no more room
    // than the text needs; a sum beyond int is refused like a failed
    // allocation, leaving the text as it was.
    count = boundedLength(text, count);
    if (count > std::numeric_limits<int>::max() - 1 - length()) return;
    const int total = length() + count;
    if (!reserve(total, true)) return;
    // Bounded concatenation within total + 1 bytes: the appended text never
    // runs past the reserved size, whatever its real length.
    char* out = buf_->data;
    int at = boundedLength(out, total + 1);
    while (at < total && *text != '\0') out[at++] = *text++;
    out[at] = '\0';
}

void CharString::append(const CharString& other)
{
    if (other.c_str() == nullptr) return;
    if (buf_ == nullptr) {
        *this = CharString(other.c_str());
        return;
    }
    appendBounded(other.c_str(), other.length());
}

void CharString::append(const char* text)
{
    if (text == nullptr) return;
    if (buf_ == nullptr) {
        *this = CharString(text);
        return;
    }
    appendBounded(text, static_cast<int>(std::strlen(text)));
}

void CharString::append(const char* text, int n)
{
    if (text == nullptr) return;
    if (buf_ == nullptr) {
        if (n != 0) assign(text, n);
        return;
    }
    if (n > 0) appendBounded(text, n);
}

bool CharString::reserve(int n, bool keep)
{
    if (n < 0) {
        // No room can be made for a negative length: a buffer without text.
        release();
        buf_ = new CharStringBuf(0);
        return false;
    }
    if (n == std::numeric_limits<int>::max()) {
        // n + 1 bytes cannot be asked for: a failed allocation.
        if (buf_ == nullptr) buf_ = new CharStringBuf(0);
        return false;
    }
    const int size = n + 1;
    if (buf_ == nullptr) {
        buf_ = new CharStringBuf(size);
        if (buf_->data == nullptr) return false;
        buf_->data[0] = '\0';
        return true;
    }
    if (buf_->refcount >= 2) {
        CharStringBuf* fresh = new CharStringBuf(size);
        if (fresh->data == nullptr) {
            // Stay with the shared buffer: the text is kept, nothing written.
            fresh->deleteThis();
            return false;
        }
        fresh->data[0] = '\0';
        if (keep && buf_->data != nullptr) boundedCopy(fresh->data, buf_->data, size);
        buf_->release();
        buf_ = fresh;
        return true;
    }
    const bool hadText = buf_->data != nullptr;
    if (buf_->resize(size) == nullptr) return false;
    if (!hadText) buf_->data[0] = '\0';
    // A shrinking reallocation cuts the text: keep it terminated.
    buf_->data[n] = '\0';
    return true;
}

void CharString::resize(int n, char fill)
{
    if (n < 1) {
        release();
        return;
    }
    const int old = length();
    if (n == old) return;
    if (!reserve(n, true)) return;
    if (n > old && fill != '\0') std::memset(buf_->data + old, fill, static_cast<std::size_t>(n - old));
    buf_->data[n] = '\0';
}

int CharString::length() const
{
    const char* text = c_str();
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

bool CharString::unshare()
{
    if (buf_ == nullptr || buf_->refcount <= 1) return true;
    const int size = length() + 2;
    CharStringBuf* fresh = new CharStringBuf(size);
    if (fresh->data == nullptr) {
        fresh->deleteThis();
        return false;
    }
    boundedCopy(fresh->data, buf_->data != nullptr ? buf_->data : "", size);
    buf_->release();
    buf_ = fresh;
    return true;
}

char* CharString::data()
{
    if (buf_ == nullptr || !unshare()) return nullptr;
    return buf_->data;
}

bool CharString::isEmpty() const
{
    const char* text = c_str();
    return text == nullptr || text[0] == '\0';
}

} // namespace KUtils
