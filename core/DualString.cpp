// SPDX-License-Identifier: Apache-2.0
/// @file core/DualString.cpp
/// @brief A short-lived holder that hands out one text in UTF-8 and UTF-16.
#include "core/DualString.h"

#include "core/Unicode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace KUtils {
namespace {

// Buffer sizes of the conversions are ints.
int conversionSize(uint32_t size) { return static_cast<int>(std::min<uint32_t>(size, INT_MAX)); }

uint32_t wideLength(const char16_t* text)
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A new array holding the size elements of source; null for a null source.
template <class T>
T* duplicate(const T* source, uint32_t size)
{
    if (source == nullptr) return nullptr;
    T* copy = new T[size];
    std::copy(source, source + size, copy);
    return copy;
}

// A new array with text converted by convert, sized exactly by a counting
// pass; size receives its length with the terminator.
template <class From, class To>
To* converted(const From* text, uint32_t& size, int (*convert)(const From*, To*, int))
{
    const int n = convert(text, nullptr, 0);
    To* result = new To[static_cast<size_t>(n) + 1];
    convert(text, result, n + 1);
    size = static_cast<uint32_t>(n) + 1;
    return result;
}

} // namespace

DualString::DualString(const char* text) : utf8_(text) {}

DualString::DualString(const char16_t* text) : wide_(text) {}

DualString::DualString(const CharString& text) : utf8_(text.c_str()) {}

DualString::DualString(const DualString& other) { *this = other; }

DualString& DualString::operator=(const DualString& other)
{
    if (this == &other) return *this;
    // The duplicates are made before the own texts go, so a failed
    // allocation leaves this holder as it was.
    std::unique_ptr<char[]> utf8Copy(duplicate(other.utf8Owned_, other.utf8Size_));
    std::unique_ptr<char16_t[]> wideCopy(duplicate(other.wideOwned_, other.wideSize_));
    delete[] utf8Owned_;
    delete[] wideOwned_;
    utf8Size_ = other.utf8Size_;
    wideSize_ = other.wideSize_;
    utf8Owned_ = utf8Copy.release();
    wideOwned_ = wideCopy.release();
    utf8_ = other.utf8_ == other.utf8Owned_ && other.utf8Owned_ != nullptr ? utf8Owned_ : other.utf8_;
    wide_ = other.wide_ == other.wideOwned_ && other.wideOwned_ != nullptr ? wideOwned_ : other.wide_;
    return *this;
}

DualString::~DualString()
{
    delete[] utf8Owned_;
    delete[] wideOwned_;
}

const char16_t* DualString::wide()
{
    if (wide_ != nullptr) return wide_;
    if (utf8_ == nullptr) return nullptr;
    wideOwned_ = converted(utf8_, wideSize_, utf8ToUtf16);
    wide_ = wideOwned_;
    return wide_;
}

const char* DualString::utf8()
{
    if (utf8_ != nullptr) return utf8_;
    if (wide_ == nullptr) return nullptr;
    utf8Owned_ = converted(wide_, utf8Size_, utf16ToUtf8);
    utf8_ = utf8Owned_;
    return utf8_;
}

uint32_t DualString::utf8Size() const
{
    if (utf8Owned_ != nullptr) return utf8Size_;
    if (utf8_ != nullptr) return static_cast<uint32_t>(std::strlen(utf8_)) + 1;
    if (wide_ != nullptr) return static_cast<uint32_t>(utf16ToUtf8(wide_, nullptr, 0)) + 1;
    return 0;
}

uint32_t DualString::wideSize() const
{
    if (wideOwned_ != nullptr) return wideSize_;
    if (wide_ != nullptr) return wideLength(wide_) + 1;
    if (utf8_ != nullptr) return static_cast<uint32_t>(utf8ToUtf16(utf8_, nullptr, 0)) + 1;
    return 0;
}

void DualString::copyUtf8(char* dst, uint32_t size) const
{
    if (utf8_ != nullptr) {
        std::strncpy(dst, utf8_, size);
    } else if (wide_ != nullptr) {
        utf16ToUtf8(wide_, dst, conversionSize(size));
    }
}

void DualString::copyWide(char16_t* dst, uint32_t size) const
{
    if (wide_ != nullptr) {
        // As wcsncpy: the text, then zeros up to size.
        uint32_t i = 0;
        for (; i < size && wide_[i] != 0; ++i) dst[i] = wide_[i];
        for (; i < size; ++i) dst[i] = 0;
    } else if (utf8_ != nullptr) {
        utf8ToUtf16(utf8_, dst, conversionSize(size));
    }
}

CharString DualString::toCharString()
{
    if (utf8_ == nullptr && wide_ != nullptr) utf8();
    return utf8_ != nullptr ? CharString(utf8_) : CharString();
}

} // namespace KUtils
