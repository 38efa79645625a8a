// SPDX-License-Identifier: Apache-2.0
/// @file core/SdkExport.h
/// @brief The mark of library functions that the loader SDK exports.
///
/// The library is built with hidden symbols, and a linker never exports a
/// hidden symbol, so a function whose body lives in the library and that the
/// loader SDK hands to hosts carries this mark on its declaration. The SDK's
/// version script then decides what its shared library really exports.
#pragma once

#define TRX_SDK_API __attribute__((visibility("default")))
