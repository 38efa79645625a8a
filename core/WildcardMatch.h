// SPDX-License-Identifier: Apache-2.0
/// @file core/WildcardMatch.h
/// @brief Shell-style wildcard match of file names and paths whose separator
///        is the backslash.
///
/// Patterns use '*', '?', bracket expressions ("[a-c]", "[!x]", "[^x]") and
/// escapes. The backslash is at once the path separator of the name and the
/// escape character of the pattern, so with escaping on a separator in the
/// pattern is written as two backslashes; with `wildcardNoEscape` a single
/// backslash matches the separator.
#pragma once

namespace KUtils {

/// A backslash in the pattern is an ordinary character (it then matches the
/// separator literally).
constexpr unsigned wildcardNoEscape = 0x01;
/// A separator in the name is matched only by a backslash in the pattern,
/// never by '*', '?' or a bracket expression.
constexpr unsigned wildcardPathName = 0x02;
/// A leading '.' of the name, or with wildcardPathName a '.' just after a
/// separator, is matched only by a literal '.'.
constexpr unsigned wildcardPeriod = 0x04;
/// The match succeeds when the pattern is used up and the rest of the name
/// begins with a separator.
constexpr unsigned wildcardLeadingDir = 0x08;
/// Letters are compared after tolower, in bracket expressions too.
constexpr unsigned wildcardCaseFold = 0x10;
/// A name that ends where the pattern has a separator (a folder prefix of
/// the pattern) also matches.
constexpr unsigned wildcardPrefixDirs = 0x20;

/// Matches name against pattern under flags (the wildcard* bits). Both texts
/// must be non-null. Any pattern is accepted: an unterminated bracket
/// expression counts as no match.
/// @return 0 for a match, 1 for no match.
int matchPattern(const char* pattern, const char* name, unsigned flags);

/// True when name matches pattern, with letter case (caseSensitive) or
/// without it; false when either text is null.
bool wildcardMatch(const char* pattern, const char* name, bool caseSensitive);

} // namespace KUtils
