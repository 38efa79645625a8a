// SPDX-License-Identifier: Apache-2.0
/// @file core/FrameFileName.h
/// @brief Frame numbers in file names: frame tags, names made from a pattern,
///        numbers read from a name, and the path pieces they use.
///
/// Frame tags, recognised in this order at each position:
/// - a run of '#' (the number zero-filled to the run's length, at most 12);
/// - printf-style: '%', an optional '0', optional width digits, one of
///   d i u D I U ("%%" is no tag and both characters stay);
/// - "<frame", an optional '0', optional width digits, '>'.
/// Widths above 12 count as 12. The frame number 2147483647 (INT_MAX) means
/// "no number" and -2147483648 (INT_MIN) "not yet set" (formats as nothing).
#pragma once

#include "core/HeapString.h"

namespace KUtils {

class FileList;

/// The frame number that stands for "no number".
constexpr int kNoFrame = 2147483647;
/// The frame number not yet set; it formats as the empty text.
constexpr int kUnsetFrame = -2147483647 - 1;
/// The largest field width of a frame tag.
constexpr int kMaxFrameWidth = 12;
/// Bytes of a number text (the widest field and its terminator fit).
constexpr int kFrameNumberTextSize = 16;

/// The folder part of path: up to and including its last '/' or '\' (empty
/// when there is none); fileNameOut, when given, receives the rest. With
/// stripSeparators every trailing '/' and '\' leaves the folder part.
HeapString splitPath(const char* path, HeapString* fileNameOut, bool stripSeparators);

/// The text after the last '.' of path, lower-cased; empty without a '.'.
HeapString getLowerExtension(const char* path);

/// True when text holds a frame tag anywhere (folder part included).
bool hasFrameTag(const char* text);

/// Signed decimal text of value right-aligned in max(width, its length)
/// characters, zeros after the sign or blanks before it; INT_MIN gives the
/// empty text. width is taken within 0..12; buf holds 16 bytes.
void formatPaddedInt(int value, char* buf, int width, bool zeroPad);

/// value read as unsigned 32-bit, right-aligned in max(width, digits)
/// characters with zeros or blanks; the bit pattern of INT_MIN gives the
/// empty text. Cut to bufSize - 1 characters; nothing when bufSize <= 0.
void formatPaddedUInt(int value, char* buf, int width, bool zeroPad, int bufSize);

/// Locates the frame number of a file name: the last digit run before the
/// last '.' of the file-name part, with a '-' right before it. start is the
/// index of its first character, end of its last digit; both -1 when there
/// is none.
void findFrameDigits(const char* name, int* start, int* end);

/// The file name of frame in pattern: each tag of the file-name part becomes
/// the number (or, for kNoFrame, the first 15 characters of text, which must
/// then not be null); the folder part stays as it is. Null pattern: "".
HeapString makeFrameFileName(const char* pattern, int frame, const char* text);

/// Fills list with the matches of the wildcard path (FileList::list).
void listFiles(const char* wildcard, FileList& list);

/// The frame number in a file name; kNoFrame when it has none or it does
/// not fit in 32 bits.
int parseFrameNumber(const char* name);

} // namespace KUtils
