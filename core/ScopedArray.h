// SPDX-License-Identifier: Apache-2.0
/// @file core/ScopedArray.h
/// @brief The owning holder of one heap array (`new T[]`).
#pragma once

namespace KUtils {

/// Owns one array allocation; null when empty. Not copyable.
template <class T>
class ScopedArray {
public:
    ScopedArray() = default;
    /// Takes ownership of p (an array from `new T[]`, or null).
    explicit ScopedArray(T* p) : p_(p) {}
    ScopedArray(const ScopedArray&) = delete;
    ScopedArray& operator=(const ScopedArray&) = delete;
    /// Frees the held array.
    ~ScopedArray();

    /// Frees the held array and holds p instead; nothing when p is the held
    /// pointer already.
    void reset(T* p);

    T* get() const { return p_; }
    T& operator[](long i) const { return p_[i]; }

private:
    T* p_ = nullptr;
};

template <class T>
ScopedArray<T>::~ScopedArray()
{
    delete[] p_;
}

template <class T>
void ScopedArray<T>::reset(T* p)
{
    if (p == p_) return;
    delete[] p_;
    p_ = p;
}

} // namespace KUtils
