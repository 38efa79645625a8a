// SPDX-License-Identifier: Apache-2.0
/// @file core/EnumFiles.h
/// @brief `TarvelEnum::EnumFiles`: finds the files of a frame pattern and
///        reports each to an overridable callback.
#pragma once

#include "core/HeapString.h"

#include <cstdint>

namespace TarvelEnum {

/// Enumerator of the files that a pattern names. The base keeps the file
/// whose frame is closest to (or equal to) `requestedFrame`; subclasses
/// override OnFile to collect what they need.
class EnumFiles {
public:
    /// What Enumerate reports (mode argument).
    enum Mode : int {
        kEveryFile = 0,       ///< every file the wildcard matches
        kRequestedFrame = 2,  ///< the file of `requestedFrame` only
        kExactNames = -1,     ///< (any other value) names the pattern reproduces
    };

    EnumFiles();
    virtual ~EnumFiles();
    EnumFiles(const EnumFiles&) = delete;
    EnumFiles& operator=(const EnumFiles&) = delete;

    /// Called first by Enumerate; does nothing here.
    virtual void OnBegin(const char* pattern, int mode);
    /// Called for each file found; keeps it when it is acceptable (see the
    /// source). @return frame.
    virtual int OnFile(int frame, const char* fileName);

    /// Lists the files of pattern and reports them to OnFile (each run empties
    /// `fileName` first). @return false for a null pattern, or when nothing
    /// matches (except a tagged pattern in mode 2); true otherwise.
    bool Enumerate(const char* pattern, int mode);

    KUtils::HeapString fileName;        ///< the file kept by OnFile
    int32_t foundFrame = INT32_MIN;     ///< the frame of fileName
    int32_t requestedFrame = INT32_MIN; ///< the frame asked for
    int32_t exactFrameOnly = 1;         ///< nonzero: only requestedFrame fits
};

} // namespace TarvelEnum
