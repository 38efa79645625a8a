// SPDX-License-Identifier: Apache-2.0
/// @file core/StringBuilder.cpp
/// @brief The growable character buffer that assembles texts piece by piece.
#include "core/StringBuilder.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "core/ScopedArray.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace KUtils {

namespace {

// The least block size. The constructor and setBlockSize raise any smaller request to it, so
// roundUp never divides by zero or a negative size.
constexpr int64_t kMinBlockSize = 16;
constexpr float kMaxGrowthFactor = 1024.0f;
// Up to this many values a join keeps its lengths and pointers on the stack.
constexpr int32_t kLocalJoinValues = 64;

// Maps a requested factor to the stored one. Anything not above 1 becomes 0, which means no
// factor; NaN lands here too, because every comparison with NaN is false. 1.5 stays 1.5 and 5000
// becomes 1024.
float clampGrowthFactor(float value)
{
    if (!(value > 1.0f)) return 0.0f;
    return value > kMaxGrowthFactor ? kMaxGrowthFactor : value;
}

// Room for one item per joined value: on the stack for up to
// kLocalJoinValues values, on the heap above that.
template <class T>
class JoinScratch {
public:
    // Only counts above 64 allocate. Otherwise get() hands out the fixed local array, which exists
    // in either case, and ScopedArray frees the heap array when the scratch leaves scope.
    explicit JoinScratch(int32_t count)
    {
        if (count > kLocalJoinValues) heap_.reset(new T[static_cast<std::size_t>(count)]);
    }
    T* get() { return heap_.get() != nullptr ? heap_.get() : local_; }

private:
    T local_[kLocalJoinValues];
    ScopedArray<T> heap_;
};

// Turns a signed 64-bit overflow into std::bad_alloc, so an impossible size fails like an
// allocation, before any member changes.
int64_t checkedAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw std::bad_alloc();
    return sum;
}

// blockSize × floor((n + blockSize - 1) / blockSize): n rounded up to a
// multiple of the block size. Sizes beyond 64 bits cannot be allocated.
int64_t roundUp(int64_t n, int64_t blockSize)
{
    // For n = 21 and block size 16: (21 + 15) / 16 = 2 blocks, giving 32 bytes. An n of 32 stays
    // 32.
    const int64_t blocks = checkedAdd(n, blockSize - 1) / blockSize;
    int64_t rounded = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &rounded)) throw std::bad_alloc();
    return rounded;
}

} // namespace

// --- Construction and lifetime ---------------------------------------------------

StringBuilder::StringBuilder(int64_t blockSize, float growthFactor)
    : blockSize_(blockSize < kMinBlockSize ? kMinBlockSize : blockSize),
      growthFactor_(clampGrowthFactor(growthFactor))
{
}

StringBuilder::StringBuilder(const char* text, int64_t blockSize, float growthFactor)
    : StringBuilder(blockSize, growthFactor)
{
    if (text == nullptr || text[0] == '\0') return;
    // For "hello", n = 5, and with block size 16 the storage is roundUp(6, 16) = 16 bytes. The
    // copy of n + 1 bytes brings the terminator along.
    const int64_t n = static_cast<int64_t>(std::strlen(text));
    // The smallest multiple of the block size above n.
    reallocate(roundUp(checkedAdd(n, 1), blockSize_));
    std::memcpy(data_, text, static_cast<std::size_t>(n) + 1);
    length_ = n;
}

StringBuilder::StringBuilder(const CharString& text, int64_t blockSize, float growthFactor)
    : StringBuilder(text.c_str(), blockSize, growthFactor)
{
}

// The members start at their defaults, without storage, which is what copyFrom expects on entry.
StringBuilder::StringBuilder(const StringBuilder& other)
{
    copyFrom(other);
}

StringBuilder& StringBuilder::operator=(const StringBuilder& other)
{
    assign(other);
    return *this;
}

void StringBuilder::assign(const StringBuilder& other)
{
    // Without this check, release would free the very storage that copyFrom then reads.
    if (&other == this) return;
    release();
    copyFrom(other);
}

// The copy takes length + 1 bytes, terminator included, and the other's capacity holds at least
// that many. Rounding that capacity to the adopted block size keeps every capacity a multiple of
// it, even when the other's block size changed after it grew.
void StringBuilder::copyFrom(const StringBuilder& other)
{
    blockSize_ = other.blockSize_;
    growthFactor_ = other.growthFactor_;
    if (other.data_ == nullptr) return;
    reallocate(roundUp(other.capacity_, blockSize_));
    std::memcpy(data_, other.data_, static_cast<std::size_t>(other.length_) + 1);
    length_ = other.length_;
}

StringBuilder::~StringBuilder()
{
    delete[] data_;
}

void StringBuilder::release()
{
    // Length and capacity return to 0 so that the builder is again without storage. The settings
    // are not touched.
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

// --- Settings and accessors --------------------------------------------------------

int64_t StringBuilder::setBlockSize(int64_t value)
{
    blockSize_ = value < kMinBlockSize ? kMinBlockSize : value;
    return blockSize_;
}

void StringBuilder::setGrowthFactor(float value)
{
    growthFactor_ = clampGrowthFactor(value);
}

bool StringBuilder::isEmpty() const
{
    return data_ == nullptr || length_ == 0 || data_[0] == '\0';
}

CharString StringBuilder::toCharString() const
{
    if (data_ == nullptr) return CharString();
    return CharString(data_);
}

// --- Growth ----------------------------------------------------------------------------

int64_t StringBuilder::withGrowthFactor(int64_t c) const
{
    // growthFactor_ is either 0 or above 1, so this test means no factor is set. The product is
    // formed in double so it cannot overflow before the range check. Example: capacity 64, factor
    // 1.5 and request c = 80 give 96, which exceeds 80, so the result is roundUp(96, 16) = 96. A
    // request of 112 stays 112. Without storage capacity_ is 0, and c always wins.
    if (growthFactor_ <= 1.0f) return c;
    const double d = static_cast<double>(growthFactor_) * static_cast<double>(capacity_);
    // 2^63 and above cannot be held, let alone allocated.
    if (!(d < 9223372036854775808.0)) throw std::bad_alloc();
    const int64_t grown = static_cast<int64_t>(d);
    return c < grown ? roundUp(grown, blockSize_) : c;
}

void StringBuilder::makeRoom(int64_t needed)
{
    // The test is strictly greater because the terminator needs the byte at index needed. For
    // example, needed = 20 with block size 16 grows to roundUp(21, 16) = 32 before the growth
    // factor is applied.
    if (data_ != nullptr && capacity_ > needed) return;
    // The smallest multiple of the block size above needed.
    reallocate(withGrowthFactor(roundUp(checkedAdd(needed, 1), blockSize_)));
}

void StringBuilder::reallocate(int64_t newCapacity)
{
    // Allocating first means a throwing new leaves data_, length_ and capacity_ untouched. The
    // terminator is written at length_ because with no prior storage nothing has been copied.
    char* fresh = new char[static_cast<std::size_t>(newCapacity)];
    if (data_ != nullptr) std::memcpy(fresh, data_, static_cast<std::size_t>(length_));
    fresh[length_] = '\0';
    delete[] data_;
    data_ = fresh;
    capacity_ = newCapacity;
}

void StringBuilder::reserve(int64_t n)
{
    // The text and its terminator always stay.
    const int64_t least = length_ + 1;
    // With length 40, reserve(10) gives least = 41 and roundUp(41, 16) = 48, so even a smaller
    // request keeps the text. Unlike makeRoom, this reallocates even when the current capacity
    // already suffices.
    reallocate(withGrowthFactor(roundUp(n < least ? least : n, blockSize_)));
}

void StringBuilder::truncate(int64_t n)
{
    // Without storage, only a positive n allocates. A zero or negative n then returns below with
    // no storage.
    if ((data_ == nullptr && n > 0) || capacity_ < n) reserve(n);
    if (data_ == nullptr) return;
    if (n < 0) {
        // With length 10, n = -3 leaves 7 bytes and n = -12 leaves 0.
        length_ = n > -length_ ? length_ + n : 0;  // no negation of n: it may be INT64_MIN
    } else if (n < length_) {
        length_ = n;
    }
    data_[length_] = '\0';
}

void StringBuilder::clear()
{
    // reserve(blockSize_) yields exactly one block: the least is 1, and rounding gives blockSize_.
    if (data_ == nullptr) reserve(blockSize_);
    length_ = 0;
    data_[0] = '\0';
}

void StringBuilder::makeEmpty()
{
    clear();
}

StringBuilder& StringBuilder::apply(Manipulator fn)
{
    return fn(*this);
}

// --- Appends -----------------------------------------------------------------------------

void StringBuilder::appendBytes(const char* text, int64_t n)
{
    // checkedAdd guards length + n. makeRoom then keeps capacity above the new length, so
    // data_[length_] has room for the terminator.
    makeRoom(checkedAdd(length_, n));
    std::memcpy(data_ + length_, text, static_cast<std::size_t>(n));
    length_ += n;
    data_[length_] = '\0';
}

StringBuilder& StringBuilder::append(const char* text)
{
    if (text == nullptr || text[0] == '\0') return *this;
    appendBytes(text, static_cast<int64_t>(std::strlen(text)));
    return *this;
}

StringBuilder& StringBuilder::append(const CharString& text)
{
    return append(text.c_str());
}

StringBuilder& StringBuilder::appendN(const char* text, int32_t n)
{
    if (text == nullptr || text[0] == '\0' || n <= 0) return *this;
    // Room for all n bytes is made before measuring. boundedLength then decides how many bytes are
    // copied, and the makeRoom inside appendBytes finds the room already there.
    makeRoom(length_ + n);
    appendBytes(text, boundedLength(text, n));
    return *this;
}

StringBuilder& StringBuilder::appendChar(char c)
{
    if (c == '\0') return *this;
    appendBytes(&c, 1);
    return *this;
}

StringBuilder& StringBuilder::appendRepeated(char c, uint32_t count)
{
    if (c == '\0' || count == 0) return *this;
    makeRoom(length_ + count);
    std::memset(data_ + length_, c, count);
    length_ += count;
    data_[length_] = '\0';
    return *this;
}

StringBuilder& StringBuilder::appendBuilder(const StringBuilder& other)
{
    // n is read before makeRoom because, for the builder itself, length_ grows during the append.
    // For example, "ab" becomes "abab".
    if (other.data_ == nullptr || other.length_ == 0) return *this;
    const int64_t n = other.length_;
    makeRoom(checkedAdd(length_, n));
    // Read the source only after the growth: it may be this builder.
    std::memcpy(data_ + length_, other.data_, static_cast<std::size_t>(n));
    length_ += n;
    data_[length_] = '\0';
    return *this;
}

StringBuilder& StringBuilder::appendFormat(const char* format, ...)
{
    if (format == nullptr || format[0] == '\0') return *this;
    va_list args;
    va_start(args, format);
    // Measuring consumes an argument list, so it works on a copy and the
    // original stays for the formatting.
    va_list measure;
    va_copy(measure, args);
    // With a null buffer and size 0, vsnprintf returns the output length without its terminator,
    // or a negative value on a format error, which skips the append.
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty result still makes storage: the builder then holds an empty
    // text rather than none.
    if (n >= 0) {
        makeRoom(length_ + n);
        // The size passed includes the terminator; capping n + 1 at INT_MAX keeps the int from
        // overflowing.
        safeVsnprintf(data_ + length_, n < INT_MAX ? n + 1 : INT_MAX, format, args);
        length_ += n;
        data_[length_] = '\0';
    }
    va_end(args);
    return *this;
}

StringBuilder& StringBuilder::appendNumberText(const char* text, int64_t reserveLength)
{
    // An empty conversion appends nothing and leaves the builder as it was, storage included.
    if (text[0] == '\0') return *this;
    makeRoom(length_ + reserveLength);
    appendBytes(text, static_cast<int64_t>(std::strlen(text)));
    return *this;
}

// Each number is widened to 64 bits and converted into a local text; the
// room made is the longest text of its type (binary digits and a sign).
StringBuilder& StringBuilder::appendInt(int32_t value, int32_t base)
{
    char text[34];
    return appendNumberText(int64ToBaseText(value, text, base, sizeof text), 34);
}

StringBuilder& StringBuilder::appendUInt(uint32_t value, int32_t base)
{
    char text[33];
    return appendNumberText(uint64ToBaseText(value, text, base, sizeof text), 33);
}

StringBuilder& StringBuilder::appendInt64(int64_t value, int32_t base)
{
    char text[66];
    return appendNumberText(int64ToBaseText(value, text, base, sizeof text), 66);
}

StringBuilder& StringBuilder::appendUInt64(uint64_t value, int32_t base)
{
    char text[65];
    return appendNumberText(uint64ToBaseText(value, text, base, sizeof text), 65);
}

// --- Joins -----------------------------------------------------------------------------

StringBuilder& StringBuilder::join(const char* const* values, int32_t count, const char* separator)
{
    if (values == nullptr || count <= 0) return *this;
    const int64_t separatorLength = separator != nullptr ? static_cast<int64_t>(std::strlen(separator)) : 0;

    // The lengths are measured once and the total is checked for overflow. One reserve then covers
    // every value, every separator and the terminator, so the appendBytes calls below find room
    // already made.
    JoinScratch<int64_t> scratch(count);
    int64_t* lengths = scratch.get();
    int64_t total = separatorLength * (count - 1);
    for (int32_t i = 0; i < count; ++i) {
        lengths[i] = values[i] != nullptr ? static_cast<int64_t>(std::strlen(values[i])) : 0;
        total = checkedAdd(total, lengths[i]);
    }
    const int64_t needed = checkedAdd(checkedAdd(length_, total), 1);
    if (data_ == nullptr || capacity_ < needed) reserve(needed);

    // A separator follows every value but the last, even around null or empty values. For example,
    // {"a", null, "b"} with ", " gives "a, , b".
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] > 0) appendBytes(values[i], lengths[i]);
        if (i + 1 < count && separatorLength > 0) appendBytes(separator, separatorLength);
    }
    return *this;
}

StringBuilder& StringBuilder::join(const BlockArray<const char*>& values, const char* separator)
{
    return join(values.data, values.count, separator);
}

StringBuilder& StringBuilder::join(const CharString* values, int32_t count, const char* separator)
{
    if (values == nullptr || count <= 0) return *this;
    JoinScratch<const char*> scratch(count);
    const char** texts = scratch.get();
    for (int32_t i = 0; i < count; ++i) texts[i] = values[i].c_str();
    return join(texts, count, separator);
}

StringBuilder& StringBuilder::join(const BlockArray<CharString>& values, const char* separator)
{
    return join(values.data, values.count, separator);
}

StringBuilder& StringBuilder::concat(const BlockArray<const char*>& values)
{
    // The default separator "" has length 0, so no separators are written.
    return join(values);
}

StringBuilder& StringBuilder::concat(const BlockArray<CharString>& values)
{
    return join(values);
}

} // namespace KUtils
