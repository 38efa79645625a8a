// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameTags.h
/// @brief Frame numbers put into texts: '#' patterns written into a
///        caller's buffer, printf-style and angle tags expanded in a whole
///        text, fixed-width number texts, and printf-style tags rewritten as
///        angle tags.
#pragma once

#include "core/CharString.h"

namespace KUtils {

/// The longest number text makeHashFrameName writes (31 characters).
constexpr int kMaxHashNumberText = 31;

/// Writes pattern into dst (dstSize bytes, cut at dstSize - 1 characters and
/// terminated) with the frame number:
/// - width <= 0: the pattern with every '#' left out;
/// - otherwise each '#' becomes the frame as "%0<width>i"; a pattern without
///   '#' gets that text before its extension (insertBeforeExtension, with
///   addDot a '.' before the number).
/// A width above kMaxHashNumberText is refused: dst becomes the empty text.
/// Null dst or dstSize below 1: nothing; null pattern: the empty text.
void makeHashFrameName(const char* pattern, int width, int frame, char* dst, int dstSize,
                       bool addDot);

/// text with every printf-style tag ('%', optional '0', width, d i u D I U)
/// and angle tag ("<frame", optional '0', width, '>') replaced by frame;
/// "%%" and '#' stay as they are, folder names included.
/// @return an empty string for a null text.
CharString expandFrameTags(const char* text, int frame);

/// width <= 0: the decimal text of value. Otherwise exactly width
/// characters: the low digits of the magnitude right-aligned; with zeroPad
/// zeros before them and a '-' in first place, without it blanks and a '-'
/// right before the digits; no '-' when the digits fill the width.
/// @return the characters written; -1, with the empty text when bufSize > 0,
///         when the text and its terminator do not fit bufSize.
int formatFixedInt(int value, char* buf, int width, bool zeroPad, int bufSize);

/// width <= 0: the empty text. Otherwise exactly width characters: the low
/// digits of value read as unsigned right-aligned, zeros or blanks before
/// them; any width that bufSize holds.
/// @return the characters written; -1, with the empty text when bufSize > 0,
///         when the text and its terminator do not fit bufSize.
int formatFixedUInt(int value, char* buf, int width, bool zeroPad, int bufSize);

/// text with each printf-style tag rewritten as an angle tag: "%04d" becomes
/// "<frame04>", "%d" "<frame>". A second '%' opens a tag anew; any character
/// other than a digit or a type letter cancels an open tag.
/// @return null for a null or empty text.
CharString printfTagsToFrameTags(const char* text);

} // namespace KUtils
