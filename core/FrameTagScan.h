// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameTagScan.h
/// @brief The one grammar of frame tags, read at one position of a text:
///        '#' runs, printf-style tags and angle tags, with their width and
///        zero fill.
#pragma once

namespace KUtils {

/// What the scanner found at one position of a text.
struct FrameTagScan {
    bool isTag = false;       ///< a frame tag starts here
    int length = 1;           ///< characters consumed (tag) or passed over (no tag)
    int width = 0;            ///< field width of the tag, at most kMaxFrameWidth
    bool zeroPad = false;     ///< the tag asks for zero fill
    bool isUnsigned = false;  ///< a 'u' or 'U' tag
};

/// Reads the tag at p (p points into a terminated text, not at its end):
/// - a run of '#' is a tag of the run's width, zero-filled;
/// - "%%" is no tag, and both characters are passed over;
/// - '%', optional '0', width digits and one of d i u D I U is a tag; without
///   the letter the '%' alone is passed over;
/// - '<' not followed by "frame" is passed over with the character after it;
///   "<frame", optional '0', width digits and '>' is a tag; without the '>'
///   the '<' alone is passed over;
/// - any other character is passed over.
/// Never passes over the terminator of the text.
FrameTagScan scanFrameTag(const char* p);

} // namespace KUtils
