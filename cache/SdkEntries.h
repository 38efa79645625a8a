// SPDX-License-Identifier: Apache-2.0
/// @file cache/SdkEntries.h
/// @brief Loader SDK entry points whose bodies live in the library: the SDK
///        exports them as they are, and the converter calls the version and
///        the release directly. None lets an exception out.
#pragma once

#include "cache/IUlv.h"
#include "core/SdkExport.h"

/// The SDK's version number, from the project's version: 0x31200 for 3.12.0.
TRX_SDK_API unsigned int TarvelSDKGetVersionNumber();

/// Opens the frame of path with its default channel mappings (shared
/// through the frame cache). @return the frame, or null (also when memory
/// runs out).
TRX_SDK_API IUlv* newIUlv(const char* path);

/// Gives back one reference to a frame from the SDK's open functions; the
/// last one deletes it. Null and unknown pointers are ignored.
TRX_SDK_API void deleteIUlv(IUlv* frame);
