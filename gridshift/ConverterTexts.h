// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/ConverterTexts.h
/// @brief The fixed texts the converter prints: banner, help and credits.
#pragma once

#include <cstdio>

namespace gridshift {

/// The banner line with the SDK version, then the eight help lines.
void printBannerAndHelp(std::FILE* out);

/// The copyright notices of the converter and of the libraries it uses.
void printCredits(std::FILE* out);

} // namespace gridshift
