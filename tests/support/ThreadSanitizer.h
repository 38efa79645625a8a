// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ThreadSanitizer.h
/// @brief TRX_TEST_UNDER_TSAN: 1 when the code is built with ThreadSanitizer
///        (gcc and clang each say so in their own way), else 0.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TRX_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRX_TEST_UNDER_TSAN 1
#endif
#endif
#ifndef TRX_TEST_UNDER_TSAN
#define TRX_TEST_UNDER_TSAN 0
#endif
